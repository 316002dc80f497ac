// The fiscal memory as the device keeps it: every Z report becomes a session
// record, every fiscalisation a registration, and the range reports, sums
// and dates are read back from them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"

namespace {

using velkor::emu::B;
using velkor::emu::Cmd;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::Le;

// A fiscalisation: new password, registration number, taxpayer number.
std::string Fiscalize(uint32_t password, uint64_t rnm, uint64_t inn) {
  return Cmd(0x65, Le(password, 4) + Le(rnm, 5) + Le(inn, 6));
}

// Closes a session on the given day with these sale and buy totals.
void CloseSession(EmulatorDevice& dev, int day, int64_t sale, int64_t buy) {
  dev.WithState([&](DeviceState& s) {
    // The FN was registered on the 1st, before the sessions these tests
    // close (it forms no document dated before its last one).
    s.fn.documents.front().date[2] = 1;
    s.mode = 2;
    s.date[0] = static_cast<uint8_t>(day);
    s.cash.sessionTotals[0] = sale;
    s.cash.sessionTotals[1] = buy;
  });
  ASSERT_EQ(dev.Execute(Cmd(0x41)).substr(0, 2), B({0x41, 0}));
}

// Lines printed by one command.
std::vector<std::string> Printed(EmulatorDevice& dev, const std::string& command,
                                 std::string& answer) {
  const size_t before = dev.State().cash.paper.size();
  answer = dev.Execute(command);
  const auto paper = dev.State().cash.paper;
  return {paper.begin() + static_cast<std::ptrdiff_t>(before), paper.end()};
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(FiscalMemory, Refusals) {
  EmulatorDevice dev;
  // Sessions 1 and 2 on the 10th and 11th of December 2026.
  CloseSession(dev, 10, 100, 0);
  CloseSession(dev, 11, 200, 0);
  struct TCase {
    const char* What;
    std::string Command;
    uint8_t Error;
  };
  const std::string bad = Le(99, 4);
  const std::vector<TCase> cases = {
      {"summary reset, wrong password", B({0x27}) + bad, 0x4F},
      {"summary reset, short", B({0x27, 0x1E}), 0x33},
      {"serial number, short", Cmd(0x60, Le(1, 3)), 0x33},
      {"serial number, wrong password", B({0x60}) + bad + Le(1, 4), 0x4F},
      {"records sum, no type", Cmd(0x62), 0x33},
      {"records sum, type 2", Cmd(0x62, B({2})), 0x33},
      {"last record, wrong password", B({0x63}) + bad, 0x4F},
      {"fiscalisation, short", Cmd(0x65, Le(1, 4) + Le(1, 5) + Le(1, 5)), 0x33},
      {"fiscalisation, wrong password", B({0x65}) + bad + Le(1, 5) + velkor::emu::Z(10), 0x4F},
      {"by dates, short", Cmd(0x66, B({1, 10, 12, 26, 11, 12})), 0x33},
      {"by dates, month 13", Cmd(0x66, B({1, 10, 13, 26, 11, 12, 26})), 0x22},
      {"by dates, 30 February", Cmd(0x66, B({1, 30, 2, 26, 11, 12, 26})), 0x22},
      {"by dates, upside down", Cmd(0x66, B({1, 11, 12, 26, 10, 12, 26})), 0x33},
      {"by dates, nothing closed", Cmd(0x66, B({1, 1, 1, 26, 9, 12, 26})), 0x08},
      {"by sessions, short", Cmd(0x67, B({1, 1, 0, 2})), 0x33},
      {"by sessions, upside down", Cmd(0x67, B({1, 2, 0, 1, 0})), 0x33},
      {"by sessions, beyond the last", Cmd(0x67, B({0, 3, 0, 9, 0})), 0x08},
      {"by sessions, wrong password", B({0x67}) + bad + B({0, 1, 0, 2, 0}), 0x4F},
      {"interrupt, wrong password", B({0x68}) + bad, 0x4F},
      {"parameters, no registration yet", Cmd(0x69, B({1})), 0x08},
      {"parameters, number 0", Cmd(0x69, B({0})), 0x08},
      {"parameters, short", Cmd(0x69), 0x33},
      {"check, type 5", Cmd(0x6A, B({5})), 0x33},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.What);
    EXPECT_EQ(dev.Execute(t.Command), B({t.Command[0], t.Error}));
  }
  // Nothing refused changed the memory.
  EXPECT_EQ(dev.State().fm.sessions.size(), 2u);
  EXPECT_TRUE(dev.State().fm.fiscalizations.empty());
  EXPECT_EQ(dev.State().serialNumber, 12345678u);
}

TEST(FiscalMemory, EmptyMemoryHasNoRecords) {
  EmulatorDevice dev;
  EXPECT_EQ(dev.Execute(Cmd(0x63)), B({0x63, 0x08}));
  EXPECT_EQ(dev.Execute(Cmd(0x64)), B({0x64, 0x08}));
  EXPECT_EQ(dev.Execute(Cmd(0x6A, B({0}))), B({0x6A, 0, 30, 0, 0}));
  // The sums of nothing are zero, not a refusal.
  EXPECT_EQ(dev.Execute(Cmd(0x62, B({0}))), B({0x62, 0, 30}) + velkor::emu::Z(26));
}

TEST(FiscalMemory, SessionsAndFiscalisationsReadBack) {
  EmulatorDevice dev;
  CloseSession(dev, 10, 10000, 500);
  // Fiscalised after session 1 on the 10th: password 77, RNM, INN.
  const uint64_t rnm = 123456789012ull;
  const uint64_t inn = 7701234567ull;
  EXPECT_EQ(dev.Execute(Fiscalize(77, rnm, inn)), B({0x65, 0, 1, 15, 1, 0, 10, 12, 26}));
  CloseSession(dev, 11, 20000, 0);
  CloseSession(dev, 12, 30000, 700);

  EXPECT_EQ(dev.Execute(Cmd(0x64)), B({0x64, 0, 10, 12, 26, 12, 12, 26, 1, 0, 3, 0}));
  EXPECT_EQ(dev.Execute(Cmd(0x63)), B({0x63, 0, 30, 1, 12, 12, 26}));
  // All records, and only those after the fiscalisation.
  EXPECT_EQ(dev.Execute(Cmd(0x62, B({0}))),
            B({0x62, 0, 30}) + Le(60000, 8) + Le(1200, 6) + Le(0, 6) + Le(0, 6));
  EXPECT_EQ(dev.Execute(Cmd(0x62, B({1}))),
            B({0x62, 0, 30}) + Le(50000, 8) + Le(700, 6) + Le(0, 6) + Le(0, 6));
  // The registration, read with the new tax inspector's password.
  EXPECT_EQ(dev.Execute(B({0x69}) + Le(77, 4) + B({1})),
            B({0x69, 0}) + Le(77, 4) + Le(rnm, 5) + Le(inn, 6) + Le(1, 2) + B({10, 12, 26}));
  EXPECT_EQ(dev.Execute(Cmd(0x69, B({2}))), B({0x69, 0x08}));
  EXPECT_EQ(dev.Execute(Cmd(0x6A, B({0}))), B({0x6A, 0, 30, 4, 0}));
  // The full status shows the registration and the taxpayer.
  const DeviceState s = dev.State();
  EXPECT_EQ(s.registrationCount, 1);
  EXPECT_EQ(s.freeRegistrations, 15);
  EXPECT_EQ(s.inn, inn);
  EXPECT_EQ(s.freeFmRecords, 2100 - 3);

  // A fiscalisation with no session after it is the last record.
  EXPECT_EQ(dev.Execute(Fiscalize(78, rnm, inn)).substr(0, 3), B({0x65, 0, 2}));
  EXPECT_EQ(dev.Execute(Cmd(0x63)), B({0x63, 0, 30, 0, 12, 12, 26}));
}

TEST(FiscalMemory, RangeReportsPrintWhatTheyFind) {
  EmulatorDevice dev;
  CloseSession(dev, 10, 10000, 0);
  CloseSession(dev, 11, 20000, 0);
  CloseSession(dev, 12, 30000, 0);
  struct TCase {
    const char* What;
    std::string Command;
    std::string Answer;
    bool Full;
    std::string Total;
  };
  const std::vector<TCase> cases = {
      {"sessions 2-3, full", Cmd(0x67, B({1, 2, 0, 3, 0})),
       B({0x67, 0, 11, 12, 26, 12, 12, 26, 2, 0, 3, 0}), true, "ПРИХОД =500.00"},
      // The range is cut to the sessions recorded.
      {"sessions 0-99, short", Cmd(0x67, B({0, 0, 0, 99, 0})),
       B({0x67, 0, 10, 12, 26, 12, 12, 26, 1, 0, 3, 0}), false, "ПРИХОД =600.00"},
      {"11th only, full", Cmd(0x66, B({1, 11, 12, 26, 11, 12, 26})),
       B({0x66, 0, 11, 12, 26, 11, 12, 26, 2, 0, 2, 0}), true, "ПРИХОД =200.00"},
      {"the whole year, short", Cmd(0x66, B({0, 1, 1, 26, 31, 12, 26})),
       B({0x66, 0, 10, 12, 26, 12, 12, 26, 1, 0, 3, 0}), false, "ПРИХОД =600.00"},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.What);
    std::string answer;
    const auto lines = Printed(dev, t.Command, answer);
    EXPECT_EQ(answer, t.Answer);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ФИСКАЛЬНЫЙ ОТЧЕТ");
    EXPECT_EQ(lines[1], t.Full ? "ПОЛНЫЙ" : "СОКРАЩЕННЫЙ");
    EXPECT_EQ(Has(lines, "СМЕНА 2 11.12.26"), t.Full);
    // The total of the range follows its title.
    auto total = std::find(lines.begin(), lines.end(), "ИТОГ");
    ASSERT_NE(total, lines.end());
    ASSERT_NE(total + 1, lines.end());
    EXPECT_EQ(*(total + 1), t.Total);
  }
  // A refused report prints nothing.
  std::string answer;
  EXPECT_TRUE(Printed(dev, Cmd(0x67, B({1, 7, 0, 9, 0})), answer).empty());
}

TEST(FiscalMemory, FullMemoryRefusesInsteadOfLosing) {
  EmulatorDevice dev;
  // The last free record takes session 1; session 2 finds no room.
  dev.WithState([](DeviceState& s) { s.freeFmRecords = 1; });
  CloseSession(dev, 10, 100, 0);
  dev.WithState([](DeviceState& s) {
    s.mode = 2;
    s.cash.sessionTotals[0] = 300;
  });
  EXPECT_EQ(dev.Execute(Cmd(0x41)), B({0x41, 0x70}));
  const DeviceState s = dev.State();
  EXPECT_EQ(s.sessionNumber, 1);
  EXPECT_EQ(s.mode, 2);  // still open, its totals kept
  EXPECT_EQ(s.cash.sessionTotals[0], 300);
  EXPECT_EQ(s.fm.sessions.size(), 1u);
  // A wrong password is still told as such.
  EXPECT_EQ(dev.Execute(B({0x41}) + Le(99, 4)), B({0x41, 0x4F}));
}

TEST(FiscalMemory, SixteenFiscalisationsAtMost) {
  EmulatorDevice dev;
  for (int i = 1; i <= 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dev.Execute(Fiscalize(0, 1, 1)).substr(0, 4), B({0x65, 0, i, 16 - i}));
  }
  EXPECT_EQ(dev.Execute(Fiscalize(0, 1, 1)), B({0x65, 0x1A}));
  EXPECT_EQ(dev.State().fm.fiscalizations.size(), 16u);
  // In an open session the device does not fiscalise.
  dev.Execute(B({0x61}));
  dev.WithState([](DeviceState& s) { s.mode = 2; });
  EXPECT_EQ(dev.Execute(Fiscalize(0, 1, 1)), B({0x65, 0x73}));
}

TEST(FiscalMemory, ServiceCommands) {
  EmulatorDevice dev;
  CloseSession(dev, 10, 100, 0);
  EXPECT_EQ(dev.Execute(Fiscalize(555, 1, 2)).substr(0, 2), B({0x65, 0}));
  // Serial number, summary reset, an interrupted report: no data back.
  EXPECT_EQ(dev.Execute(Cmd(0x60, Le(87654321, 4))), B({0x60, 0}));
  EXPECT_EQ(dev.State().serialNumber, 87654321u);
  dev.WithState([](DeviceState& s) {
    s.cash.cash = 5000;
    s.cashRegisters[241] = 5000;
  });
  EXPECT_EQ(dev.Execute(Cmd(0x27)), B({0x27, 0}));
  EXPECT_EQ(dev.State().cash.cash, 0);
  EXPECT_TRUE(dev.State().cashRegisters.empty());
  dev.WithState([](DeviceState& s) { s.mode = 2; });
  EXPECT_EQ(dev.Execute(Cmd(0x27)), B({0x27, 0x73}));
  EXPECT_EQ(dev.Execute(Cmd(0x68)), B({0x68, 0}));
  EXPECT_EQ(dev.State().fm.interruptedReports, 1);
  // Initialisation: one byte, no password; refused while a session is open.
  EXPECT_EQ(dev.Execute(B({0x61})), B({0x61, 0x73}));
  dev.WithState([](DeviceState& s) { s.mode = 4; });
  EXPECT_EQ(dev.Execute(B({0x61})), B({0x61, 0}));
  const DeviceState s = dev.State();
  EXPECT_TRUE(s.fm.sessions.empty());
  EXPECT_TRUE(s.fm.fiscalizations.empty());
  EXPECT_EQ(s.freeRegistrations, 16);
  // The old tax inspector's password is gone with the registrations.
  EXPECT_EQ(dev.Execute(B({0x63}) + Le(555, 4)), B({0x63, 0x4F}));
}

}  // namespace
