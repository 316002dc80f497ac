// The interface-3.x device's checks and state against the emulator: the
// firmware readiness, the document left open, the clock, print suppression
// around one document, the reason-code lists, the registration data, the
// shift state and the shift opening.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "emulator/EmulatorDeviceSetup.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "onec/Devices1C3.h"
#include "onec/tests/Device1C3TestSupport.h"
#include "onec/tests/OnecTestSupport.h"

namespace {

using onectest::CountOf;
using velkor::emu::DeviceState;

// Puts the emulator into a chosen state, calls the device, and then reads back what the device
// left behind: table values, sent commands, log lines and the returned XML. State works on the
// emulator directly and adds no driver traffic of its own to the checks. Commands() hands over
// what was sent since it was last called, which is why tests often call it bare just before the
// step they measure.
class Devices1C3StateTest : public onectest::Device3Test {
 protected:
  // The print setting as the device holds it.
  uint8_t PrintSetting() {
    // The key is table, row and field: the same cell that PrintWrites watches for in the command
    // stream. One byte holds the whole setting, so the first character is enough.
    uint8_t v = 0;
    State([&v](DeviceState& s) { v = static_cast<uint8_t>(s.tableValues[{17, 1, 7}][0]); });
    return v;
  }

  // The attributes of the document's Parameters element (the root itself
  // when Nested is false), in order, as python's parser reads them.
  static std::vector<std::pair<std::string, std::string>> Attributes(const std::string& Text,
                                                                     bool Nested) {
    // The attributes arrive as a list of name and value pairs, not as a JSON object, which
    // nlohmann would sort by key. That keeps the document's order, so tests can ask which
    // attribute stands first or thirtieth.
    nlohmann::json node = nlohmann::json::parse(onectest::PythonTree(Text));
    // nlohmann's assignment takes its argument by value, so the child is copied before the tree
    // that holds it is replaced.
    if (Nested) node = node["children"][0];
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& a : node["attrib"]) out.emplace_back(a[0], a[1]);
    return out;
  }
  static std::string Value(const std::vector<std::pair<std::string, std::string>>& A,
                           const std::string& Name) {
    for (const auto& [name, value] : A)
      if (name == Name) return value;
    return "<none>";
  }

  // Counts the port locks in the whole engine log. The log keeps lines from earlier steps, so a
  // test takes the count before and after a call and compares the difference.
  int LockCount() {
    const std::string log = onectest::ReadText(EngineLogFile);
    int n = 0;
    // The leading space makes the match start at the beginning of a word, so a longer word that
    // ends in the same letters does not count.
    for (size_t at = log.find(" LockPort"); at != std::string::npos;
         at = log.find(" LockPort", at + 1))
      ++n;
    return n;
  }

  // The values written into the print setting, in order.
  std::vector<int> PrintWrites() {
    std::vector<int> out;
    // Byte 5 is the table, byte 8 the field and byte 9 the first byte of the value. The size check
    // comes first so that a shorter command is not read past its end.
    for (const auto& c : onectest::OfCode(Commands(), 0x1E))
      if (c.size() >= 10 && c[5] == 17 && c[8] == 7) out.push_back(static_cast<uint8_t>(c[9]));
    return out;
  }
};

// Code n stands for bit n of a 32-bit mask. Both directions are checked, because the parser
// accepts many spellings while the encoder produces one.
TEST(Devices1C3Codes, ReasonCodesAndFirmwareFamily) {
  // "1,3" gives 2 + 8 = 10, and a space separates as well as a comma. An empty item is skipped and
  // a repeated code sets its bit once, so "2,,2" is 4. A word that is no number counts as code 0.
  // Codes outside 0 to 31 are dropped: of "40,-1,7" just 7 remains, 128. Code 31 lands in the sign
  // bit, hence the cast.
  const struct {
    const char* Text;
    int32_t Bits;
  } parse[] = {{"1,3", 10},
               {"", 0},
               {"x", 1},
               {"3 1", 10},
               {"0,31", static_cast<int32_t>(0x80000001u)},
               {"2,,2", 4},
               {"40,-1,7", 128}};
  for (const auto& c : parse) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(TDevice1C3::ParseReasonCodes(c.Text), c.Bits);
  }
  // The encoder lists the set bits in ascending order with commas, and an empty mask gives an
  // empty text. The mask with bit 31 is negative as int32_t and must still end with code 31.
  const struct {
    int32_t Bits;
    const char* Text;
  } encode[] = {{10, "1,3"}, {0, ""}, {1, "0"}, {static_cast<int32_t>(0x80000001u), "0,31"}};
  for (const auto& c : encode) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(TDevice1C3::EncodeReasonCodes(c.Bits), c.Text);
    // The round trip starts from the mask, since texts such as "3 1" and "1,3" share one mask and
    // could not both come back unchanged.
    EXPECT_EQ(TDevice1C3::ParseReasonCodes(c.Text), c.Bits);
  }

  // Surrounding spaces are ignored, but the rest must match as a whole: "B.30" begins with "B.3"
  // and still does not belong to the family.
  const struct {
    const char* Version;
    bool ASPD;
  } family[] = {{"B.3", true},   {"  B.3 ", true}, {"D.2", true},
                {"B.30", false}, {"A.4", false},   {"", false}};
  for (const auto& c : family) {
    SCOPED_TRACE(c.Version);
    EXPECT_EQ(TDevice1C3::IsASPDMOdel(c.Version), c.ASPD);
  }
}

// This answer is made without a device: fixed numbers, an open shift (state 2) and dates derived
// from the current time.
TEST(Devices1C3Codes, OrangeDataOutputIsFixed) {
  const TOutputParametersRec r = TDevice1C3::ReadOutputParametersOD();
  EXPECT_EQ(r.ShiftNumber, 1);
  EXPECT_EQ(r.CheckNumber, 1);
  EXPECT_EQ(r.ShiftClosingCheckNumber, 1);
  EXPECT_EQ(r.ShiftState, 2);
  EXPECT_EQ(r.BacklogDocumentsCounter, 0);
  EXPECT_EQ(r.CashBalance, 0);
  // Dates are counted in days, so 1.0 / 24 allows one hour of difference.
  EXPECT_NEAR(r.DateTime, Now(), 1.0 / 24);
  EXPECT_EQ(r.BacklogDocumentFirstDateTime, r.DateTime);
  int y = 0, m = 0, d = 0, vy = 0, vm = 0, vd = 0;
  // The expected year and month are taken from the returned date, not from a second Now(), so a
  // month that turns during the test does not upset the comparison. The validity date is the first
  // day of the same month a year later: 15 March 2025 would give 1 March 2026.
  DecodeDate(r.DateTime, y, m, d);
  DecodeDate(r.FNValidityDate, vy, vm, vd);
  EXPECT_EQ(vy, y + 1);
  EXPECT_EQ(vm, m);
  EXPECT_EQ(vd, 1);
}

TEST_F(Devices1C3StateTest, ReadinessFollowsFieldTwentyFive) {
  TDevice1C3& dev = Connect();
  // The emulator's FN table has 25 fields, the last the time zone.
  EXPECT_TRUE(dev.IsReady_2025_09_01());
  // The table still has 25 fields here and just the name changes, so this refusal shows that the
  // presence of field 25 is not enough.
  State([](DeviceState& s) { s.fields[{18, 25}].name = "ЗАРЕЗЕРВИРОВАНО"; });
  EXPECT_FALSE(dev.IsReady_2025_09_01());
  State([](DeviceState& s) {
    // The good name is put back first, so that the next refusal can come from the field count
    // alone.
    s.fields[{18, 25}].name = "Часовая зона";
    s.fn.tableFields = 24;
  });
  // Drops the traffic of the two earlier checks; otherwise their commands would be counted below.
  Commands();
  EXPECT_FALSE(dev.IsReady_2025_09_01());
  // With 24 fields field 25 is not asked for.
  EXPECT_EQ(CountOf(Commands(), 0x2E), 0);
  // The log is in the code set of the locale.
  EXPECT_NE(onectest::ReadText(EngineLogFile)
                .find(UnicodeToAnsi("IsReady_2025_09_01: False: Нет поля 25 в таблице 18",
                                    LogFileCodePage())),
            std::string::npos);
}

TEST_F(Devices1C3StateTest, OpenDocumentsAreCancelled) {
  TDevice1C3& dev = Connect();
  State([](DeviceState& s) { velkor::emu::FNOpenSession(s); });
  // Nothing open: only the two states are read.
  dev.CancelCheckIfOpened();
  auto sent = Commands();
  // The exact count leaves no room for a cancelling command beside the two reads.
  EXPECT_EQ(sent.size(), 2u);

  // An open receipt: the system administrator cancels it.
  IVelkor49& m = Driver->Driver();
  int32_t r = 0;
  m.Set_Password(1);
  m.Set_CheckType(0);
  m.OpenCheck(&r);
  // Without an open receipt the rest of the test would prove nothing, so it stops here.
  ASSERT_EQ(r, 0);
  Commands();
  dev.CancelCheckIfOpened();
  EXPECT_GE(CountOf(Commands(), 0x88), 1);
  State([](DeviceState& s) { EXPECT_NE(s.mode, 8); });

  // The FN's shift-closing document begun: cancelled in the FN.
  State([](DeviceState& s) {
    // The device's mode shows no open receipt while the FN still holds a begun document. The mode
    // alone would miss this case, which is why the FN state is read as well.
    s.mode = 2;
    s.fn.openDocument = 0x08;  // the shift-closing report
  });
  dev.CancelCheckIfOpened();
  sent = Commands();
  EXPECT_EQ(CountOf(sent, 0x88), 0);
  // Just the last FFh command is compared, since reading the FN state uses the same prefix and
  // comes before the cancel.
  EXPECT_EQ(onectest::OfCode(sent, 0xFF).back().substr(0, 2), std::string("\xFF\x08", 2));
  State([](DeviceState& s) { EXPECT_EQ(s.fn.openDocument, 0); });
}

TEST_F(Devices1C3StateTest, ClockIsSetOnlyFromAMinuteToADay) {
  // Offsets are in seconds and their sign does not matter. 59 is left alone and -60 is corrected,
  // so the lower limit itself counts as wrong. Two days is too far off to be corrected; the exact
  // upper limit is not pinned down here.
  const struct {
    int64_t Offset;
    bool Set;
  } cases[] = {{59, false}, {-60, true}, {2 * 86400, false}, {-3600, true}};
  TDevice1C3& dev = Connect("<Parameter Name=\"CheckClock\" Value=\"true\"/>");
  ASSERT_TRUE(dev.Params().CheckClock);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Offset);
    State([&c](DeviceState& s) { velkor::emu::SetClockOffset(s, c.Offset); });
    Commands();
    dev.CheckClock();
    const auto sent = Commands();
    // The three commands go out together or not at all, once each, so a correction that stops
    // halfway or repeats a step fails the test.
    EXPECT_EQ(CountOf(sent, 0x22), c.Set ? 1 : 0);
    EXPECT_EQ(CountOf(sent, 0x23), c.Set ? 1 : 0);
    EXPECT_EQ(CountOf(sent, 0x21), c.Set ? 1 : 0);
    // The clock runs on while the commands are exchanged, so a remainder of up to two seconds is
    // accepted.
    if (c.Set) State([](DeviceState& s) { EXPECT_LE(std::llabs(*s.clockOffset), 2); });
  }
  // Off: the clock is not even read.
  dev.Params().CheckClock = false;
  // Ten minutes lies within the range corrected above, so the silence that follows comes from the
  // switch and not from the size of the offset.
  State([](DeviceState& s) { velkor::emu::SetClockOffset(s, 600); });
  Commands();
  dev.CheckClock();
  EXPECT_TRUE(Commands().empty());
}

TEST_F(Devices1C3StateTest, PrintSuppressionForOneDocument) {
  TDevice1C3& dev = Connect();
  // Setting 0 lets the document print, while 1 and 2 hold it back. A write happens just when the
  // setting disagrees with the request: "true" on 1 writes 0 and then puts 1 back, while "false"
  // on 2 is already satisfied and writes nothing. DisablePrintReports acts like "false", and with
  // neither given the setting is left as it is.
  const struct {
    const char* Name;
    uint8_t Setting;
    const char* Print;  // PrintRequired, none when empty
    bool DisablePrintReports;
    std::vector<int> Writes;  // suppression, then restoration
  } cases[] = {
      {"required on 1", 1, "true", false, {0, 1}},
      {"required on 0", 0, "true", false, {}},
      {"not required on 2", 2, "false", false, {}},
      {"not required on 0", 0, "false", false, {1, 0}},
      {"reports disabled", 0, "", true, {1, 0}},
      {"reports disabled on 2", 2, "", true, {}},
      {"nothing asked", 0, "", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    State([&c](DeviceState& s) { velkor::emu::SetPrintSetting(s, c.Setting); });
    // Assigned on every pass, because the device is shared by the cases and a true from an earlier
    // row would carry over.
    dev.Params().DisablePrintReports = c.DisablePrintReports;
    const auto input = dev.XMLToInputParameters(Input(c.Print));
    Commands();
    dev.SuppressNextDocumentPrintIfNeeded(input);
    dev.RestoreNextDocumentPrintIfNeeded(input);
    EXPECT_EQ(PrintWrites(), c.Writes);
    // Holds for the rows without writes too: after the pair of calls the setting is what it was
    // before.
    EXPECT_EQ(PrintSetting(), c.Setting);
  }
  // The cash core prints as it will: the setting is not touched.
  State([](DeviceState& s) {
    velkor::emu::SetPrintSetting(s, 1);
    s.SetCapability("CapVazuRovo", true);
  });
  // Connects again after the capability was changed, so the check runs on a device set up with it.
  // Setting 1 with print required is the first row of the table, which writes 0 and 1; here the
  // list must stay empty.
  TDevice1C3& core = Connect();
  const auto input = core.XMLToInputParameters(Input("true"));
  core.SuppressNextDocumentPrintIfNeeded(input);
  core.RestoreNextDocumentPrintIfNeeded(input);
  EXPECT_EQ(PrintWrites(), std::vector<int>{});
}

TEST_F(Devices1C3StateTest, RegistrationDataFromTheFNTable) {
  // Both formats read the same table values; the newer one adds attributes after the older ones.
  for (int32_t format : {30, 34}) {
    SCOPED_TRACE(format);
    TDevice1C3& dev = Connect("", format);
    State([](DeviceState& s) {
      s.SetTableText(18, 1, 1, "0012345678");
      s.SetTableText(18, 1, 15, "kassa@example.ru");
      // 0x21 is bits 0 and 5. Bit 1 stays clear, which is why IsOffline is expected to be false.
      s.tableValues[{18, 1, 6}] = std::string(1, '\x21');         // encrypted, online
      s.tableValues[{18, 1, 21}] = std::string(1, '\x11');        // excisable, marking
      // 0x0A is 2 + 8, bits 1 and 3, with the lowest byte first. The length is given because the
      // zero bytes would otherwise end the literal.
      s.tableValues[{18, 1, 22}] = std::string("\x0A\0\0\0", 4);  // reasons 1 and 3
    });
    // Taken after Connect, so that locks made while connecting are not counted.
    const int locks = LockCount();
    std::string text;
    dev.GetDataKKT32(text);
    // The whole read runs under a single lock of the port instead of one lock for each table
    // field.
    EXPECT_EQ(LockCount(), locks + 1);
    EXPECT_EQ(onectest::CheckLayout(text), "");
    const auto a = Attributes(text, false);
    // Format 34 appends seven attributes to the 30 of the older layout. A wrong size stops the
    // test, because the indexes below would run past the end.
    ASSERT_EQ(a.size(), format >= 34 ? 37u : 30u);
    EXPECT_EQ(a.front().first, "KKTNumber");
    EXPECT_EQ(a[29].first, "SenderEmail");
    std::string serial;
    State([&serial](DeviceState& s) { serial = s.fn.serial; });
    const std::pair<const char*, std::string> expected[] = {
        // The registration texts as the FN keeps them, padded.
        {"KKTNumber", "0000000001036455    "},
        {"KKTSerialNumber", "0012345678"},
        {"INN", "7701234560  "},
        {"FNSerialNumber", serial},
        {"Fiscal", "true"},
        {"CompanyName", "ООО \"ЭМУЛЯТОР\""},
        {"SaleAddress", "г. Москва, ул. Тестовая, 1"},
        {"SaleLocation", "Магазин 1"},
        {"OFDCompanyINN", "7709876545"},
        {"FNSURL", "www.nalog.gov.ru"},
        {"SenderEmail", "kassa@example.ru"},
        {"IsEncrypted", "true"},
        {"IsOffline", "false"},
        {"IsOnlineOnly", "true"},
        {"IsExcisable", "true"},
        {"IsGambling", "false"},
        {"DocumentNumber", "1"},
        {"FFDVersionFN", "1.2"},
        {"FFDVersionKKT", "1.2"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(Value(a, name), value) << name;
    if (format >= 34) {
      EXPECT_EQ(a[30].first, "IsOnline");
      EXPECT_EQ(Value(a, "IsOnline"), "true");
      EXPECT_EQ(Value(a, "IsMarking"), "true");
      EXPECT_EQ(Value(a, "IsPawnshop"), "false");
    }
    EXPECT_EQ(dev.ReadTableParameters().RegistrationLabelCodes, "1,3");
  }
}

TEST_F(Devices1C3StateTest, RegistrationDataByModel) {
  // The table holds agent types and a cashier INN in every case, so an empty result means that the
  // model's rule left the value out, not that there was nothing to read. FFD codes 2, 3 and 4 give
  // the versions 1.0.5, 1.1 and 1.2.
  const struct {
    uint8_t Model;
    uint8_t FFD;
    const char* Version;
    bool AgentTypes, CashierINN;
  } cases[] = {{16, 2, "1.0.5", false, true},
               {19, 3, "1.1", true, true},
               {152, 4, "1.2", true, false},
               {0, 3, "1.1", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Model);
    State([&c](DeviceState& s) {
      velkor::emu::SetModelIdentity(s, {c.Model, true, true, false});
      velkor::emu::SetModelFFDVersion(s, c.FFD);
      s.tableValues[{18, 1, 16}] = std::string(1, '\x05');  // agent types 0 and 2
      s.fields[{18, 23}] = {"ИНН кассира", true, 12, 0, 0};
      s.SetTableText(18, 1, 23, "500100732259");
    });
    // Connects on every pass, after the identity was changed, so that each case works with its own
    // model.
    TDevice1C3& dev = Connect();
    const TTableParametersRec r = dev.ReadTableParameters();
    EXPECT_EQ(r.FFDVersionFN, c.Version);
    EXPECT_EQ(r.FFDVersionKKT, c.Version);
    EXPECT_EQ(r.AgentTypes, c.AgentTypes ? "0,2" : "");
    EXPECT_EQ(r.CashierINN, c.CashierINN ? "500100732259" : "");
  }
}

TEST_F(Devices1C3StateTest, ShiftOpeningAndItsState) {
  TDevice1C3& dev = Connect();
  // With setting 0 and "false" below, the opening has to write 1 and then 0, as in the print
  // suppression cases.
  State([](DeviceState& s) { velkor::emu::SetPrintSetting(s, 0); });
  EXPECT_EQ(dev.ReadOutputParameters().ShiftState, 1);
  Commands();
  const int locks = LockCount();
  std::string out;
  dev.OpenShift32(Input("false", "Иванов"), out);
  EXPECT_EQ(LockCount(), locks + 1);
  // The printout was suppressed for the opening only.
  EXPECT_EQ(PrintWrites(), (std::vector<int>{1, 0}));
  EXPECT_EQ(onectest::CheckLayout(out), "");
  const auto a = Attributes(out, true);
  // Stops on an empty list, since front() below needs an element.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a.front().first, "ShiftNumber");
  uint32_t last = 0;
  State([&last](DeviceState& s) {
    EXPECT_TRUE(s.fn.sessionOpen);
    // The opening report is the newest FN document, and CheckNumber has to carry its number.
    last = s.fn.documents.back().number;
  });
  EXPECT_EQ(Value(a, "ShiftState"), "2");
  EXPECT_EQ(Value(a, "ShiftNumber"), "1");
  EXPECT_EQ(Value(a, "CheckNumber"), std::to_string(last));
  EXPECT_EQ(dev.ReadOutputParameters().ShiftState, 2);

  // An open shift can't be opened again: the device's error, the print
  // setting put back all the same.
  std::string again;
  EXPECT_THROW(dev.OpenShift32(Input("false"), again), EDriverError);
  // If the error path skipped the restoration, the setting would stay at 1 and hold back a later
  // printout.
  EXPECT_EQ(PrintSetting(), 0);
  EXPECT_TRUE(again.empty());
}

TEST_F(Devices1C3StateTest, BacklogAndTheFirmwareFamily) {
  TDevice1C3& dev = Connect();
  State([](DeviceState& s) {
    velkor::emu::FNOpenSession(s);
    velkor::emu::FNCloseSession(s);
    velkor::emu::SetFNBacklog(s, 2);
  });
  TOutputParametersRec r = dev.ReadOutputParameters();
  EXPECT_EQ(r.BacklogDocumentsCounter, 2);
  // Opening and closing the shift left document 3 as the last one. With two unsent, the first of
  // them is 3 - 2 + 1 = 2.
  EXPECT_EQ(r.BacklogDocumentFirstNumber, 2);
  EXPECT_EQ(r.CheckNumber, 3);
  EXPECT_GT(r.FNValidityDate, Now());
  // An FN past 65535 documents: the first unsent one whole.
  State([](DeviceState& s) { velkor::emu::SetFNLastDocumentNumber(s, 0x01020305); });
  r = dev.ReadOutputParameters();
  // The backlog is still two, so the first unsent number is one below the last. All four bytes
  // differ, so a number cut to 16 bits or put together in the wrong order would show.
  EXPECT_EQ(r.BacklogDocumentFirstNumber, 0x01020304);

  // That family finds no FN documents: no backlog, the status's clock.
  State([](DeviceState& s) { velkor::emu::SetSoftVersion(s, "B.3"); });
  Commands();
  r = dev.ReadOutputParameters();
  // The emulator still holds two unsent documents; the zero comes from the version, not from an
  // empty queue.
  EXPECT_EQ(r.BacklogDocumentsCounter, 0);
  EXPECT_EQ(r.BacklogDocumentFirstNumber, 0);
  EXPECT_EQ(r.BacklogDocumentFirstDateTime, r.DateTime);
  // The fraction 0.5 is noon, and 1e-6 of a day is under a tenth of a second.
  EXPECT_NEAR(r.DateTime, EncodeDate(2026, 12, 15) + 0.5, 1e-6);
  // The session, the FN state and its validity: no document search, no
  // exchange state.
  EXPECT_EQ(CountOf(Commands(), 0xFF), 3);
  EXPECT_EQ(dev.ReadTableParameters().TaxationSystems, "0,1,2,3,4,5");
}

TEST_F(Devices1C3StateTest, BackEndsAnswerWithoutTheDevice) {
  TDevice1C3& dev = Connect();
  dev.Params().ODEnabled = true;
  std::string out;
  dev.OpenShift32(Input(), out);
  EXPECT_EQ(Value(Attributes(out, true), "ShiftState"), "2");
  // ODEnabled stays on, so this also shows which switch wins: with both set, the outputs are left
  // untouched instead of receiving the fixed answer.
  dev.Params().KgKKTEnabled = true;
  std::string none = "kept", table = "kept";
  dev.OpenShift32(Input(), none);
  dev.GetDataKKT32(table);
  EXPECT_EQ(none, "kept");
  EXPECT_EQ(table, "kept");
  EXPECT_TRUE(Commands().empty());
}

}  // namespace
