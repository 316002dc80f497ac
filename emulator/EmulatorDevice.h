#pragma once
// The cash register as the emulator plays it: the state the device keeps and
// its command handlers, one per command code. Written from the device's side:
// what the device accepts and what it answers.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "emulator/EmulatorBoardService.h"
#include "emulator/EmulatorCashRegister.h"
#include "emulator/EmulatorControlTape.h"
#include "emulator/EmulatorDump.h"
#include "emulator/EmulatorFN.h"
#include "emulator/EmulatorFirmware.h"
#include "emulator/EmulatorFiscalMemory.h"
#include "emulator/EmulatorFonts.h"
#include "emulator/EmulatorGraphics.h"
#include "emulator/EmulatorModelReads.h"
#include "emulator/EmulatorProgramming.h"
#include "emulator/EmulatorRegisters.h"
#include "emulator/EmulatorSearch.h"
#include "emulator/EmulatorService.h"
#include "emulator/EmulatorTables.h"
#include "emulator/EmulatorWares.h"

namespace velkor::emu {

// Device error bytes the emulator answers with.
inline constexpr uint8_t kErrUnknownCommand = 0x37;
inline constexpr uint8_t kErrBadLength = 0x33;
inline constexpr uint8_t kErrBadPassword = 0x4F;

struct DeviceState {
  // Identity (device metrics).
  uint8_t deviceType = 0;
  uint8_t deviceSubType = 0;
  uint8_t protocolVersion = 1;
  uint8_t protocolSubVersion = 13;
  uint8_t model = 0;
  uint8_t language = 0;
  std::string deviceName = "ККТ-ЭМУЛЯТОР";  // UTF-8; sent in CP1251

  // Status. The answers name the operator of the password they came with;
  // this one for a password of no operator.
  uint8_t operatorNumber = 30;
  // Journal and receipt paper present; amounts in kopecks (decimal point on).
  uint16_t flags = 0x0013;
  uint8_t mode = 4;  // session closed
  uint8_t submode = 0;
  uint16_t operationCount = 0;
  uint8_t batteryVoltage = 200;
  uint8_t powerVoltage = 108;
  uint8_t fmResultCode = 0;
  uint8_t ejResultCode = 0;
  uint8_t headTemperature = 25;
  uint8_t previousMode = 0;
  uint8_t keysStatus = 0;
  uint8_t lastPrintResult = 0;
  char softVersion[2] = {'A', '4'};
  uint16_t softBuild = 1234;
  uint8_t softDate[3] = {1, 12, 26};  // day, month, year - 2000
  uint8_t logicalNumber = 1;
  uint16_t documentNumber = 0;
  uint8_t portNumber = 0;
  char fmSoftVersion[2] = {'A', '1'};
  uint16_t fmSoftBuild = 100;
  uint8_t fmSoftDate[3] = {1, 12, 26};
  uint8_t date[3] = {15, 12, 26};
  uint8_t time[3] = {12, 0, 0};
  uint8_t fmFlags = 0x01;
  // A cash-core device's extended FM flags and FM mode (after the INN).
  uint8_t fmFlagsEx = 0;
  uint8_t fmMode = 0;
  // A device with a tax control unit (CapSKNO) reports its status last.
  uint16_t sknoStatus = 0;
  uint32_t serialNumber = 12345678;
  uint16_t sessionNumber = 0;
  uint16_t freeFmRecords = 2100;
  uint8_t registrationCount = 0;
  uint8_t freeRegistrations = 16;
  uint64_t inn = 7701234560ull;

  // Model parameters (F7h, request type 1): the record's bytes as sent.
  std::string modelParams;
  // Flag bit k and byte i of that record.
  bool ModelFlag(int bit) const;
  uint8_t ModelByte(size_t i) const;
  // DDh and DEh are known (a capability outside the record).
  bool cap2DBarcode = true;
  // Capabilities by name: the record's flags CapFN, CapGraphics512,
  // CapLoadBlockGraphics, CapPrintFlagsGraphics, CapDrawScale, SwapLineBytes,
  // CapCutterPresent, CapVazuRovo (the cash core) and CapSKNO (the tax
  // control unit), and Cap2DBarcode.
  // False for a name it does not know.
  bool SetCapability(const std::string& name, bool on);

  // Accepted passwords: operators 1..28, the administrator (29, 30).
  std::set<uint32_t> passwords;
  // The device's error texts (UTF-8), by error byte.
  std::map<uint8_t, std::string> errorTexts;
  // 6Bh describes the codes up to this one and refuses those above it (a
  // firmware that knows fewer texts).
  uint8_t lastDescribedError = 0xFF;

  // Session, receipt, registers, tables and paper of the cash register.
  CashRegisterState cash;
  // The lines printed on the journal ribbon, kept until cleared.
  ControlTapeState controlTape;
  // Graphics memories, the data buffer and the dot rows on the paper.
  GraphicsState graphics;
  // The ware base, the printer status and the fiscal-memory module.
  WaresState wares;
  // Modem, banknote acceptor, short reports, check codes and other reads.
  ModelReadsState reads;
  // Authorisation, font reset and the firmware-download mode.
  ServiceState service;
  // The user font loaded into the printer and the hash of the font in use.
  FontState fonts;
  // The service-centre password and the UIN entered.
  ProgrammingState programming;
  // Closed sessions and fiscalisations of the fiscal memory.
  FiscalMemoryState fm;
  // The fiscal storage: its documents, readings, exchange and faults.
  FNState fn;
  // The fault the serial-number read meets until a technological reset.
  SearchState search;
  NetworkState network;
  // The loader, the download mode, the SD card and the installed firmware.
  FirmwareState firmware;
  // The memory images the dump commands read, by unit.
  DumpState dump;
  // The network port's speed, the upgrade board, the OSU support and the
  // guarded service commands.
  BoardServiceState board;
  // The error byte of the last answer that carried one (6Bh without a code
  // describes it).
  uint8_t lastError = 0;

  // Device tables: the structure of each field and the values of its rows.
  struct TableField {
    std::string name;  // UTF-8; sent in CP1251, 40 bytes
    bool isString = false;
    uint8_t size = 1;
    uint64_t min = 0;
    uint64_t max = 0;
  };
  std::map<std::pair<uint8_t, uint8_t>, TableField> fields;  // (table, field)
  // (table, row, field): the field's bytes as stored (size bytes).
  std::map<std::tuple<uint8_t, uint16_t, uint8_t>, std::string> tableValues;
  // Sets a text field (UTF-8, stored in CP1251 padded with zero bytes).
  void SetTableText(uint8_t table, uint16_t row, uint8_t field, const std::string& text);

  // Exchange parameters of each port: baud-rate code (for port 128 the TCP
  // port byte) and the time-out byte.
  std::map<uint8_t, std::pair<uint8_t, uint8_t>> exchangeParams;

  // Cash registers (six-byte amounts) and operation registers (two bytes).
  std::map<uint16_t, uint64_t> cashRegisters;
  std::map<uint8_t, uint16_t> operationRegisters;
  // How many operation registers the firmware has.
  RegistersState registers;
  // Technological resets and test runs the device was asked for.
  int resetCount = 0;
  uint8_t testPeriod = 0;
  // Table initialisation and the scripted refusal of a cell's write.
  TablesState tables;

  // Set by EmulatorDeviceSetup: a clock running this many seconds off the
  // computer's, and the commands still answered before the device falls
  // silent (negative: no end).
  std::optional<int64_t> clockOffset;
  int silentAfter = -1;

  DeviceState();
};

// Who the device says it is: its model number (device metrics), whether it
// has a fiscal storage, a cutter and the cash core (the model record's flags;
// a cash core also brings its own table fields, AddCashCoreFields).
struct ModelIdentity {
  uint8_t model = 0;
  bool fn = true;
  bool cutter = true;
  bool cashCore = false;
};
void SetModelIdentity(DeviceState& state, const ModelIdentity& identity);

class EmulatorDevice {
 public:
  // A handler gets the whole command (code first) and the state (locked) and
  // returns the answer: code echo, error byte, data.
  using Handler = std::function<std::string(const std::string& command, DeviceState& state)>;

  EmulatorDevice();

  // Adds or replaces the handler of a code (FFxxh for the two-byte codes).
  void SetHandler(uint16_t code, Handler handler);
  // The handler of a code; empty when there is none.
  Handler GetHandler(uint16_t code) const;
  // The handler the code had the first time this was asked, so a replaced
  // handler can still answer as the device does.
  Handler OwnHandler(uint16_t code);
  // The code is answered with this error byte; 0 gives its own handler back.
  void Refuse(uint16_t code, uint8_t error);

  // The answer to one command, recorded; empty for commands the device does
  // not answer (FEh FBh) and for those a fault drops. `resent`: the same
  // frame again from a host that had no answer to it.
  std::string Execute(const std::string& command, bool resent = false);

  // In firmware-download mode the device answers nothing until Restart.
  bool Silent() const;
  void Restart();
  // In download mode: installs the image once it is in the file the state
  // names, and leaves the mode; true when it did.
  bool PollDownload();

  // Every command received, in order.
  std::vector<std::string> Received() const;
  // Those of one code.
  std::vector<std::string> Received(uint16_t code) const;
  void ClearReceived();

  // Reads or changes the state under the device's lock.
  void WithState(const std::function<void(DeviceState&)>& fn);
  DeviceState State() const;

  // Helpers for handlers.
  static uint16_t CodeOf(const std::string& command);
  static std::string Answer(const std::string& command, uint8_t error,
                            const std::string& data = {});
  // The operator password at its place after the code; false when it is missing
  // or not accepted.
  static bool PasswordOk(const std::string& command, const DeviceState& state);

 private:
  void AddStandardHandlers();
  // Status, identity, tables, registers and exchange parameters.
  void AddEngineHandlers();

  mutable std::mutex mutex_;
  DeviceState state_;
  std::map<uint16_t, Handler> handlers_;
  std::map<uint16_t, Handler> own_;
  std::vector<std::string> received_;
};

}  // namespace velkor::emu
