// Registration, sessions with the automatic switch to FFD 1.2, and the slip
// line intervals, against the emulator over a pty in frame protocols 1 and 2.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "emulator/tests/EmulatorTestSupport.h"
#include "engine/tests/EngineSeamsSetUp.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "platform/registry/Registry.h"

namespace {

using enginetest::Ansi;
using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::kPw;
using velkor::emu::Le;
using velkor::emu::Z;
using F = DeviceState::TableField;

// Date, time, INN, registration number, tax system and work mode: the head
// of every registration result.
std::string ResultHead() {
  // The head is 39 bytes: 5 of date and time, 12 of INN, 20 of registration number, then tax
  // system 1 and work mode 2. The size checks of the forms built on it (48 and 64) rest on these
  // widths.
  std::string inn = Ansi("7701234567");
  // The INN field is 12 wide, so a ten-digit number carries two trailing blanks; whether they are
  // kept or trimmed is part of what the result tests check.
  inn.resize(12, ' ');
  return B({26, 12, 15, 10, 30}) + inn + Ansi("0000000001012345    ") + B({1, 2});
}

// Scripts the emulator's FN per command: a handler set for a code replaces that command's answer,
// while commands without one get the emulator's own. Tests then check both the frames sent and the
// properties decoded. The engine log goes to a file in a temporary directory made for the fixture.
class FNSessions : public enginetest::TProtocolTest {
 protected:
  FNSessions() : logPath(velkor::testing::MakeTempDir("log") + "/engine.log") {
    Logger()->SetFileName(logPath);
    Logger()->SetEnabled(true);
  }
  // Converts from the log file's code page so that the text can be searched with ordinary
  // literals.
  std::string Log() { return AnsiToUnicode(enginetest::ReadFile(logPath), LogFileCodePage()); }

  // An FN command answered with these data bytes.
  void Reply(uint16_t Code, std::string Data) {
    // Data is captured by value because the handler runs later, when a command arrives, long after
    // Reply has returned. The command's own fields are ignored: whatever is asked under this code
    // gets the same bytes with result 0.
    emu.Device().SetHandler(Code, [Data](const std::string& c, DeviceState&) {
      return EmulatorDevice::Answer(c, 0, Data);
    });
  }
  void AnswerTheReports() {
    // Document number, then fiscal sign. The reports number their documents 11, 12 and 13, so a
    // test can tell from DocumentNumber which answer was decoded. This sign has its top bit set
    // and so comes out negative in an int32_t.
    Reply(0xFF06, Le(11, 4) + Le(0xA1B2C3D4, 4));
    Reply(0xFF34, Le(12, 4) + Le(0x01020304, 4));
    Reply(0xFF38, Le(13, 4) + Le(5, 4) + Le(2, 4) + B({26, 12, 1}));
  }
  // FF39h: messages left until the given number of polls has been answered.
  void MessagesFor(int Polls) {
    // Each call starts the count again, so tests can compare polls with the number of FF39h
    // commands since the last MessagesFor.
    polls = 0;
    emu.Device().SetHandler(0xFF39, [this, Polls](const std::string& c, DeviceState&) {
      const int n = polls++;
      // A negative Polls never runs out. MessagesFor(2) answers 3 messages at n = 0 and n = 1 and
      // none from n = 2 on; MessagesFor(0) answers none from the first poll.
      const int count = Polls < 0 || n < Polls ? 3 : 0;
      // The count takes two bytes and the document number, 9 here, the four after it; the query
      // test looks for that 9 in DocumentNumber.
      return EmulatorDevice::Answer(c, 0, B({1, 0}) + Le(count, 2) + Le(9, 4) + Z(5));
    });
  }

  std::vector<std::string> Paper() { return emu.Device().State().cash.paper; }

  std::string logPath;
  // Raised inside the emulator's handler and read by the test body, hence atomic.
  std::atomic<int> polls{0};
};

// Covers how the fields are fitted to their fixed widths, which INNs are refused before anything
// is sent, and the two old calls that do nothing.
TEST_P(FNSessions, RegistrationFieldsAndTheRefusedTaxpayerNumbers) {
  Connect();
  AnswerTheReports();
  P.INN = "7701234567";
  P.KKTRegistrationNumber = "0000000001012345678901234";  // 25 characters
  // Only the low byte is sent: 0x101 goes out as 1.
  P.TaxType = 0x101;
  P.WorkMode = 2;
  ASSERT_EQ(P.FNBuildRegistrationReport(), 0) << P.ResultCodeDescription;
  ASSERT_EQ(Sent(0xFF).size(), 1u);
  // The ten-digit INN is padded to 12 with blanks and the 25-character registration number is cut
  // to its first 20.
  EXPECT_EQ(enginetest::Hex(Sent(0xFF)[0]), enginetest::Hex(B({0xFF, 0x06}) + kPw + "7701234567  " +
                                                            "00000000010123456789" + B({1, 2})));
  EXPECT_EQ(P.DocumentNumber, 11);
  EXPECT_EQ(P.FiscalSign, static_cast<int32_t>(0xA1B2C3D4));

  // Sent() looks at what was received since the last clear; without this the size check below
  // would also count the first report.
  emu.Device().ClearReceived();
  P.INN = "770123456789";
  P.KKTRegistrationNumber = "12345";
  // The reason is the one extra byte of the re-registration frame. Tax system and work mode are
  // still those set for the first report, which gives the tail 1, 2, 4.
  P.RegistrationReasonCode = 4;
  ASSERT_EQ(P.FNBuildReregistrationReport(), 0) << P.ResultCodeDescription;
  ASSERT_EQ(Sent(0xFF).size(), 1u);
  EXPECT_EQ(enginetest::Hex(Sent(0xFF)[0]),
            enginetest::Hex(B({0xFF, 0x34}) + kPw + "770123456789" + "12345" +
                            std::string(15, ' ') + B({1, 2, 4})));
  EXPECT_EQ(P.DocumentNumber, 12);

  // 13 and 14 digits are within the numeric range but would be cut to 12; a
  // sign or a blank would go out as part of the number.
  std::vector<TRefusal> refusals;
  // 100000000000000 is the smallest 15-digit number, "77O1" hides a letter O among the digits, and
  // an empty INN is refused too.
  for (const char* inn : {"7701234567890", "77012345678901", "100000000000000", "-1", "77O1",
                          "+7701234567", "-0", " 7701234567", ""}) {
    // Both reports must refuse each INN, which makes 18 refusals out of 9 values.
    for (bool re : {false, true}) {
      // The lambdas run only inside ExpectRefusals, after the loops have ended, so inn and re are
      // captured by value.
      refusals.push_back({inn, [inn](TFiscalPrinter& p) { p.INN = inn; },
                          [re](TFiscalPrinter& p) {
                            return re ? p.FNBuildReregistrationReport()
                                      : p.FNBuildRegistrationReport();
                          },
                          "INN"});
    }
  }
  ExpectRefusals(refusals);

  // The classic registration commands are gone: nothing sent, nothing changed.
  emu.Device().ClearReceived();
  // A marker no success would leave: finding 123 afterwards shows the calls return 0 without
  // touching ResultCode.
  P.ResultCode = 123;
  EXPECT_EQ(P.FNBeginFiscalization(), 0);
  EXPECT_EQ(P.FNFiscalization(), 0);
  EXPECT_EQ(P.ResultCode, 123);
  EXPECT_TRUE(emu.Device().Received().empty());
}

// The answer's length alone selects its form, so the table pairs accepted lengths with lengths one
// byte off. Both commands share the short and long forms; FF4Ch also has a 47-byte one.
TEST_P(FNSessions, RegistrationResultForms) {
  Connect();
  std::string innOFD = "7704211201";
  innOFD.resize(12, ' ');
  // Short form: reason, number, sign; long form: extended mode, OFD, reasons.
  const std::string shortForm = ResultHead() + B({3}) + Le(21, 4) + Le(31, 4);
  // 39 bytes of head, 1 of extended mode, 12 of OFD INN and three 4-byte numbers (reasons,
  // document, sign) make 64.
  const std::string longForm =
      ResultHead() + B({0x20}) + innOFD + Le(0x0400, 4) + Le(22, 4) + Le(32, 4);
  ASSERT_EQ(shortForm.size(), 48u);
  ASSERT_EQ(longForm.size(), 64u);
  // The columns after data are what the properties must hold after the call. Where they repeat the
  // seeds set in the loop (99, 7, "old"), the call must have left the property alone.
  struct Case {
    const char* name;
    uint16_t code;
    std::string data;
    int32_t result, document, sign, reason, workModeEx, reasonEx;
    const char* innOFD;
  };
  // A refused length gives -7 and changes none of the seeded properties. The 47-byte form has no
  // reason byte, so 99 survives there, yet the extended fields and INNOFD are still reset. The
  // long form does the opposite: it clears the plain reason to 0.
  const Case cases[] = {
      {"FF09 48", 0xFF09, shortForm, 0, 21, 31, 3, 0, 0, ""},
      {"FF09 49", 0xFF09, shortForm + B({0}), -7, 0, 0, 99, 7, 7, "old"},
      {"FF09 63", 0xFF09, longForm.substr(0, 63), -7, 0, 0, 99, 7, 7, "old"},
      {"FF09 64", 0xFF09, longForm, 0, 22, 32, 0, 0x20, 0x0400, "7704211201"},
      {"FF4C 47", 0xFF4C, ResultHead() + Le(23, 4) + Le(33, 4), 0, 23, 33, 99, 0, 0, ""},
      {"FF4C 48", 0xFF4C, shortForm, 0, 21, 31, 3, 0, 0, ""},
      {"FF4C 64", 0xFF4C, longForm, 0, 22, 32, 0, 0x20, 0x0400, "7704211201"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply(c.code, c.data);
    // Seeds that differ from the decoded values, set anew for each case so that nothing from the
    // previous answer can pass for this one's.
    P.DocumentNumber = P.FiscalSign = 0;
    P.RegistrationReasonCode = 99;
    P.WorkModeEx = P.RegistrationReasonCodeEx = 7;
    P.INNOFD = "old";
    P.INN.clear();
    // Goes out as the last byte of FF4Ch, which asks for a registration by number; FF09h carries
    // only the password.
    P.RegistrationNumber = 2;
    emu.Device().ClearReceived();
    const int32_t r =
        c.code == 0xFF09 ? P.FNGetFiscalizationResult() : P.FNGetFiscalizationResultByNumber();
    EXPECT_EQ(r, c.result) << P.ResultCodeDescription;
    ASSERT_EQ(Sent(0xFF).size(), 1u);
    const std::string frame = B({0xFF, static_cast<int>(c.code & 0xFF)}) + kPw;
    EXPECT_EQ(enginetest::Hex(Sent(0xFF)[0]),
              enginetest::Hex(c.code == 0xFF09 ? frame : frame + B({2})));
    EXPECT_EQ(P.DocumentNumber, c.document);
    EXPECT_EQ(P.FiscalSign, c.sign);
    EXPECT_EQ(P.RegistrationReasonCode, c.reason);
    EXPECT_EQ(P.WorkModeEx, c.workModeEx);
    EXPECT_EQ(P.RegistrationReasonCodeEx, c.reasonEx);
    EXPECT_EQ(P.INNOFD, c.innOFD);
    if (c.result == 0) {
      // FF4Ch's short forms keep the number's blanks.
      EXPECT_EQ(P.INN, c.code == 0xFF4C && c.data.size() < 49 ? "7701234567  " : "7701234567");
      EXPECT_EQ(P.KKTRegistrationNumber, "0000000001012345    ");
      EXPECT_EQ(P.TaxType, 1);
      EXPECT_EQ(P.WorkMode, 2);
    }
  }
  // The plain send decodes the same answer.
  Reply(0xFF09, shortForm);
  // Cleared so that the 21 below can only come from this call and not from the last table case.
  P.DocumentNumber = 0;
  EXPECT_EQ(P.FNGetFiscalizationResult2(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.DocumentNumber, 21);
  EXPECT_NE(Log().find("FNGetFiscalizationResult2"), std::string::npos);
}

// ReadFiscalizationParams takes the registration number from FF03h, asks FF0Eh for all tags of
// that registration, then repeats FF3Bh and joins the blocks until one comes empty or with code 8.
TEST_P(FNSessions, FiscalizationParamsGiveEachBlockOnce) {
  Connect();
  // Validity: date, 5 registrations left, 2 made.
  Reply(0xFF03, B({30, 12, 1, 5, 2}));
  Reply(0xFF0E, B({0x11, 0x04, 0x10, 0x00}));
  // A block is a two-byte tag and a two-byte length, low byte first, then the value: length 2 for
  // "AB", length 1 for "C".
  const std::string first = B({0x11, 0x04, 0x02, 0x00}) + "AB";
  const std::string second = B({0x12, 0x04, 0x01, 0x00}) + "C";
  // Both endings must count as the normal end of the data: success with no bytes, and error 8.
  for (uint8_t end : {0, 8}) {
    SCOPED_TRACE(end);
    // Shared because the handler may be copied when it is stored; every copy must advance the same
    // counter. It is captured by value so that it outlives this pass of the loop, while first and
    // second belong to the test body and can be captured by reference.
    auto block = std::make_shared<int>(0);
    emu.Device().SetHandler(0xFF3B, [&, block, end](const std::string& c, DeviceState&) {
      switch ((*block)++) {
        case 0:
          return EmulatorDevice::Answer(c, 0, first);
        case 1:
          return EmulatorDevice::Answer(c, 0, second);
        default:
          return EmulatorDevice::Answer(c, end);
      }
    });
    emu.Device().ClearReceived();
    P.TagNumber = 0;
    std::string tlv;
    ASSERT_NO_THROW(tlv = P.ReadFiscalizationParams());
    EXPECT_EQ(enginetest::Hex(tlv), enginetest::Hex(first + second));
    EXPECT_EQ(P.RegistrationNumber, 2);
    EXPECT_EQ(P.FreeRegistration, 5);
    EXPECT_EQ(P.TagNumber, 65535);
    const auto fn = Sent(0xFF);
    // FF03h, FF0Eh and three FF3Bh: two blocks and the ending. A sixth frame would mean reading on
    // past the end.
    ASSERT_EQ(fn.size(), 5u);
    EXPECT_EQ(enginetest::Hex(fn[0]), enginetest::Hex(B({0xFF, 0x03}) + kPw));
    // The 2 is the registrations made, taken from the FF03h answer, and FF FF is tag 65535, which
    // the method puts in TagNumber itself in place of the 0 set above.
    EXPECT_EQ(enginetest::Hex(fn[1]), enginetest::Hex(B({0xFF, 0x0E}) + kPw + B({2, 0xFF, 0xFF})));
  }
  // A failing step raises; nothing is read after it.
  Reply(0xFF03, "");
  // An empty FF03h answer is too short to decode, which gives -7. Since the method returns the
  // data as a string, the failure comes as an exception, with the code still in ResultCode.
  emu.Device().ClearReceived();
  EXPECT_THROW(P.ReadFiscalizationParams(), EDriverError);
  EXPECT_EQ(P.ResultCode, -7);
  EXPECT_EQ(Sent(0xFF).size(), 1u);
}

// Each call must send exactly one frame. The answers differ per command, so the properties checked
// after the loop also show which answers were decoded.
TEST_P(FNSessions, SessionReportAndQueryFrames) {
  Connect();
  AnswerTheReports();
  Reply(0xFF40, B({1}) + Le(7, 2) + Le(12, 2));
  Reply(0xFF63, Le(1000, 4) + Le(30, 4) + B({55}));
  Reply(0xFF3E, Le(14, 4) + Le(44, 4));
  for (uint16_t code : {0xFF05, 0xFF41, 0xFF42, 0xFF37, 0xFF3D, 0xFF62}) Reply(code, "");
  MessagesFor(-1);
  // Sent as its low byte, the 2 in the first case's fields.
  P.ReportTypeInt = 0x102;
  // In fields the first byte is the command's second code byte and the rest is what follows the
  // password: {0x05, 2} becomes FF 05, password, 02.
  struct Case {
    const char* name;
    std::function<int32_t(TFiscalPrinter&)> call;
    std::string fields;
  };
  // The order matters for the checks below: FF38h sets DocumentNumber to 13, FF3Eh to 14, and
  // FF39h, coming after both, leaves the 9 that is expected.
  const Case cases[] = {
      {"FNBeginRegistrationReport", &TFiscalPrinter::FNBeginRegistrationReport, B({0x05, 2})},
      {"FNBeginOpenSession", &TFiscalPrinter::FNBeginOpenSession, B({0x41})},
      {"FNBeginCloseSession", &TFiscalPrinter::FNBeginCloseSession, B({0x42})},
      {"FNGetCurrentSessionParams", &TFiscalPrinter::FNGetCurrentSessionParams, B({0x40})},
      {"FNBeginCalculationStateReport", &TFiscalPrinter::FNBeginCalculationStateReport, B({0x37})},
      {"FNBuildCalculationStateReport", &TFiscalPrinter::FNBuildCalculationStateReport, B({0x38})},
      {"FNBeginCloseFiscalMode", &TFiscalPrinter::FNBeginCloseFiscalMode, B({0x3D})},
      {"FNCloseFiscalMode", &TFiscalPrinter::FNCloseFiscalMode, B({0x3E})},
      {"FNGetInfoExchangeStatus", &TFiscalPrinter::FNGetInfoExchangeStatus, B({0x39})},
      {"FNCountersSync", &TFiscalPrinter::FNCountersSync, B({0x62})},
      {"FNGetFreeMemoryResource", &TFiscalPrinter::FNGetFreeMemoryResource, B({0x63})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emu.Device().ClearReceived();
    EXPECT_EQ(c.call(P), 0) << P.ResultCodeDescription;
    ASSERT_EQ(Sent(0xFF).size(), 1u);
    EXPECT_EQ(enginetest::Hex(Sent(0xFF)[0]),
              enginetest::Hex(B({0xFF}) + c.fields.substr(0, 1) + kPw + c.fields.substr(1)));
  }
  EXPECT_EQ(P.FN5YearResource, 1000);
  EXPECT_EQ(P.FN30DayResource, 30);
  EXPECT_EQ(P.FNMarkingFillPercentage, 55);
  EXPECT_EQ(P.MessageCount, 3);
  EXPECT_EQ(P.DocumentNumber, 9);
  EXPECT_EQ(P.FNSessionState, 1);
  EXPECT_EQ(P.SessionNumber, 7);
  EXPECT_EQ(P.ReceiptNumber, 12);
  // An FN without the marking-code memory answers 8 bytes.
  Reply(0xFF63, Le(1000, 4) + Le(30, 4));
  EXPECT_EQ(P.FNGetFreeMemoryResource(), 0);
  // The 55 from the longer answer must not linger: -1 stands for a percentage the FN did not give.
  EXPECT_EQ(P.FNMarkingFillPercentage, -1);
  // Closing the session is the daily report.
  emu.Device().WithState([](DeviceState& s) { s.mode = 2; });
  // The command counted below is plain 41h, not the FF41h sent in the table above.
  emu.Device().ClearReceived();
  EXPECT_EQ(P.FNCloseSession(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Sent(0x41).size(), 1u);
}

// A daily shift passes 255 in eight and a half months: the shift and the
// receipt counts are read whole from the FN's own answer.
TEST_P(FNSessions, SessionParamsPastOneByte) {
  // Both numbers would show a cut to one byte: 300 would read as 44 and 260 as 4. With the session
  // open the FN reports 300, one more than the state's 299.
  Connect([](DeviceState& s) {
    s.fn.sessionOpen = true;
    s.sessionNumber = 299;
    s.cash.receiptCount = 260;
  });
  ASSERT_EQ(P.FNGetCurrentSessionParams(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.FNSessionState, 1);
  EXPECT_EQ(P.SessionNumber, 300);
  EXPECT_EQ(P.ReceiptNumber, 260);
}

// An FN's documents pass 65535 in a few years of a busy shop: the first one
// waiting for the OFD is read in all four bytes of FF39h's answer.
TEST_P(FNSessions, TheFirstUnsentDocumentPastTwoBytes) {
  // With a backlog of one, the last document is also the first unsent one. Two bytes alone would
  // give 0x0304, that is 772.
  Connect([](DeviceState& s) {
    velkor::emu::SetFNLastDocumentNumber(s, 0x01020304);
    velkor::emu::SetFNBacklog(s, 1);
  });
  ASSERT_EQ(P.FNGetInfoExchangeStatus(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.MessageCount, 1);
  EXPECT_EQ(P.DocumentNumber, 0x01020304);
}

// The FN's messages, the tables and the marking-code server of a device
// whose firmware knows FFD 1.2 while it still uses 1.05.
class FFD12Switch : public FNSessions {
 protected:
  void SetUp() override {
    {
      // Maps the OFD's INN to the marking server's host and port. The inner block closes the key
      // before the device is connected.
      TRegistry reg(HKEY_LOCAL_MACHINE);
      ASSERT_TRUE(reg.OpenKey(kKMServersKey, true));
      reg.WriteString("7704211201", "km.ofd.example:8443");
    }
    Connect([](DeviceState& s) {
      s.tableValues[{17, 1, 17}] = B({3});
      s.fields[{18, 3}] = F{"Регистрационный номер ККТ", true, 20, 0, 0};
      s.SetTableText(18, 1, 3, "0000000001036455");
      s.tableValues[{18, 1, 5}] = B({1});
      s.tableValues[{18, 1, 6}] = B({2});
      s.fields[{18, 12}] = F{"ИНН ОФД", true, 12, 0, 0};
      // The two trailing blanks must be trimmed before the lookup, as the registry value is named
      // by the bare ten digits.
      s.SetTableText(18, 1, 12, "7704211201  ");
      s.tableValues[{18, 1, 21}] = B({0x01});
      s.fields[{18, 22}] = F{"Поле 22", false, 4, 0, 0xFFFFFFFF};
      s.cash.tables[19] = {"Сервер ОФД", 1};
      s.fields[{19, 5}] = F{"Сервер КМ", true, 64, 0, 0};
      s.fields[{19, 6}] = F{"Порт КМ", false, 2, 0, 65535};
    });
    AnswerTheReports();
    P.TimeZoneAutoSetup = 0;
    P.WaitForPrintingDelay = 0;
    // Differs from the password 30 the re-registration uses, so the tests can see that the
    // operator's own is put back.
    P.FPassword = 1;
  }

  // The commands that do the switch's work, in order; status polls and
  // structure reads left out.
  std::vector<std::string> Steps() {
    std::vector<std::string> out;
    for (const auto& c : emu.Device().Received()) {
      const uint16_t code = EmulatorDevice::CodeOf(c);
      // Cuts at the first zero byte, then drops trailing blanks. For an all-blank text
      // find_last_not_of gives npos, npos + 1 wraps to 0 and the whole string is erased.
      auto text = [](const std::string& bytes) {
        std::string s = bytes.substr(0, bytes.find('\0'));
        s.erase(s.find_last_not_of(' ') + 1);
        return AnsiToUnicode(s, CP_ACP);
      };
      // In table commands byte 5 is the table, bytes 6 and 7 the row with the low byte first, and
      // byte 8 the field; bytes 1 to 4 hold the password.
      auto cell = [&] {
        return fmt::format("{}.{}.{}", static_cast<uint8_t>(c[5]),
                           static_cast<uint8_t>(c[6]) | static_cast<uint8_t>(c[7]) << 8,
                           static_cast<uint8_t>(c[8]));
      };
      // FN commands have two-byte codes and are listed by code alone, except FF34h, whose password
      // matters to the tests.
      if (code > 0xFF && code != 0xFF34) {
        out.push_back(fmt::format("{:04X}", code));
      } else if (code == 0xFF34 || code == 0xE0) {
        // The password follows the code, so its low byte is at index 2 after a two-byte code and
        // at 1 after a one-byte one.
        out.push_back(
            fmt::format("{:X} pw={}", code, static_cast<uint8_t>(c[code > 0xFF ? 2 : 1])));
      } else if (code == 0x1F && static_cast<uint8_t>(c[5]) != 8) {
        out.push_back("R " + cell());
      } else if (code == 0x1E) {
        const std::string value = c.substr(9);
        uint64_t v = 0;
        // Low byte first: the port's FB 20 gives 251 + 32 * 256 = 8443. Values longer than 4 bytes
        // are shown as text instead, which works because the numeric cells written here are at
        // most 4 bytes wide.
        for (size_t i = 0; i < value.size() && i < 8; ++i)
          v |= static_cast<uint64_t>(static_cast<uint8_t>(value[i])) << (8 * i);
        out.push_back("W " + cell() + "=" + (value.size() > 4 ? text(value) : std::to_string(v)));
      } else if (code == 0x29) {
        out.push_back(fmt::format("feed {}", static_cast<uint8_t>(c[6])));
      } else if (code == 0x2F) {
        out.push_back("print " + text(c.substr(7)));
      } else if (code == 0x53) {
        out.push_back("finish");
      }
    }
    return out;
  }

  std::string FFDVersion() { return emu.Device().State().tableValues[{17, 1, 17}]; }

  // Looks for Lines as a subsequence: other paper lines may stand between them, but the order must
  // hold, and one paper line matches at most one entry.
  bool OnPaperInOrder(const std::vector<std::string>& Lines) {
    const auto paper = Paper();
    size_t at = 0;
    for (const auto& line : paper)
      if (at < Lines.size() && line == Lines[at]) ++at;
    return at == Lines.size();
  }
};

// Follows one complete switch command by command, then shows that the next OpenSession finds the
// new version and goes straight to opening.
TEST_P(FFD12Switch, OpenSessionSwitchesOnceThenOpensWithTheOperatorsPassword) {
  // Off by default: no version read, nothing sent.
  EXPECT_FALSE(P.NeedToChangeToFFD12());
  // The switch is guarded by FWUpdateFFDParams; while it is off, the question is answered without
  // asking the device.
  EXPECT_TRUE(emu.Device().Received().empty());

  P.FWUpdateFFDParams = 3;  // on, and the marking mode bit of field 21
  // Two polls find messages and the third finds none, which ends the first wait. The fourth FF39h
  // in the list comes after FF38h, since that report must have been sent as well.
  MessagesFor(2);
  P.INN = "keep";
  ASSERT_EQ(P.OpenSession(), 0) << P.ResultCodeDescription;
  // Messages are drained before anything is written, and the version goes to 17.1.17 before FF34h.
  // Field 21 goes from 1 to 17, its old bit kept and 16 added. FF34h runs under password 30, while
  // E0h opens the session under the operator's 1.
  const std::vector<std::string> expected = {
      "R 17.1.17",
      "feed 2",
      "print ПРОИЗВОДИТСЯ ПЕРЕРЕГИСТРАЦИЯ ККТ НА ФФД 1.2",
      "print НЕ ОТКЛЮЧАЙТЕ ПИТАНИЕ КАССЫ И КОМПЬЮТЕРА",
      "print ДОЖДИТЕСЬ ПЕЧАТИ СООБЩЕНИЯ",
      "print О ЗАВЕРШЕНИИ ПЕРЕРЕГИСТРАЦИИ",
      "feed 14",
      "R 18.1.21",
      "FF39",
      "FF39",
      "FF39",
      "FF38",
      "FF39",
      "W 17.1.17=4",
      "W 18.1.21=17",
      "W 18.1.22=2097216",
      "R 18.1.2",
      "R 18.1.3",
      "R 18.1.5",
      "R 18.1.6",
      "FF34 pw=30",
      "R 18.1.12",
      "W 19.1.5=km.ofd.example",
      "W 19.1.6=8443",
      "feed 2",
      "print ПРОИЗВЕДЕНА АВТОМАТИЧЕСКАЯ ПЕРЕРЕГИСТРАЦИЯ",
      "print НА ФФД 1.2",
      "feed 12",
      "finish",
      "E0 pw=1",
  };
  EXPECT_EQ(Steps(), expected);
  // The re-registration carries the table's values, trimmed.
  const auto fn = Sent(0xFF);
  std::string reregistration;
  for (const auto& c : fn)
    if (c[1] == 0x34) reregistration = c;
  // INN, registration number, tax system and work mode come from cells 18.1.2, 18.1.3, 18.1.5 and
  // 18.1.6, padded again to the frame's widths; the reason 4 is set by the switch.
  EXPECT_EQ(enginetest::Hex(reregistration),
            enginetest::Hex(B({0xFF, 0x34}) + kPw + "7701234560  " + "0000000001036455    " +
                            B({1, 2, 4})));
  // The caller's "keep" is lost: the switch works through the public properties and does not
  // restore INN, unlike FPassword.
  EXPECT_EQ(P.INN, "7701234560");
  EXPECT_EQ(P.RegistrationReasonCode, 4);
  EXPECT_EQ(P.FPassword, 1);
  EXPECT_TRUE(OnPaperInOrder(
      {"ПРОИЗВОДИТСЯ ПЕРЕРЕГИСТРАЦИЯ ККТ НА ФФД 1.2", "О ЗАВЕРШЕНИИ ПЕРЕРЕГИСТРАЦИИ",
       "ПРОИЗВЕДЕНА АВТОМАТИЧЕСКАЯ ПЕРЕРЕГИСТРАЦИЯ", "НА ФФД 1.2", "КОНЕЦ ДОКУМЕНТА"}));
  const std::string log = Log();
  EXPECT_NE(log.find("INN OFD: 7704211201"), std::string::npos);
  EXPECT_NE(log.find("ServerKM: km.ofd.example"), std::string::npos);

  // The device now uses FFD 1.2: the next session opens without a switch.
  emu.Device().WithState([](DeviceState& s) { s.mode = 4; });
  // Clears the log of commands so that Steps() lists the second opening alone.
  emu.Device().ClearReceived();
  ASSERT_EQ(P.OpenSession(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Steps(), (std::vector<std::string>{"R 17.1.17", "E0 pw=1"}));
}

TEST_P(FFD12Switch, UnsentMessagesStopTheSwitchBeforeTheSession) {
  P.FWUpdateFFDParams = 1;
  // A zero interval allows a single poll, so the test ends at once although the messages never run
  // out.
  P.FWUpdateFFDWaitInterval = 0;
  MessagesFor(-1);
  EXPECT_EQ(P.OpenSession(), -8);
  EXPECT_EQ(P.ResultCodeDescription,
            "Перерегистрация на ФФД 1.2 не может быть произведена. Есть неотправленные в ОФД "
            "документы");
  EXPECT_EQ(P.FPassword, 1);
  // A switch that cannot be made also stops the opening: OpenSession returns -8 and never reaches
  // E0h.
  EXPECT_TRUE(Sent(0xE0).empty());
  // One look at the messages, then the notice; the device is left as it was.
  EXPECT_EQ(polls, 1);
  EXPECT_TRUE(Sent(0x1E).empty());
  EXPECT_TRUE(OnPaperInOrder({"ВНИМАНИЕ!", "НЕВОЗМОЖНО ПРОИЗВЕСТИ ПЕРЕРЕГИСТРАЦИЮ НА ФФД 1.2",
                              "ИЗ-ЗА ОТСУТСТВИЯ СВЯЗИ С ОФД", "", "ВОССТАНОВИТЕ СВЯЗЬ",
                              "СЛЕДУЮЩАЯ ПОПЫТКА ПЕРЕРЕГИСТРАЦИИ",
                              "БУДЕТ ПРОИЗВЕДЕНА ПРИ ОТКРЫТИИ СМЕНЫ", "КОНЕЦ ДОКУМЕНТА"}));
  EXPECT_EQ(FFDVersion(), B({3}));
}

TEST_P(FFD12Switch, AFailedReregistrationKeepsWhatWasWritten) {
  P.FWUpdateFFDParams = 1;
  MessagesFor(0);
  // Replaces the successful FF34h answer set in SetUp; the FN's code 2 then comes back as
  // OpenSession's own result.
  emu.Device().SetHandler(
      0xFF34, [](const std::string& c, DeviceState&) { return EmulatorDevice::Answer(c, 0x02); });
  EXPECT_EQ(P.OpenSession(), 2);
  EXPECT_TRUE(Sent(0xE0).empty());
  EXPECT_EQ(P.FPassword, 1);
  // The version was written before the report failed, so the switch is not
  // tried again and the session opens.
  EXPECT_EQ(FFDVersion(), B({4}));
  emu.Device().ClearReceived();
  ASSERT_EQ(P.OpenSession(), 0) << P.ResultCodeDescription;
  // With 4 already in 17.1.17, the second call sends no FN command at all, neither a message poll
  // nor another report.
  EXPECT_TRUE(Sent(0xFF).empty());
  EXPECT_EQ(Sent(0xE0).size(), 1u);
}

// Values 1 and 2 select the frame protocol, so each test runs once over either.
INSTANTIATE_TEST_SUITE_P(Protocols, FNSessions, ::testing::Values(1, 2));
INSTANTIATE_TEST_SUITE_P(Protocols, FFD12Switch, ::testing::Values(1, 2));

// Needs no device: the intervals are kept in the TFiscalPrinter object. Valid numbers run from 1
// to 199 and valid values from 0 to 255.
TEST(SlipIntervals, CheckedEntriesOfTheTable) {
  TFiscalPrinter p;
  p.Set_SlipStringInterval(300);  // every entry, low byte
  for (int32_t n = 1; n <= 199; ++n) {
    p.IntervalNumber = n;
    // An impossible value, so a GetInterval that returned 0 without writing would be noticed. 300
    // & 0xFF is 44.
    p.IntervalValue = -1;
    ASSERT_EQ(p.GetInterval(), 0);
    ASSERT_EQ(p.IntervalValue, 44) << n;
  }
  // Both upper bounds at once: the last entry and the largest value are accepted.
  p.IntervalNumber = 199;
  p.IntervalValue = 255;
  ASSERT_EQ(p.SetInterval(), 0);
  EXPECT_EQ(p.ResultCodeDescription, "Ошибок нет");
  // Overwrites the 255 so that it must be read back from the table.
  p.IntervalValue = 0;
  ASSERT_EQ(p.GetInterval(), 0);
  EXPECT_EQ(p.IntervalValue, 255);

  // A copy of the whole table, to show that a refused SetInterval changes no entry, not even a
  // neighbouring one.
  const auto before = p.Intervals;
  struct Case {
    int32_t number, value;
    const char* property;
  };
  // Each case is one step outside a single bound with the other property valid, so the message
  // must name the property at fault.
  for (const Case& c : {Case{0, 5, "IntervalNumber"}, Case{200, 5, "IntervalNumber"},
                        Case{1, 256, "IntervalValue"}, Case{1, -1, "IntervalValue"}}) {
    SCOPED_TRACE(fmt::format("{} {}", c.number, c.value));
    p.IntervalNumber = c.number;
    p.IntervalValue = c.value;
    EXPECT_EQ(p.SetInterval(), -9);
    EXPECT_EQ(p.ResultCode, -9);
    EXPECT_EQ(p.ResultCodeDescription,
              std::string("Неверное значение свойства ") + c.property + ".");
    EXPECT_EQ(p.Intervals, before);
  }
  p.IntervalNumber = 200;
  p.IntervalValue = 7;
  // Reading checks the number as well, and a refusal leaves IntervalValue at 7.
  EXPECT_EQ(p.GetInterval(), -9);
  EXPECT_EQ(p.IntervalValue, 7);
}

}  // namespace
