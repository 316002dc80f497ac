#pragma once
// What the command engine needs of units that later subsystems bring: the
// firmware updater, the automation object's newest interface. Each holder in
// the engine may be empty, and the engine then works without the unit.

#include <cstdint>
#include <memory>
#include <string>

// The automation object that owns the engine; the engine keeps it without a
// reference of its own.
struct IVelkor49;

// A firmware updater as the engine uses it.
class TFWUpdater {
 public:
  virtual ~TFWUpdater() = default;
  // True while an update runs; the engine refuses every command meanwhile.
  virtual bool GetStarted() = 0;
  // Asks a running update to stop and waits for its thread.
  virtual void Stop() = 0;
  virtual int GetStatus() = 0;
  virtual std::string GetStatusMessage() = 0;
};

class TPicture;

// Draws a barcode symbol of a zint symbology into a picture, scaled by the
// module width, aligned (0 centre, 1 left, 2 right) in the print width and
// stretched to the height; raises on an encoding error or a symbol wider than
// the print width. The settings subsystem brings it.
using TDraw2DBarcodeProc = void (*)(const std::string& AText, int ASymbology, TPicture& AImage,
                                    int AModuleWidth, int APrintWidth, int AAlignment, int AHeight);
// The drawing in use; nullptr until the library sets one.
TDraw2DBarcodeProc GetDraw2DBarcodeProc();
void SetDraw2DBarcodeProc(TDraw2DBarcodeProc Proc);

class TFiscalPrinter;

// The cash-register event export as the engine's cash-control members use it.
// Setting accessors may raise; the engine turns the raises of Open, Close and
// LoadParams into result codes.
class ICashControl {
 public:
  virtual ~ICashControl() = default;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool Value) = 0;
  virtual std::string GetPort() = 0;
  virtual void SetPort(const std::string& Value) = 0;
  virtual std::string GetHost() = 0;
  virtual void SetHost(const std::string& Value) = 0;
  virtual bool GetUseTCP() = 0;
  virtual void SetUseTCP(bool Value) = 0;
  // TCashControlProtocol: 0 cash control, 1 POS control, 2 cash control 2.11.
  virtual uint32_t GetProtocol() = 0;
  virtual void SetProtocol(uint32_t Value) = 0;
  virtual int32_t GetccHeaderLineCount() = 0;
  virtual void SetccHeaderLineCount(int32_t Value) = 0;
  virtual bool GetccUseTextAsWareName() = 0;
  virtual void SetccUseTextAsWareName(bool Value) = 0;
  virtual int32_t GetccWareNameLineNumber() = 0;
  virtual void SetccWareNameLineNumber(int32_t Value) = 0;
  virtual std::string GetPosControlReceiptSeparator() = 0;
  virtual void SetPosControlReceiptSeparator(const std::string& Value) = 0;
  // The protocol names, one a line.
  virtual std::string GetProtocolNames() = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void LoadParams() = 0;
};

// Makes the cash-control link of an engine, with its default settings; the
// services subsystem brings it.
using TCashControlFactory = std::shared_ptr<ICashControl> (*)(TFiscalPrinter& Printer);
// The factory in use; nullptr until the library sets one, and the engine's
// cash-control members then answer -12 "Не поддерживается в данной версии
// драйвера".
TCashControlFactory GetCashControlFactory();
void SetCashControlFactory(TCashControlFactory Factory);
