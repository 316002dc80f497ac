// The device side of the status, identity, table, register and
// exchange-parameter commands.

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "foundation/TextEncoding.h"

namespace velkor::emu {
namespace {

// The cast keeps bytes from 80h up positive where char is signed. The caller must have checked
// that pos lies inside the command.
uint8_t Byte(const std::string& s, size_t pos) {
  return static_cast<uint8_t>(s[pos]);
}

// The device's error bytes of the table commands.
constexpr uint8_t kErrNoSuchTable = 0x5D;

}  // namespace

// Stores text in code page 1251, cut or padded with zeros to the size declared for the field.
// "0012345678" in a 20-byte field becomes ten digits and ten zero bytes. A field not declared in
// fields keeps the text's own length, so declare it first.
void DeviceState::SetTableText(uint8_t table, uint16_t row, uint8_t field,
                               const std::string& text) {
  std::string bytes = UnicodeToAnsi(text, 1251);
  auto it = fields.find({table, field});
  size_t size = it == fields.end() ? bytes.size() : it->second.size;
  bytes.resize(size, '\0');
  tableValues[{table, row, field}] = bytes;
}

// Fills the starting tables, then registers one handler per command code. In a one-byte command
// the password takes bytes 1 to 4 and the parameters start at byte 5. The handlers that take a
// password check it first, then the length, and only then index into the parameters.
void EmulatorDevice::AddEngineHandlers() {
  // The fiscal-storage table the model parameters name (18): the device's
  // serial number in row 1, field 1.
  state_.fields[{18, 1}] = {"Заводской номер ККТ", true, 20, 0, 0};
  state_.SetTableText(18, 1, 1, "0012345678");
  state_.fields[{18, 2}] = {"ИНН", true, 12, 0, 0};
  state_.SetTableText(18, 1, 2, "7701234560");
  state_.fields[{1, 1}] = {"Автоматическая инкассация", false, 1, 0, 1};
  state_.tableValues[{1, 1, 1}] = std::string(1, '\0');

  // Field structure: password, table, field.
  handlers_[0x2E] = [](const std::string& c, DeviceState& s) {
    if (!PasswordOk(c, s)) return Answer(c, kErrBadPassword);
    if (c.size() < 7) return Answer(c, kErrBadLength);
    auto it = s.fields.find({Byte(c, 5), Byte(c, 6)});
    if (it == s.fields.end()) return Answer(c, kErrNoSuchTable);
    const DeviceState::TableField& f = it->second;
    std::string d = UnicodeToAnsi(f.name, 1251);
    // A fixed 40 bytes keeps the type byte at offset 40 whatever the name's length.
    d.resize(40, '\0');
    d += static_cast<char>(f.isString ? 1 : 0);
    d += static_cast<char>(f.size);
    // Only numbers carry a range, each bound in the field's own size. Table 1 field 1 answers 40 +
    // 1 + 1 + 1 + 1 = 44 bytes, a string field 42.
    if (!f.isString) {
      Put(d, f.min, f.size);
      Put(d, f.max, f.size);
    }
    return Answer(c, 0, d);
  };
  // Table read: password, table, row (2 bytes), field.
  handlers_[0x1F] = [](const std::string& c, DeviceState& s) {
    if (!PasswordOk(c, s)) return Answer(c, kErrBadPassword);
    if (c.size() < 9) return Answer(c, kErrBadLength);
    auto key = std::make_tuple(Byte(c, 5), static_cast<uint16_t>(Le(c, 6, 2)), Byte(c, 8));
    // Fields are declared per table, not per row, so any row of a declared field can be read. One
    // that was never written comes back as zeros in the field's full size.
    auto f = s.fields.find({Byte(c, 5), Byte(c, 8)});
    if (f == s.fields.end()) return Answer(c, kErrNoSuchTable);
    auto it = s.tableValues.find(key);
    std::string value = it == s.tableValues.end() ? std::string() : it->second;
    value.resize(f->second.size, '\0');
    return Answer(c, 0, value);
  };
  // Table write: password, table, row, field, the value in the field's size.
  handlers_[0x1E] = [](const std::string& c, DeviceState& s) {
    if (!PasswordOk(c, s)) return Answer(c, kErrBadPassword);
    if (c.size() < 9) return Answer(c, kErrBadLength);
    auto f = s.fields.find({Byte(c, 5), Byte(c, 8)});
    if (f == s.fields.end()) return Answer(c, kErrNoSuchTable);
    std::string value = c.substr(9);
    // The value must fill the field exactly; the host does the padding of strings.
    if (value.size() != f->second.size) return Answer(c, kErrBadLength);
    // A number outside the declared range leaves the table unchanged. Table 1 field 1 takes 0 or
    // 1, and 2 is refused.
    if (!f->second.isString) {
      uint64_t v = Le(value, 0, f->second.size);
      if (v < f->second.min || v > f->second.max) return Answer(c, kErrBadLength);
    }
    // The bytes are already in the device's form, so they are stored without the conversion
    // SetTableText makes.
    s.tableValues[{Byte(c, 5), static_cast<uint16_t>(Le(c, 6, 2)), Byte(c, 8)}] = value;
    return Answer(c, 0);
  };
  // Exchange parameters: set (port, speed, time-out) and read (port).
  handlers_[0x14] = [](const std::string& c, DeviceState& s) {
    if (!PasswordOk(c, s)) return Answer(c, kErrBadPassword);
    if (c.size() < 8) return Answer(c, kErrBadLength);
    s.exchangeParams[Byte(c, 5)] = {Byte(c, 6), Byte(c, 7)};
    return Answer(c, 0);
  };
  handlers_[0x15] = [](const std::string& c, DeviceState& s) {
    if (!PasswordOk(c, s)) return Answer(c, kErrBadPassword);
    if (c.size() < 6) return Answer(c, kErrBadLength);
    auto it = s.exchangeParams.find(Byte(c, 5));
    // A port that was never set answers with the defaults 1 and 156, and the read adds no entry to
    // the map.
    std::pair<uint8_t, uint8_t> p =
        it == s.exchangeParams.end() ? std::pair<uint8_t, uint8_t>{1, 156} : it->second;
    return Answer(c, 0, std::string{static_cast<char>(p.first), static_cast<char>(p.second)});
  };
  // Technological reset: no password.
  handlers_[0x16] = [](const std::string& c, DeviceState& s) {
    ++s.resetCount;
    return Answer(c, 0);
  };
  // Test run: password, period in minutes.
  handlers_[0x19] = [](const std::string& c, DeviceState& s) {
    if (!PasswordOk(c, s)) return Answer(c, kErrBadPassword);
    if (c.size() < 6) return Answer(c, kErrBadLength);
    s.testPeriod = Byte(c, 5);
    return Answer(c, 0, std::string(1, static_cast<char>(AnswerOperator(c, s))));
  };
  // Cash register: password, number (one byte, or two for the extended ones).
  handlers_[0x1A] = [](const std::string& c, DeviceState& s) {
    if (!PasswordOk(c, s)) return Answer(c, kErrBadPassword);
    if (c.size() < 6) return Answer(c, kErrBadLength);
    // The command's length selects the form: 6 bytes carry a one-byte number, 7 or more a two-byte
    // one with the low byte first, so 00 10 is register 4096.
    uint16_t number = static_cast<uint16_t>(c.size() >= 7 ? Le(c, 5, 2) : Byte(c, 5));
    auto it = s.cashRegisters.find(number);
    std::string d(1, static_cast<char>(AnswerOperator(c, s)));
    // A register nobody has set reads as zero rather than as an error.
    Put(d, it == s.cashRegisters.end() ? 0 : it->second, 6);
    return Answer(c, 0, d);
  };
  // The eight registers of a ware: password, ware code (2 bytes).
  handlers_[0xFF1A] = [](const std::string& c, DeviceState& s) {
    if (!PasswordOk(c, s)) return Answer(c, kErrBadPassword);
    if (c.size() < 8) return Answer(c, kErrBadLength);
    std::string d(1, static_cast<char>(AnswerOperator(c, s)));
    // Eight registers of six bytes each, all zero for every ware code.
    d += std::string(48, '\0');
    return Answer(c, 0, d);
  };
  // Operation register: password, number.
  handlers_[0x1B] = [](const std::string& c, DeviceState& s) {
    if (!PasswordOk(c, s)) return Answer(c, kErrBadPassword);
    if (c.size() < 6) return Answer(c, kErrBadLength);
    auto it = s.operationRegisters.find(Byte(c, 5));
    std::string d(1, static_cast<char>(AnswerOperator(c, s)));
    // Operation registers go out in two bytes, against six for cash registers.
    Put(d, it == s.operationRegisters.end() ? 0 : it->second, 2);
    return Answer(c, 0, d);
  };
}

}  // namespace velkor::emu
