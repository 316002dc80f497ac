#pragma once
// A customer display on a serial port that shows a QR code and two lines of
// text. Nothing in the library makes one: the interface is the way in for a
// program that drives such a display.

#include <cstdint>
#include <memory>
#include <string>

#include "link/ConnectionParams.h"
#include "link/SerialPort.h"

class IQrDisplay {
 public:
  virtual ~IQrDisplay() = default;
  virtual void ShowQr(const std::string& AValue) = 0;
  virtual void SetText1(const std::string& AValue) = 0;
  virtual void SetText2(const std::string& AValue) = 0;
  virtual void ClearScreen() = 0;
  virtual void SwitchOff() = 0;
  virtual std::string ReadSerialNumber() = 0;
  virtual std::string ReadVersion() = 0;
};

// Displays that speak "[" command "]" UTF-8 data CR LF and answer a line of
// the same shape. Each call opens the port, makes one exchange and closes
// it; errors raise: -1 "Нет связи" when a byte does not come within a
// second, "Нет ответа от дисплея QR-кода" when an answer keeps coming
// without its end, -9 for a text holding CR or LF.
class TIkodDisplay : public IQrDisplay {
 public:
  TIkodDisplay(int32_t APortNumber, int32_t ABaudrate);
  ~TIkodDisplay() override;

  void ShowQr(const std::string& AValue) override;
  void SetText1(const std::string& AValue) override;
  void SetText2(const std::string& AValue) override;
  void ClearScreen() override;
  void SwitchOff() override;
  std::string ReadSerialNumber() override;
  std::string ReadVersion() override;

  int32_t PortNumber() const { return FPortNumber; }
  int32_t Baudrate() const { return FBaudrate; }

 private:
  std::string SendCommand(const std::string& Command, const std::string& Data = {});

  int32_t FPortNumber;
  int32_t FBaudrate;
  std::unique_ptr<TConnectionParams> FParams;
  std::unique_ptr<ISerialPort> FPort;
};
