#pragma once
// The command engine: one object per automation object, holding the whole
// state of one connection to one device. Every automation property is a
// field of the driver state it derives from; every device command travels
// one road (Send), which takes the engine's lock, runs the plugin hooks,
// reads the device identity once per connection, retries, maps errors and
// decodes the answer into the state.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "engine/EngineSeams.h"
#include "foundation/DeviceContext.h"
#include "foundation/DispItem.h"
#include "foundation/DriverError.h"
#include "foundation/DriverPlugin.h"
#include "foundation/DriverState.h"
#include "foundation/ModelParamsRec.h"
#include "foundation/NotifyThread.h"
#include "foundation/PrinterCommand.h"
#include "foundation/PrinterModels.h"
#include "foundation/PrinterTypes.h"
#include "foundation/untLogger.h"
#include "link/ConnectionParams.h"
#include "link/LogicDevice.h"
#include "link/PrinterDriver.h"
#include "link/PrinterProtocolInterface.h"
#include "platform/sync/Mutex.h"
#include "platform/sync/SyncObjs.h"
#include "services/base/SbpTypes.h"

struct IDispatch;
class ICommandExecutor;
class TPrinterDevice;
class TTLVTags;
struct TFNDocumentRec;
struct TFNTicketRec;
class TTagNode;
class TTranslation;
class TFiscalPrinter;
class TBarcodeRender;
class TPicture;
struct TReceiptDBRec;
class TPrinterTables;
class TPrinterTable;

// The idle-disconnect timer. Its handler runs on a thread of the timer's own
// every Interval ms while the timer is enabled; the handler takes the
// engine's lock itself for its own work.
class TDisconnectTimer {
 public:
  using THandler = std::function<void()>;
  explicit TDisconnectTimer(THandler Handler);
  // Stops the thread and waits for a running handler.
  ~TDisconnectTimer();
  TDisconnectTimer(const TDisconnectTimer&) = delete;
  TDisconnectTimer& operator=(const TDisconnectTimer&) = delete;

  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  uint32_t GetInterval() const { return FInterval; }
  void SetInterval(uint32_t Value);

 private:
  void Run();

  THandler FHandler;
  std::atomic<bool> FEnabled{false};
  std::atomic<uint32_t> FInterval{1000};
  std::mutex FWaitLock;
  std::condition_variable FWake;
  bool FStop = false;
  std::thread FThread;
};

// Milliseconds since an arbitrary start, 32 bits (wraps like the system's
// tick count).
uint32_t GetTickCount();

// A flag of the state that the OFD exchange thread reads without the
// engine's lock while another thread writes it.
inline bool LoadFlag(const bool& Flag) {
  return std::atomic_ref<bool>(const_cast<bool&>(Flag)).load();
}
inline void StoreFlag(bool& Flag, bool Value) {
  std::atomic_ref<bool>(Flag).store(Value);
}
// The same for a 16-bit truth value kept as the caller wrote it.
inline int16_t LoadFlag(const int16_t& Flag) {
  return std::atomic_ref<int16_t>(const_cast<int16_t&>(Flag)).load();
}
inline void StoreFlag(int16_t& Flag, int16_t Value) {
  std::atomic_ref<int16_t>(Flag).store(Value);
}

// Plain value functions of the command members.

// EDriverError -7 "Неверная длина ответа" when Data is shorter than MinLength.
void CheckMinLength(const std::string& Data, size_t MinLength);
// EDriverError -9 naming the property when Value is outside [Min, Max].
void CheckIntProp(int64_t Value, int64_t Min, int64_t Max, const std::string& PropName);
// The low Count (2..8) bytes of Value, least significant first; a negative
// value in two's complement of that many bytes.
std::string Int64ToECRS(int64_t Value, int Count);
// One byte of a command: a code or a one-byte field.
inline std::string Code(uint8_t Value) {
  return std::string(1, static_cast<char>(Value));
}
// Two bytes of a command, least significant first.
inline std::string Word(int64_t Value) {
  return Int64ToECRS(static_cast<uint16_t>(Value), 2);
}
// The head of an FN command: FFh and its sub-code.
inline std::string FNHead(uint8_t SubCode) {
  return Code(0xFF) + Code(SubCode);
}
// The head of a service command: FEh and its sub-code.
inline std::string ServiceHead(uint8_t SubCode) {
  return Code(0xFE) + Code(SubCode);
}
// A service command that carries four zero bytes where others carry a
// password.
inline std::string ServiceCommand(uint8_t SubCode) {
  return ServiceHead(SubCode) + std::string(4, '\0');
}
// Raw answer bytes for display: the frame head and the check byte stand apart.
std::string AnswerToHex(const std::string& Data);
// False exactly when Value written as Count little-endian bytes is all FFh.
bool IsValidValue(int64_t Value, int Count);
// The fiscal QR text of a document.
std::string MakeFiscalQR(TDateTime Date, Currency Summ, const std::string& FNNumber,
                         const std::string& DocumentNumber, const std::string& FiscalSign,
                         int OperationType);

// The text read as a signed integer up to its first character that cannot
// continue the number, modulo 2^64; leading blanks, a sign and a "$" or "0x"
// hex prefix are accepted. No text to read gives 0.
int64_t LeadingInteger64(const std::string& Text);

// Hex pairs (blanks between them allowed) to bytes; false for any other text.
bool HexTextToStr(const std::string& Text, std::string& Data);

// The code of a command: its first byte, or FFxxh for the two-byte FN codes;
// 0 for an empty command.
uint16_t GetCommandCode(const std::string& Data);

class TFiscalPrinter : public TDriverState {
 public:
  // The owner's interface is kept without a reference.
  explicit TFiscalPrinter(IVelkor49* AVelkor49 = nullptr);
  ~TFiscalPrinter() override;
  TFiscalPrinter(const TFiscalPrinter&) = delete;
  TFiscalPrinter& operator=(const TFiscalPrinter&) = delete;

  // Virtual operations, in the order the engine's subclasses know them.
  virtual uint16_t GetFlagsFR();
  virtual int32_t SendCmd(TCommandRec& Command);
  virtual int32_t ServerDisconnect();
  virtual int32_t DoConnect();
  virtual void DrvOpenCheck();
  virtual void DrvCloseCheck();
  virtual int32_t GetUModelValue();
  virtual int32_t GetQuantityFactor();
  virtual int32_t Disconnect();
  virtual int32_t GetModel();
  virtual int32_t GetSummFactor();

  // --- Parts owned by the engine, made on first use ---
  TLogger& GetLogger();
  TMutex& GetMutex();
  TPrinterCommands& GetCommands();
  TDriverPlugins& GetPlugins();
  IPrinterDriverPtr GetDriver();
  bool HasDriver() const { return FDriver != nullptr; }
  TConnectionParams& GetConnectionParams() { return *FConnectionParams; }
  TPrinterModel& GetPrinterModelRef() { return *FPrinterModel; }
  ICommandExecutor& GetCommandSender() { return *FCommandSender; }
  std::shared_ptr<ICommandExecutor> GetCommandSenderPtr() const { return FCommandSender; }
  TPrinterDevice& GetPrinterDevice() { return *FPrinterDevice; }
  TDispItems& GetProps() { return *FProps; }
  TDispItems& GetMethods() { return *FMethods; }
  IVelkor49* GetVelkor49() const { return FVelkor49; }

  // --- Amount conversion ---
  // Value x summ factor, rounded, as Length little-endian bytes.
  std::string AmountToBin(Currency Value, int Length);
  // The Length bytes at the 1-based Index of Data as an amount; all FFh is 0;
  // any failure is logged and gives 0.
  Currency BinToAmount(const std::string& Data, int Index, int Length);

  // --- Results ---
  int32_t ClearResult();
  // Result -9 naming the property, without raising.
  int32_t InvalidParam(const std::string& Name);
  int32_t SessionGetEcrStatus();
  // Raises EDriverError with Code and ResultCodeDescription when Code is not 0.
  void Check(int32_t Code);

  // --- Validating getters: each raises -9 naming its property ---
  uint8_t GetTableNumber();
  uint8_t GetFieldNumber();
  uint16_t GetRowNumber();
  uint8_t GetRegisterNumber();
  uint16_t GetRegisterNumberEx();
  uint8_t GetCARegisterNumber();
  uint8_t GetDeviceCode();
  uint8_t GetRunningPeriod();
  uint8_t GetCheckingType();
  uint8_t GetBanknoteType();
  uint16_t GetWareCode();
  std::string GetWareCodeStr();
  int64_t GetSerialNumber();
  int64_t GetRNM();
  std::string GetINN();
  std::string GetINNAsStr();
  int32_t GetINNAsInteger();
  int32_t GetSerialNumberAsInteger();
  uint8_t GetTapeType();
  std::string GetStr(const std::string& Text, int Length, int HeaderLength);
  std::string GetStringForPrinting(int HeaderLength);

  // --- Member lists ---
  // Fills the member lists from the automation object's type information.
  void UpdateAddinLists(IDispatch* Dispatch);
  bool MethodSupported();
  bool PropertySupported();

  // --- Send path ---
  int32_t Send(const std::string& Data);
  int32_t DoSend(const std::string& Data);
  int32_t SendCommand(const std::string& Data);
  int32_t SimpleSendCommand(const std::string& Data);
  // The record of one command, its log header, and its exchange and decoding.
  TCommandRec NewCommandRec(const std::string& Data);
  void LogCommandName(const TCommandRec& Command);
  int32_t SendAndDecode(TCommandRec& Command);
  // For typed commands: exceptions pass on to the caller.
  void SendCmd2(TCommandRec& Command);
  int32_t DecodeOutput(const std::string& TxData, const std::string& Answer);
  int32_t HandleException(std::exception_ptr E);
  void WriteLogData(int32_t Code, const std::string& TxData, const std::string& RxData);
  static bool IsRepeatableCommand(uint16_t Code);
  static bool IsTaxCommand(uint16_t Code);
  void BeforeCommand(uint16_t Code);
  void AfterCommand(uint16_t Code);
  // The snapshot the plugins' hooks of the present nesting depth save the
  // state in, kept for the next command.
  TDriverState& HookSnapshot();
  // The plugins' hook around a command on a saved state, put back after
  // them (also when one raises): what they change stays theirs.
  void RunPluginHook(bool Before, uint16_t Code);
  void OnConnectRoutine(const std::string& Data);
  void Lock();
  void Unlock();
  int32_t WriteLog();

  // --- Command time-outs ---
  // The answer time-out of a command code in milliseconds.
  int32_t GetCmdTimeout(uint16_t Code);

  // --- Connection ---
  IPrinterDriverPtr CreateDriver();
  // Releases the driver; what the next one must keep of it stays here.
  void DropDriver();
  void OpenPort();
  void ClosePort();
  int32_t Connect();
  int32_t WaitConnection();
  TDeviceContext GetDevicecontext();
  void SetModelParams(const TModelParamsRec& Rec);
  void OnDisconnectTimer();
  int32_t LockPort();
  int32_t UnlockPort();
  int32_t AdminUnlockPort();
  int32_t AdminUnlockPorts();
  int32_t DoLockPortTimeout();
  std::string GetServerVersion();
  std::string GetPortNames();
  int32_t FindDevice();
  int32_t CheckConnection();
  int32_t ChangeProtocol();
  int32_t PlainTransferEnable();
  int32_t PlainTransferDisable();
  TDisconnectTimer& GetDisconnectTimer() { return *FDisconnectTimer; }

  // Connection properties, kept in the connection parameters.
  int32_t Get_Timeout() const;
  void Set_Timeout(int32_t Value);
  bool Get_ReconnectPort() const;
  void Set_ReconnectPort(bool Value);
  bool Get_AdjustRITimeout() const;
  void Set_AdjustRITimeout(bool Value);
  bool Get_DoNotSendENQ() const;
  void Set_DoNotSendENQ(bool Value);
  int32_t Get_MaxCmdCount() const;
  void Set_MaxCmdCount(int32_t Value);
  int32_t Get_MaxAnsCount() const;
  void Set_MaxAnsCount(int32_t Value);
  int32_t Get_MaxENQCount() const;
  void Set_MaxENQCount(int32_t Value);
  int32_t Get_NakCount() const;
  void Set_NakCount(int32_t Value);
  int32_t Get_ProtocolType() const;
  void Set_ProtocolType(int32_t Value);
  int32_t Get_BaudRate() const;
  void Set_BaudRate(int32_t Value);
  int32_t Get_ComNumber() const;
  void Set_ComNumber(int32_t Value);
  std::string Get_ComputerName() const;
  void Set_ComputerName(const std::string& Value);
  int32_t Get_TCPPort() const;
  void Set_TCPPort(int32_t Value);
  std::string Get_IPAddress() const;
  void Set_IPAddress(const std::string& Value);
  bool Get_UseIPAddress() const;
  void Set_UseIPAddress(bool Value);
  int32_t Get_BufferingType() const;
  void Set_BufferingType(int32_t Value);
  int32_t Get_TCPConnectionTimeout() const;
  void Set_TCPConnectionTimeout(int32_t Value);
  int32_t Get_SyncTimeout() const;
  void Set_SyncTimeout(int32_t Value);
  int32_t Get_PlainTransferMode() const;
  void Set_PlainTransferMode(int32_t Value);
  int32_t Get_TLSMode() const;
  void Set_TLSMode(int32_t Value);
  int32_t Get_CommandRetryCount() const;
  void Set_CommandRetryCount(int32_t Value);
  // ECRInput and ECROutput for the member log: what the frame dumps hide
  // (passwords, tokens, keys) written "**"; the properties keep every byte.
  std::string ECRInputForLog() const;
  std::string ECROutputForLog() const;

  // --- Status and identity commands ---
  int32_t GetShortECRStatus();
  int32_t GetECRStatus();
  int32_t GetDeviceMetrics();
  int32_t DampRequest();
  int32_t GetData();
  int32_t InterruptDataStream();
  int32_t FiscalizationWithLongRNM();
  int32_t SetLongSerialNumber();
  int32_t GetLongSerialNumberAndLongRNM();
  int32_t Beep();
  int32_t SetExchangeParam();
  int32_t GetExchangeParam();
  int32_t ResetSettings();
  int32_t Test();
  int32_t GetCashReg();
  int32_t GetCashRegEx();
  int32_t GetOperationReg();
  int32_t GetWareBaseCashRegs();
  // The two status answers and the flag words they carry.
  void Decode10(const std::string& Data);
  void Decode11(const std::string& Data);
  void SetECRFlags(uint16_t Value);
  void SetECRMode(uint8_t Value);
  void SetFMFlags(uint8_t Value);
  void SetFMFlagsEx(uint8_t Value);
  // The model has a serial number longer than the classic eight digits.
  bool HasLongSerial();

  // --- IBM status, command time-outs and other members ---
  int32_t GetIBMStatus();
  int32_t GetShortIBMStatus();
  int32_t GetFontMetrics();
  int32_t CommandCount();
  int32_t GetCommandParams();
  int32_t SetCommandParams();
  int32_t SetAllCommandsParams();
  int32_t SetDefCommandsParams();
  int32_t LoadCommandParams();
  int32_t SaveCommandParams();
  int32_t GetTimeoutsUsing();
  void SetTimeoutsUsing(int32_t Value);
  std::string GetSlipStringIntervals();
  void SetSlipStringIntervals(const std::string& Value);
  TDateTime Get_IBMSessionDateTime();
  int32_t SaveState();
  int32_t RestoreState();
  bool GetPortLocked();
  bool Get_LogOn();
  void Set_LogOn(bool Value);
  bool IsSwapBytes();

  // --- Small device members ---
  int32_t GetECRParams();
  int32_t JournalOperation();
  int32_t FNGetImplementation();
  int32_t FNGetDocumentSize();
  int32_t FNGetOSUSupportStatus();
  int32_t SetFWUpdater(int32_t Kind);
  int32_t PluginsUpdateSettings();
  std::string GetDriverBitVersion();
  std::string GetDriverDescription();
  int32_t GetJournalRowCount() { return 0; }
  int32_t JournalGetRow() { return 0; }
  std::string GetJournalText() { return {}; }
  int32_t JournalClear() { return ClearResult(); }
  int32_t JournalInit() { return ClearResult(); }
  std::string Get_TLVDataHex();
  void Set_TLVDataHex(const std::string& Value);
  std::string Get_TagValueVLN() const { return FTagValueVLN; }
  void Set_TagValueVLN(const std::string& Value);
  static int64_t StrToInteger64(const std::string& Text, const std::string& Name);

  // --- Model and device texts ---
  // The model of the connected device; reads the identity first.
  TPrinterModel& GetPrinterModel();
  // A device name through the translation catalogue when translation is on.
  std::string Translate(const std::string& Text);

  // --- Background OFD exchange (the fiscal-storage side sets the task) ---
  void OFDStartPoll();
  // Ends the exchange thread and waits for it. With FinishPass (a disconnect)
  // a pass whose message is already out first waits for the OFD's ticket and
  // writes it, at most kOFDTicketWaitOnStop ms (or OFDReadTimeout when
  // shorter); otherwise the pass is cancelled at once. Under the engine's
  // lock or on the exchange thread nothing is waited for: the pass is
  // cancelled.
  void OFDStopPoll(bool FinishPass = false);
  bool OFDNeedCancel();
  // The cancel check of a pass whose message is out: only what keeps its
  // ticket from the FN, or the end of the wait a finishing stop allows.
  bool OFDTicketCancel();
  void ChangeConnected(bool AConnected);
  using TOFDThreadProc = std::function<void(TNotifyThread& Thread)>;
  void SetOFDThreadProc(TOFDThreadProc Proc) { FOFDThreadProc = std::move(Proc); }
  bool GetOFDStarted() const { return FOFDStarted; }
  bool GetOFDStopFlag() const { return FOFDStopFlag; }

  // Every setting to its default.
  void SetDefParams();

  // --- Plain properties ---
  void EnablePlugins(bool Value);
  std::string Get_LineDataHex();
  void Set_LineDataHex(const std::string& Value);
  std::string Get_BarcodeHex();
  void Set_BarcodeHex(const std::string& Value);

  // The firmware updater in use (none until the firmware subsystem sets one).
  IFWUpdater* GetFWUpdater() const { return FFwupdater; }
  void SetFWUpdaterObject(IFWUpdater* Value) { FFwupdater = Value; }

 protected:
  void InitializeProps();

  // Disconnect's own work with the OFD exchange asked to stop but not waited
  // for; the caller waits after it has released the lock.
  void ForgetConnection();
  void SleepOnDisconnect(bool ModelType2);

  // Own fields.
  std::unique_ptr<TDisconnectTimer> FDisconnectTimer;
  std::atomic<uint32_t> FDisconnectTimerLastCommandTime{0};
  std::string FTagValueVLN;
  // The property whose text could not be read into TagValueBin (empty when
  // none) and what TagValueBin held then: until it holds something else,
  // that value is not the one the caller meant.
  std::string FUnreadTagValueProp;
  std::string FUnreadTagValueBin;
  bool FICSEnabled = false;
  int32_t FICSPollPeriod = 0;
  std::unique_ptr<TTagNode> FSTLVTag;
  bool FSTLVStarted = false;
  // A structure was begun since the object was made: before that the tree
  // is a bare root of tag 0.
  bool FSTLVBegun = false;
  std::string FRandomSequence;
  bool FReadTicket = false;
  int32_t FDefaultFont = 0;
  int32_t FPrintStringWidth = 0;
  std::shared_ptr<ICommandExecutor> FCommandSender;
  std::unique_ptr<TPrinterDevice> FPrinterDevice;
  int32_t FLastOFDDocNumber = -1;  // unset
  std::unique_ptr<TTLVTags> FTags;
  std::unique_ptr<TLogger> FLogger;
  std::unique_ptr<TMutex> FMutex;
  TCriticalSection FLock;
  IVelkor49* FVelkor49 = nullptr;
  std::unique_ptr<TDispItems> FProps;
  std::unique_ptr<TDispItems> FMethods;
  IPrinterDriverPtr FDriver;
  std::string FLostReceipt;  // kept from a dropped driver for the next one
  std::unique_ptr<TDriverPlugins> FPlugins;
  std::unique_ptr<TPrinterCommands> FCommands;
  std::unique_ptr<TPrinterModel> FPrinterModel;
  std::unique_ptr<TTranslation> FTranslation;
  std::unique_ptr<TConnectionParams> FConnectionParams;
  std::unique_ptr<TDriverState> FState;
  std::vector<std::unique_ptr<TDriverState>> FHookSnapshots;
  std::vector<std::string> FHookRegisterSerials;  // FRegisterSerialNumber, by the same depth
  std::string FECRInputOld;
  std::string FECROutputOld;
  std::atomic<bool> FOFDStopFlag{false};
  // A stop that lets the pass finish: the loop ends, a ticket still comes in
  // until FOFDFinishDeadline (steady-clock milliseconds).
  std::atomic<bool> FOFDFinishFlag{false};
  std::atomic<int64_t> FOFDFinishDeadline{0};
  std::atomic<bool> FOFDStarted{false};
  std::unique_ptr<TNotifyThread> FOFDThread;
  // Guards starting and stopping the exchange thread (never the engine's lock).
  std::mutex FOFDLock;
  TOFDThreadProc FOFDThreadProc;
  bool FEODEnabled = false;
  int32_t FECode = 0;
  // The updater in use: one of the three below, or none.
  IFWUpdater* FFwupdater = nullptr;
  std::unique_ptr<IFWUpdater> FUpdaterDFU;
  std::unique_ptr<IFWUpdater> FUpdaterXModem;
  std::unique_ptr<IFWUpdater> FUpdaterSDCard;
  bool FSaveOFDExchangeSuspended = false;
  std::shared_ptr<TFNReport> FFNReport;
  std::shared_ptr<TRecDB> FDB;
  // The register's own number as the driver last put it into SerialNumber:
  // such a SerialNumber names no receipt database.
  std::string FRegisterSerialNumber;
  std::shared_ptr<TTessalClient> FTessalClient;
  std::shared_ptr<TFirmwareUpdateParams> FWUpdateParams;
  std::string FCashControlINN;
  std::unique_ptr<TBarcodeRender> FBarcodeRender;
  // Width in dots of the last symbol drawn as graphics.
  int32_t FGraphBarcodeWidth = 0;

 public:
  int32_t ModelIndex = 0;
  int32_t ParameterNumber = 0;
  std::string ParameterValue;

  // The members of each topic, in this order: the logical-device members end
  // with private fields.
  // clang-format off
#include "engine/FiscalPrinterDecoders.inc"
#include "engine/FiscalPrinterParams.inc"
#include "engine/FiscalPrinterReceipts.inc"
#include "engine/FiscalPrinterSettings.inc"
#include "engine/FiscalPrinterGraphics.inc"
#include "engine/FiscalPrinterTexts.inc"
#include "engine/FiscalPrinterWares.inc"
#include "engine/FiscalPrinterModels.inc"
#include "engine/FiscalPrinterFirmware.inc"
#include "engine/FiscalPrinterFN.inc"
#include "engine/FiscalPrinterLogicDevices.inc"
  // clang-format on
};

// A command of its code and the operator's password alone, sent guarded.
int32_t SendPlain(TFiscalPrinter& P, uint8_t CommandCode);
