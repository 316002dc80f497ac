#pragma once
// The cash-register event export: mirrors the device commands of an engine
// to a POS monitoring system in one of three protocols, over TCP or UDP.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineSeams.h"
#include "foundation/DriverState.h"
#include "foundation/untLogger.h"
#include "services/CashParams.h"
#include "services/CashProtocol.h"

class TCashControl : public ICashControl {
 public:
  // Packets kept while they cannot be written.
  static constexpr size_t kMaxPackets = 1000;

  explicit TCashControl(TFiscalPrinter& ADriver);
  ~TCashControl() override;

  void Open() override;
  void Close() override;
  void LoadParams() override;
  void SaveParams() override;
  void SetDefParams() override;
  void AfterCommand(int32_t Code) override;
  void BeforeCommand(int32_t Code) override;

  std::string GetHost() override;
  std::string GetPort() override;
  bool GetUseTCP() override;
  bool GetEnabled() override;
  void SetEnabled(bool Value) override;
  int32_t GetccHeaderLineCount() override;
  void SetHost(const std::string& Value) override;
  void SetPort(const std::string& Value) override;
  bool GetccUseTextAsWareName() override;
  int32_t GetccWareNameLineNumber() override;
  void SetUseTCP(bool Value) override;
  uint32_t GetProtocol() override;
  uint32_t GetCashProtocol() const { return FCashProtocol; }
  void SetccHeaderLineCount(int32_t Value) override;
  void SetccUseTextAsWareName(bool Value) override;
  void SetccWareNameLineNumber(int32_t Value) override;
  void SetProtocol(uint32_t Value) override;
  void SetCashProtocol(uint32_t Value);
  std::string GetProtocolNames() override;
  std::string GetPosControlReceiptSeparator() override;
  void SetPosControlReceiptSeparator(const std::string& Value) override;

  TCashParams& Params() { return FParams; }
  TCashProtocol& Protocol() { return *FProtocol; }
  // The stream, made from the common item on first use.
  IOutputStream& GetStream();
  // Where a test puts its own stream.
  void SetStream(std::shared_ptr<IOutputStream> Stream) { FStream = std::move(Stream); }

 private:
  bool IsEnabled();
  void UpdateParams();
  void SendPackets();
  template <typename Hook>
  void RunHook(bool Before, int32_t Code, Hook&& H);
  TCashParamRec& Common() { return FParams.Items(0).Data; }

  TCashParams FParams;
  std::shared_ptr<IOutputStream> FStream;
  TFiscalPrinter& FDriver;
  std::unique_ptr<TCashProtocol> FProtocol;
  uint32_t FCashProtocol = 0;
  // Hooks of commands a hook sends itself run inside it.
  int FDepth = 0;
  // The engine's properties saved around the hooks, one for each depth,
  // kept so that a snapshot reuses its storage.
  std::vector<std::unique_ptr<TDriverState>> FSaved;
  bool FOverflowLogged = false;
  TLogger FLogger{"TCashControl"};
};

std::unique_ptr<TCashProtocol> CreateProtocolObject(uint32_t Number, TFiscalPrinter& Driver);

// The factory the library gives the engine.
std::shared_ptr<ICashControl> CreateCashControl(TFiscalPrinter& Printer);
