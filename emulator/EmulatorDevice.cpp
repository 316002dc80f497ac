/*
 * Plays the device's side of the command protocol: a command string goes in, and the code echo, an
 * error byte and data come out. Execute logs the command, lets the injected faults answer first
 * and otherwise runs the handler registered for the code against one shared state. The constructor
 * fills the handler table group by group, and a later group can replace or wrap an earlier
 * handler. One non-recursive mutex guards state, handlers and log, so a handler or a WithState
 * callback that calls a locking method of the device would deadlock.
 */
#include "emulator/EmulatorDevice.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDeviceSetup.h"
#include "emulator/EmulatorJournal.h"
#include "emulator/EmulatorPictureMemory.h"

#include "foundation/TextEncoding.h"

namespace velkor::emu {
namespace {

std::string ModelParamsRecord() {
  std::string r(8, '\0');
  // Flag k is bit k % 8 of byte k / 8: the cutter, 13, sets mask 20h in byte 1. The eight bytes
  // made above hold flags 0 to 63, and a larger k would write past them.
  auto cap = [&](int k) { r[k / 8] = static_cast<char>(r[k / 8] | (1 << (k % 8))); };
  cap(0);                                      // journal paper sensor
  cap(1);                                      // receipt paper sensor
  cap(13);                                     // cutter
  cap(34);                                     // result of the last printing in the short status
  cap(36);                                     // error texts by code
  cap(35);                                     // several lines per C4h
  cap(37);                                     // tape flags in C3h and C5h
  cap(41);                                     // scaled printing (4Fh)
  cap(42);                                     // the 512 memory (4Dh, 4Eh)
  cap(kCapFNBit);                              // fiscal storage
  r += std::string{12, 24, 1, 12, 16, 16, 0};  // font widths, first line, digit counts
  Put(r, 0, 4);                                // default tax-inspector password
  Put(r, 30, 4);                               // default administrator password
  r += std::string{0, 0};                      // Bluetooth table, tax calculation field
  Put(r, 255, 2);                              // longest command
  // The braces make two bytes of value 48; parentheses would make 48 copies of the character '0'.
  r += std::string{48, 48};                    // line widths: 384 dots, as the paper
  Put(r, 1200, 2);                             // lines of a 512-dot image
  r += std::string{18, 19, 24, 17, 17, 0};     // table numbers and a spare byte
  return r;
}

// The record's flags that can be switched by name.
const std::pair<const char*, int> kCapabilityBits[] = {
    {"SwapLineBytes", 26},         {"CapLoadBlockGraphics", 35},
    {"CapPrintFlagsGraphics", 37}, {"CapDrawScale", 41},
    {"CapGraphics512", 42},        {"CapFN", kCapFNBit},
    {"CapVazuRovo", 23},           {"CapEoD", 44},
    {"CapCutterPresent", 13},      {"CapSKNO", 38}};

// The tax control unit's flag of the record.
constexpr int kSKNOBit = 38;

}  // namespace

// Flag 34 is read from bit 2 of byte 4. A flag beyond the end of the record counts as off.
bool DeviceState::ModelFlag(int bit) const {
  auto i = static_cast<size_t>(bit / 8);
  return i < modelParams.size() && ((static_cast<uint8_t>(modelParams[i]) >> (bit % 8)) & 1) != 0;
}

uint8_t DeviceState::ModelByte(size_t i) const {
  return i < modelParams.size() ? static_cast<uint8_t>(modelParams[i]) : 0;
}

// Cap2DBarcode is a field of its own, while the other names map to bits of the model record. The
// result is false for an unknown name or a record too short to hold the flag; the record is not
// extended.
bool DeviceState::SetCapability(const std::string& name, bool on) {
  if (name == "Cap2DBarcode") {
    cap2DBarcode = on;
    return true;
  }
  for (const auto& [capName, bit] : kCapabilityBits) {
    if (name != capName) continue;
    auto i = static_cast<size_t>(bit / 8);
    if (i >= modelParams.size()) return false;
    auto mask = static_cast<uint8_t>(1 << (bit % 8));
    auto b = static_cast<uint8_t>(modelParams[i]);
    modelParams[i] = static_cast<char>(on ? b | mask : b & ~mask);
    return true;
  }
  return false;
}

void SetModelIdentity(DeviceState& s, const ModelIdentity& id) {
  const auto ffd = s.tableValues.find({17, 1, 17});
  s.model = id.model;
  // The second family keeps its FFD version elsewhere.
  if (ffd != s.tableValues.end() && !ffd->second.empty())
    SetModelFFDVersion(s, static_cast<uint8_t>(ffd->second[0]));
  // The flags are written both ways, so changing to a model without a feature also clears what the
  // previous model had set.
  s.SetCapability("CapFN", id.fn);
  s.SetCapability("CapCutterPresent", id.cutter);
  s.SetCapability("CapVazuRovo", id.cashCore);
  if (id.cashCore) AddCashCoreFields(s);
}

DeviceState::DeviceState() {
  modelParams = ModelParamsRecord();
  // Passwords 1 to 30 are accepted from the start; password 0 is not among them.
  for (uint32_t p = 1; p <= 30; ++p) passwords.insert(p);
  errorTexts[0x00] = "Ошибок нет";
  errorTexts[kErrBadLength] = "Некорректные параметры в команде";
  errorTexts[kErrUnknownCommand] = "Команда не поддерживается в данной реализации ФР";
  errorTexts[kErrBadPassword] = "Неверный пароль";
}

// The lock is not held here, because SetHandler, through which handlers are installed from outside
// the class, takes it itself.
EmulatorDevice::EmulatorDevice() {
  AddStandardHandlers();
  AddEngineHandlers();
  AddCashRegisterHandlers(*this);
  // Has to come after the cash register handlers: it wraps the text printing handlers installed
  // there. In the reverse order they would overwrite the wrappers and no line would reach the
  // tape.
  AddControlTapeHandlers(*this);
  AddGraphicsHandlers(*this);
  AddWaresHandlers(*this);
  AddModelReadsHandlers(*this);
  AddServiceHandlers(*this);
  AddProgrammingHandlers(*this);
  AddFiscalMemoryHandlers(*this);
  AddFNHandlers(*this);
  AddSearchHandlers(*this);
  AddTablesHandlers(*this);
  AddRegistersHandlers(*this);
  AddJournalTables(*this);
  AddFirmwareHandlers(*this);
  AddDumpHandlers(*this);
  AddBoardServiceHandlers(*this);
  AddFontHandlers(*this);
  AddPictureMemoryHandlers(*this);
  FillFieldGaps(state_);
}

bool EmulatorDevice::Silent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_.service.downloadMode;
}

// Finishes a firmware download once the image file has appeared. False means that there was
// nothing to take: no download mode, no path set or no readable file, and the state is then
// unchanged. True means that the image was handed to InstallFirmware and the device answers
// commands again.
bool EmulatorDevice::PollDownload() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!state_.service.downloadMode || state_.firmware.downloadImagePath.empty()) return false;
  const std::string path = state_.firmware.downloadImagePath;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Closed before the removal because Windows refuses to delete an open file. Removing it keeps
  // the next download from picking up the same image.
  in.close();
  std::remove(path.c_str());
  InstallFirmware(state_, image);
  state_.service.downloadMode = false;
  return true;
}

// Leaves download mode without installing an image; the rest of the state is kept.
void EmulatorDevice::Restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.service.downloadMode = false;
}

// FFh 01h gives FF01h and 2Fh gives 2Fh. A lone FFh stays 00FFh and an empty command gives 0, so
// callers can test for a two-byte code with "above FFh".
uint16_t EmulatorDevice::CodeOf(const std::string& command) {
  if (command.empty()) return 0;
  auto first = static_cast<uint8_t>(command[0]);
  if (first == 0xFF && command.size() >= 2)
    return static_cast<uint16_t>(0xFF00 | static_cast<uint8_t>(command[1]));
  return first;
}

// The echo is as long as the code: FFh 01h with error 0 gives FFh 01h 00h and the data, while 10h
// with error 50h gives just 10h 50h. Data passed along with an error is dropped.
std::string EmulatorDevice::Answer(const std::string& command, uint8_t error,
                                   const std::string& data) {
  std::string a;
  uint16_t code = CodeOf(command);
  if (code > 0xFF) a += '\xFF';
  a += static_cast<char>(code & 0xFF);
  a += static_cast<char>(error);
  if (error == 0) a += data;
  return a;
}

// The password is the four bytes after the code, from index 1, or 2 for a two-byte code. A command
// too short to hold it fails the check.
bool EmulatorDevice::PasswordOk(const std::string& command, const DeviceState& state) {
  size_t at = CodeOf(command) > 0xFF ? 2 : 1;
  if (command.size() < at + 4) return false;
  return state.passwords.count(Le(command, at, 4)) != 0;
}

void EmulatorDevice::SetHandler(uint16_t code, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_[code] = std::move(handler);
}

// Returns a copy, so a wrapper can go on calling it after the table entry is replaced. It is empty
// for a code without a handler, and calling an empty one throws.
EmulatorDevice::Handler EmulatorDevice::GetHandler(uint16_t code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handlers_.find(code);
  return it == handlers_.end() ? Handler() : it->second;
}

// The first call for a code remembers the handler installed at that moment; later calls return the
// same one, whatever has replaced it in the table since.
EmulatorDevice::Handler EmulatorDevice::OwnHandler(uint16_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto own = own_.find(code);
  if (own != own_.end()) return own->second;
  auto it = handlers_.find(code);
  return own_[code] = it == handlers_.end() ? Handler() : it->second;
}

void EmulatorDevice::Refuse(uint16_t code, uint8_t error) {
  // Fetched before the table is changed, otherwise the refusal itself would be remembered as the
  // device's own handler. Error 0 puts the remembered handler back.
  Handler own = OwnHandler(code);
  if (error == 0) {
    SetHandler(code, std::move(own));
    return;
  }
  SetHandler(code,
             [error](const std::string& command, DeviceState&) { return Answer(command, error); });
}

// An empty result means that the device stays silent, which differs from an answer carrying an
// error byte.
std::string EmulatorDevice::Execute(const std::string& command, bool resent) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Logged ahead of every check, so Received also shows the commands that got no answer.
  received_.push_back(command);
  if (command.empty() || state_.service.downloadMode) return {};
  if (SilentNow(state_)) return {};
  TickClock(state_);
  if (command.size() >= 2 && static_cast<uint8_t>(command[0]) == 0xFE &&
      static_cast<uint8_t>(command[1]) == 0xFB)
    return {};
  std::string answer;
  // When the fault takes the command, neither the handler nor FNFaultAfter runs; an empty answer
  // from it means silence.
  if (FNFaultBefore(state_, command, resent, answer)) {
    if (answer.empty()) return {};
  } else {
    auto it = handlers_.find(CodeOf(command));
    answer =
        it == handlers_.end() ? Answer(command, kErrUnknownCommand) : it->second(command, state_);
    FNFaultAfter(state_, command, answer);
  }
  TakeClockSetting(state_, CodeOf(command));
  // The error byte follows the code echo (one byte, or FFh and the second;
  // the bare refusal FFh and an error byte has it second).
  size_t at = CodeOf(command) > 0xFF && answer.size() != 2 ? 2 : 1;
  // A successful answer leaves lastError alone, so 6Bh without a code can still describe an
  // earlier failure.
  if (answer.size() > at && static_cast<uint8_t>(answer[at]) != 0)
    state_.lastError = static_cast<uint8_t>(answer[at]);
  return answer;
}

std::vector<std::string> EmulatorDevice::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::vector<std::string> EmulatorDevice::Received(uint16_t code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const std::string& c : received_)
    if (CodeOf(c) == code) out.push_back(c);
  return out;
}

void EmulatorDevice::ClearReceived() {
  std::lock_guard<std::mutex> lock(mutex_);
  received_.clear();
}

// The callback runs under the lock, so a command sees either none or all of its changes. The
// reference must not be used after the callback returns.
void EmulatorDevice::WithState(const std::function<void(DeviceState&)>& fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  fn(state_);
}

// Returns a snapshot; commands executed later do not show in it.
DeviceState EmulatorDevice::State() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

void EmulatorDevice::AddStandardHandlers() {
  // Device metrics: no password.
  handlers_[0xFC] = [](const std::string& c, DeviceState& s) {
    std::string d{static_cast<char>(s.deviceType),      static_cast<char>(s.deviceSubType),
                  static_cast<char>(s.protocolVersion), static_cast<char>(s.protocolSubVersion),
                  static_cast<char>(s.model),           static_cast<char>(s.language)};
    d += UnicodeToAnsi(s.deviceName, 1251);
    return Answer(c, 0, d);
  };
  // Short status.
  handlers_[0x10] = [](const std::string& c, DeviceState& s) {
    if (!PasswordOk(c, s)) return Answer(c, kErrBadPassword);
    std::string d;
    d += static_cast<char>(AnswerOperator(c, s));
    Put(d, s.flags, 2);
    d += static_cast<char>(s.mode);
    d += static_cast<char>(s.submode);
    // The operation count is split: for 300 (012Ch) this byte is 2Ch, and the high byte 01h
    // follows after four other fields.
    d += static_cast<char>(s.operationCount & 0xFF);
    d += static_cast<char>(s.batteryVoltage);
    d += static_cast<char>(s.powerVoltage);
    d += static_cast<char>(s.fmResultCode);
    d += static_cast<char>(s.ejResultCode);
    d += static_cast<char>(s.operationCount >> 8);
    d += static_cast<char>(s.headTemperature);
    d += static_cast<char>(s.previousMode);
    d += static_cast<char>(s.keysStatus);
    d += static_cast<char>(s.lastPrintResult);
    return Answer(c, 0, d);
  };
  // Full status.
  handlers_[0x11] = [](const std::string& c, DeviceState& s) {
    if (!PasswordOk(c, s)) return Answer(c, kErrBadPassword);
    std::string d;
    d += static_cast<char>(AnswerOperator(c, s));
    d += s.softVersion[0];
    d += s.softVersion[1];
    Put(d, s.softBuild, 2);
    d.append(reinterpret_cast<const char*>(s.softDate), 3);
    d += static_cast<char>(s.logicalNumber);
    Put(d, s.documentNumber, 2);
    Put(d, s.flags, 2);
    d += static_cast<char>(s.mode);
    d += static_cast<char>(s.submode);
    d += static_cast<char>(s.portNumber);
    d += s.fmSoftVersion[0];
    d += s.fmSoftVersion[1];
    Put(d, s.fmSoftBuild, 2);
    d.append(reinterpret_cast<const char*>(s.fmSoftDate), 3);
    d.append(reinterpret_cast<const char*>(s.date), 3);
    d.append(reinterpret_cast<const char*>(s.time), 3);
    d += static_cast<char>(s.fmFlags);
    Put(d, s.serialNumber, 4);
    Put(d, s.sessionNumber, 2);
    Put(d, s.freeFmRecords, 2);
    d += static_cast<char>(s.registrationCount);
    d += static_cast<char>(s.freeRegistrations);
    Put(d, s.inn, 6);
    // A cash-core device adds its extended FM flags and FM mode, a device
    // with a tax control unit that unit's status.
    if (s.ModelFlag(kCashCoreBit)) {
      d += static_cast<char>(s.fmFlagsEx);
      d += static_cast<char>(s.fmMode);
    }
    // Comes after the cash-core bytes when both flags are set, so its offset depends on the other
    // flag.
    if (s.ModelFlag(kSKNOBit)) Put(d, s.sknoStatus, 2);
    return Answer(c, 0, d);
  };
  // Beep.
  handlers_[0x13] = [](const std::string& c, DeviceState& s) {
    if (!PasswordOk(c, s)) return Answer(c, kErrBadPassword);
    return Answer(c, 0, std::string(1, static_cast<char>(AnswerOperator(c, s))));
  };
  // The device's text of an error byte: no password.
  handlers_[0x6B] = [](const std::string& c, DeviceState& s) {
    // Without a code: the text of the last error.
    uint8_t code = c.size() < 2 ? s.lastError : static_cast<uint8_t>(c[1]);
    // Only a code named in the command is held to this limit. One within it that has no text gets
    // the generic wording below.
    if (c.size() >= 2 && code > s.lastDescribedError) return Answer(c, kErrBadLength);
    auto it = s.errorTexts.find(code);
    std::string text = it == s.errorTexts.end() ? "Неизвестная ошибка" : it->second;
    return Answer(c, 0, UnicodeToAnsi(text, 1251));
  };
  // Extended request: request type 1 is the model parameters.
  handlers_[0xF7] = [](const std::string& c, DeviceState& s) {
    if (c.size() < 2) return Answer(c, kErrBadLength);
    if (static_cast<uint8_t>(c[1]) != 1) return Answer(c, kErrUnknownCommand);
    // The record is sent as it stands, so a SetCapability change shows in the next answer.
    return Answer(c, 0, s.modelParams);
  };
  // Plain transfer on and off: answered in the framing of the moment; the
  // transport switches after the answer.
  handlers_[0xFE] = [](const std::string& c, DeviceState&) {
    // FEh FBh does not get this far, because Execute drops it without an answer.
    if (c.size() >= 2 && (static_cast<uint8_t>(c[1]) == 0x05 || static_cast<uint8_t>(c[1]) == 0x06))
      return Answer(c, 0);
    return Answer(c, kErrUnknownCommand);
  };
}

}  // namespace velkor::emu
