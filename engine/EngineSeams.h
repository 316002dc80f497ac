#pragma once
// What the command engine needs of units that later subsystems bring: the
// firmware updater, the automation object's newest interface. Each holder in
// the engine may be empty, and the engine then works without the unit.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The automation object that owns the engine; the engine keeps it without a
// reference of its own.
struct IVelkor49;

class TConnectionParams;

// What an update writes besides the firmware: the FFD settings the device is
// given after it.
struct TFFDUpdateParams {
  bool Enabled = false;
  bool Marking = false;
  bool Pawnshop = false;
  bool Insurance = false;
  int32_t WaitForDocumentSendingCompleteMin = 0;
};

// The ways of writing firmware, in the numbering of UpdateFirmwareMethod.
enum class TFWUpdateMethod { DFU = 0, XModem = 1, SDCard = 2 };

// A firmware updater as the engine uses it.
class IFWUpdater {
 public:
  // Called once, on the updater's own thread, after its update has ended and
  // the status has been set.
  using TFinished = std::function<void(IFWUpdater& Sender)>;

  // Destroying an updater stops a running update and waits for its thread.
  virtual ~IFWUpdater() = default;
  // True while an update runs; the engine refuses every command meanwhile.
  virtual bool GetStarted() = 0;
  // Does nothing while an update runs; otherwise starts one on a thread of
  // its own and returns at once.
  virtual void Start(const std::string& FileName, int32_t ConnectionType,
                     const TConnectionParams& Params, bool SaveTables, bool SaveCashCounter,
                     const TFFDUpdateParams& FFDParams) = 0;
  // Asks a running update to stop and waits for its thread.
  virtual void Stop() = 0;
  // 1 while running; 0 after success and 2 after an error.
  virtual int GetStatus() = 0;
  virtual std::string GetStatusMessage() = 0;
  virtual void SetOnFinished(TFinished Handler) = 0;
};

// Makes the updater of a method; the firmware subsystem brings them. Without
// a factory (or when it gives nothing) the engine has no updater of that
// method and UpdateFirmware answers that it is not supported.
using TFWUpdaterFactory = std::unique_ptr<IFWUpdater> (*)(TFWUpdateMethod Method);
TFWUpdaterFactory GetFWUpdaterFactory();
void SetFWUpdaterFactory(TFWUpdaterFactory Factory);

// Objects of later subsystems that the engine keeps, each in a holder that
// stays empty until its subsystem fills it: the FN archive reader, the
// receipt database, the fast-payment gateway client and the settings of the
// automatic firmware update.
class TFNReport;
class TRecDB;
class TTessalClient;
class TFirmwareUpdateParams;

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
  virtual void SaveParams() = 0;
  virtual void SetDefParams() = 0;
  // Around every device command the engine sends (Code as the plugins get
  // it), with the properties as the command set them; a hook leaves them so,
  // whatever commands it sends itself.
  virtual void BeforeCommand(int32_t Code) = 0;
  virtual void AfterCommand(int32_t Code) = 0;
};

// Makes the cash-control link of an engine, with its default settings; the
// services subsystem brings it.
using TCashControlFactory = std::shared_ptr<ICashControl> (*)(TFiscalPrinter& Printer);
// The factory in use; nullptr until the library sets one, and the engine's
// cash-control members then answer -12 "Не поддерживается в данной версии
// драйвера".
TCashControlFactory GetCashControlFactory();
void SetCashControlFactory(TCashControlFactory Factory);

// Finds the marking-code server of a fiscal-data operator by the operator's
// taxpayer number: its host and port, or an empty host and 0 when none is
// known. The firmware subsystem brings it; without it the switch to FFD 1.2
// leaves the OFD table's marking-code server as it is.
using TServerKMParamsProc = void (*)(const std::string& INN, std::string& ServerKM,
                                     int32_t& PortKM);
TServerKMParamsProc GetServerKMParamsProc();
void SetServerKMParamsProc(TServerKMParamsProc Proc);

// The marking-code scanner on a serial port, as the engine's scanner members
// use it. Every call opens the port, makes one exchange and closes it. A
// failure raises: the scanner link's own error (-50, "VMC Scanner Error: "
// and its text), or any exception HandleException turns into a result.
struct TMCScannerInfo {
  uint16_t FirmwareVer = 0;
  uint16_t HardwareVer = 0;
  uint8_t DeviceType = 0;
  // The model name of the device type ("Неизвестная модель" for a type
  // nobody knows).
  std::string DeviceName;
};

class IMCScanner {
 public:
  virtual ~IMCScanner() = default;
  virtual TMCScannerInfo GetDeviceInfo() = 0;
  // The key bytes, at least 16.
  virtual std::string ReadKey() = 0;
  // Hands the FN's last marking status (its bytes) to the scanner.
  virtual void SendMCStatus(const std::string& Status) = 0;
};

// The scanner on a COM port number, and the search of every mapped serial
// port for one: true with the first port in the ports' order that answered
// and its information. The serial scanner link is the default; a link set
// empty makes the scanner members answer -12 "Не поддерживается в данной
// версии драйвера".
struct TMCScannerLink {
  std::unique_ptr<IMCScanner> (*Open)(int32_t ComNumber) = nullptr;
  bool (*Search)(int32_t& ComNumber, TMCScannerInfo& Info) = nullptr;
};
TMCScannerLink GetMCScannerLink();
void SetMCScannerLink(TMCScannerLink Link);

// The plugins of an engine, in the order the engine's list calls them: the
// library brings them (the firmware update first, then the receipt journal).
// Without a factory the list stays empty. Not used in test mode.
struct IDriverPlugin;
using TDriverPluginsFactory =
    std::vector<std::shared_ptr<IDriverPlugin>> (*)(TFiscalPrinter& Printer);
TDriverPluginsFactory GetDriverPluginsFactory();
void SetDriverPluginsFactory(TDriverPluginsFactory Factory);

// The declarative receipt renderer as RenderDeclarativeDocument uses it; the
// services subsystem brings it.
class IDeclarativeDocument {
 public:
  virtual ~IDeclarativeDocument() = default;
  virtual void SetIsCorrection(bool Value) = 0;
  // 0 with the answer JSON in Output; otherwise the error's code, with the
  // error answer in Output and the message in ErrorDescription.
  virtual int32_t Render(const std::string& Input, std::string& Output,
                         std::string& ErrorDescription) = 0;
};
// Makes the renderer bound to an engine; nullptr until the library sets
// one, and RenderDeclarativeDocument then answers -12.
using TDeclarativeCheckFactory = std::unique_ptr<IDeclarativeDocument> (*)(TFiscalPrinter& Printer);
TDeclarativeCheckFactory GetDeclarativeCheckFactory();
void SetDeclarativeCheckFactory(TDeclarativeCheckFactory Factory);
