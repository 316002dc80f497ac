// The ware base, the printer status and the fiscal-memory module from the
// device's side: what the device keeps, the answer layouts the host decodes,
// and the refusals of codes, lengths and out-of-order module steps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "foundation/TextEncoding.h"

namespace {

using velkor::emu::B;
using velkor::emu::Cmd;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::Error;
using velkor::emu::Le;
using velkor::emu::Z;

// Walks the ware records and the fiscal-memory module through their commands, comparing answers
// byte by byte and then the state the device keeps. The helper here builds a write command: code
// in two bytes, price in five, five fixed bytes for department and taxes, and the name in code
// page 1251. Reading gives the same fields back behind the operator number 30. A ware must be
// written before it can be read or removed. The module follows one path of preparation, permit
// code, activation and archive closing, and a step out of turn is answered with
// kErrUnknownCommand.
std::string WriteWare(uint16_t code, uint64_t price, const std::string& name) {
  return Cmd(0x4A, Le(code, 2) + Le(price, 5) + B({3, 1, 2, 0, 4}) + UnicodeToAnsi(name, 1251));
}

TEST(Wares, KeptReadBackAndRemoved) {
  EmulatorDevice dev;
  EXPECT_EQ(dev.Execute(WriteWare(17, 12550, "Молоко")), B({0x4A, 0, 30}));
  // A name longer than the field keeps its first 54 bytes.
  EXPECT_EQ(Error(dev.Execute(WriteWare(9999, 1, std::string(60, 'x')))), 0);

  std::string a = dev.Execute(Cmd(0x4B, Le(17, 2)));
  std::string name = UnicodeToAnsi("Молоко", 1251);
  // Six Cyrillic letters are six bytes in code page 1251, so 48 zero bytes fill the field up to
  // 54.
  EXPECT_EQ(a, B({0x4B, 0, 30}) + Le(12550, 5) + B({3, 1, 2, 0, 4}) + name + Z(54 - name.size()));
  // The name starts after 13 bytes: code, error, operator, five of price and five of department
  // and taxes.
  EXPECT_EQ(dev.Execute(Cmd(0x4B, Le(9999, 2))).substr(13), std::string(54, 'x'));

  EXPECT_EQ(dev.Execute(Cmd(0x4C, Le(17, 2))), B({0x4C, 0, 30}));
  EXPECT_EQ(Error(dev.Execute(Cmd(0x4B, Le(17, 2)))), velkor::emu::kErrBadLength);
  EXPECT_EQ(dev.State().wares.wares.count(17), 0u);
  EXPECT_EQ(dev.State().wares.wares.count(9999), 1u);
}

TEST(Wares, Refusals) {
  EmulatorDevice dev;
  // Code 5 exists, so the short read and the wrong password fail for their own reason and not
  // because the ware is absent.
  dev.Execute(WriteWare(5, 100, "a"));
  struct TCase {
    const char* what;
    std::string command;
    uint8_t error;
  };
  // Codes run from 1 to 9999: 0 and 10000 are refused here, and 9999 is accepted in the test
  // above.
  const std::vector<TCase> cases = {
      {"write code 0", WriteWare(0, 1, "a"), velkor::emu::kErrBadLength},
      {"write code 10000", WriteWare(10000, 1, "a"), velkor::emu::kErrBadLength},
      {"write without taxes", Cmd(0x4A, Le(6, 2) + Le(1, 5) + B({1, 0})),
       velkor::emu::kErrBadLength},
      {"read never written", Cmd(0x4B, Le(6, 2)), velkor::emu::kErrBadLength},
      {"read code 0", Cmd(0x4B, Le(0, 2)), velkor::emu::kErrBadLength},
      {"read short", Cmd(0x4B, B({5})), velkor::emu::kErrBadLength},
      {"remove never written", Cmd(0x4C, Le(6, 2)), velkor::emu::kErrBadLength},
      {"read wrong password", B({0x4B}) + Le(77, 4) + Le(5, 2), velkor::emu::kErrBadPassword},
      {"printer status long", Cmd(0xF9, B({0})), velkor::emu::kErrBadLength},
  };
  for (const TCase& c : cases) EXPECT_EQ(Error(dev.Execute(c.command)), c.error) << c.what;
  EXPECT_EQ(dev.State().wares.wares.size(), 1u);
}

TEST(Wares, PrinterStatus) {
  EmulatorDevice dev;
  dev.WithState([](DeviceState& s) { s.wares.printerStatus = 0x15; });
  EXPECT_EQ(dev.Execute(Cmd(0xF9)), B({0xF9, 0, 30, 0x15}));
}

TEST(FiscalMemoryModule, ActivationStepByStep) {
  EmulatorDevice dev;
  dev.WithState([](DeviceState& s) {
    s.date[0] = 5, s.date[1] = 3, s.date[2] = 24;
    s.time[0] = 13, s.time[1] = 45, s.time[2] = 7;
    // Two different bytes show the order in the answer: the low byte 0x02 comes first.
    s.sessionNumber = 0x0102;
  });
  // The number needs more than 32 bits; in the report it becomes 12 packed decimal digits, 00 77
  // 01 23 45 67.
  const uint64_t inn = 7701234567;
  auto status = [&] { return dev.Execute(Cmd(0xD4)).substr(2); };
  EXPECT_EQ(status(), B({0, 0}));
  // Nothing to report, nothing to activate, no archive to close yet.
  EXPECT_EQ(Error(dev.Execute(Cmd(0xEE))), velkor::emu::kErrUnknownCommand);
  EXPECT_EQ(Error(dev.Execute(Cmd(0xED, Le(inn, 6) + Le(1, 6)))), velkor::emu::kErrUnknownCommand);
  EXPECT_EQ(Error(dev.Execute(Cmd(0xF2))), velkor::emu::kErrUnknownCommand);

  std::string a = dev.Execute(Cmd(0xEB, Le(inn, 6)));
  ASSERT_EQ(a.size(), 2u + 46u);
  std::string d = a.substr(2);
  EXPECT_EQ(d.substr(0, 6), B({0x05, 0x03, 0x24, 0x13, 0x45, 0x07}));
  EXPECT_EQ(d.substr(6, 12), "12345678    ");
  EXPECT_EQ(d.substr(18, 6), B({0x00, 0x77, 0x01, 0x23, 0x45, 0x67}));
  EXPECT_EQ(d.substr(30, 2), B({0x02, 0x01}));
  EXPECT_EQ(d.substr(32, 5), B({0x12, 0x34, 0x56, 0x78, 0x90}));
  EXPECT_EQ(d.substr(37, 4), B({0, 0, 0, 0x01}));
  EXPECT_EQ(static_cast<uint8_t>(d[45]), 2);
  // Asking for the report again returns the same 46 bytes, the count of remaining attempts
  // included, so it uses up none.
  EXPECT_EQ(dev.Execute(Cmd(0xEE)).substr(2), d);
  EXPECT_EQ(status(), B({0, velkor::emu::kMfpPrepared}));

  // Activation waits for the permit code and the same taxpayer.
  EXPECT_EQ(dev.Execute(Cmd(0xEA)), B({0xEA, 0, 0x12, 0x34, 0x56}));
  EXPECT_EQ(Error(dev.Execute(Cmd(0xED, Le(inn, 6) + Le(1, 6)))), velkor::emu::kErrUnknownCommand);
  EXPECT_EQ(dev.Execute(Cmd(0xEC, B({0x00, 0x12, 0x34}))),
            B({0xEC, 0, velkor::emu::kPermitRejected}));
  // The low half of 0x1A is no decimal digit, so the code is refused as malformed, whereas the
  // wrong but well-formed one above gets a normal answer that says rejected.
  EXPECT_EQ(Error(dev.Execute(Cmd(0xEC, B({0x00, 0x1A, 0x34})))), velkor::emu::kErrBadLength);
  EXPECT_EQ(dev.Execute(Cmd(0xEC, B({0x12, 0x34, 0x56}))),
            B({0xEC, 0, velkor::emu::kPermitAccepted}));
  // The permit is accepted by now, so this refusal comes from the taxpayer number, which differs
  // by one from the prepared one.
  EXPECT_EQ(Error(dev.Execute(Cmd(0xED, Le(inn + 1, 6) + Le(1, 6)))),
            velkor::emu::kErrUnknownCommand);

  a = dev.Execute(Cmd(0xED, Le(inn, 6) + Le(1234567890, 6)));
  ASSERT_EQ(Error(a), 0);
  EXPECT_EQ(a.substr(2), "KPK 1 RNM 1234567890" + std::string(20, ' '));
  EXPECT_EQ(status(), B({0, velkor::emu::kMfpActivated}));
  // An activated module prepares no second activation.
  EXPECT_EQ(Error(dev.Execute(Cmd(0xEB, Le(inn, 6)))), velkor::emu::kErrUnknownCommand);
  EXPECT_EQ(dev.Execute(Cmd(0xF2)), B({0xF2, 0}));
  EXPECT_EQ(status(), B({velkor::emu::kMfpArchiveClosed, velkor::emu::kMfpActivated}));
}

TEST(FiscalMemoryModule, PreparationAttemptsRunOut) {
  EmulatorDevice dev;
  std::vector<uint8_t> remain;
  for (int i = 0; i < 3; ++i) {
    std::string a = dev.Execute(Cmd(0xEB, Le(1, 6)));
    ASSERT_EQ(Error(a), 0);
    // The last byte of the report counts the attempts left; three are granted, so the answers say
    // 2, 1, 0 and a fourth preparation is refused.
    remain.push_back(static_cast<uint8_t>(a.back()));
  }
  EXPECT_EQ(remain, (std::vector<uint8_t>{2, 1, 0}));
  EXPECT_EQ(Error(dev.Execute(Cmd(0xEB, Le(1, 6)))), velkor::emu::kErrUnknownCommand);
}

TEST(FiscalMemoryModule, CustomerCodeAndLengths) {
  EmulatorDevice dev;
  EXPECT_EQ(dev.Execute(Cmd(0xE9, B({0xC8}))), B({0xE9, 0}));
  EXPECT_EQ(dev.Execute(Cmd(0xEF)), B({0xEF, 0, 0xC8}));
  for (const std::string& c :
       {Cmd(0xE9), Cmd(0xEF, B({1})), Cmd(0xEB, Le(1, 5)), Cmd(0xEC, B({1, 2})), Cmd(0xD4, B({0}))})
    EXPECT_EQ(Error(dev.Execute(c)), velkor::emu::kErrBadLength) << static_cast<int>(c[0]);
  EXPECT_EQ(Error(dev.Execute(B({0xD4}) + Le(99, 4))), velkor::emu::kErrBadPassword);
}

}  // namespace
