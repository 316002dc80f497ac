// The marking-code session of interface 2.2 against the emulator: the
// receipt opened ahead, each code checked by the FN and accepted or
// declined by what the FN answered, and the CheckResults document.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "emulator/EmulatorFN.h"
#include "onec/tests/FNDeviceTestSupport.h"
#include "onec/tests/OnecTestSupport.h"

namespace {

using velkor::emu::DeviceState;

const char* const kSession =
    R"(<?xml version="1.0" encoding="UTF-8"?><SessionRegistrationParameters>)"
    R"(<Parameters CashierName="Кассир" PaymentType="1"/></SessionRegistrationParameters>)";

// GS1 codes: identifier 01, 21, then the group separator and 93.
const std::string kGood =
    "0104600000000001215abcde\x1d"
    "93dGhK";
// The codes are written as two literals because the digits after the separator would otherwise
// join the \x1d escape. The emulator's answers are keyed by this raw form.
const std::string kLocalBad =
    "0104600000000002215fghij\x1d"
    "93aBcD";
const std::string kServerBad =
    "0104600000000003215klmno\x1d"
    "93EfGh";
const std::string kServerError =
    "0104600000000004215pqrst\x1d"
    "93IjKl";

// XML 1.0 does not allow the byte 0x1D, so the separator is written as the four characters \x1d,
// which the driver turns back. The code must contain a separator: without one, replace gets npos
// and throws.
std::string Escaped(std::string Code) {
  const size_t gs = Code.find('\x1d');
  return Code.replace(gs, 1, "\\x1d");
}

class MarkingSessionTest : public onectest::FNDeviceTest {
 protected:
  // The base class prepares the emulator first; each test then starts with interface 2.2 open.
  void SetUp() override {
    FNDeviceTest::SetUp();
    OpenFN(22);
  }
};

TEST_F(MarkingSessionTest, CodesAreAcceptedOrDeclinedByTheFNsAnswer) {
  State([](DeviceState& s) {
    s.fn.marking.checks[kLocalBad].localResult = 0x0D;  // the FN found it invalid
    s.fn.marking.checks[kServerBad].status = 0x0D;      // the server did
    // The server failed: its status is unknown, the FN's own check stands.
    s.fn.marking.checks[kServerError].serverError = 5;
  });
  Device->OpenSessionRegistrationKM(kSession);
  EXPECT_TRUE(Device->SessionRegOpened());
  EXPECT_TRUE(Emu.Device().State().cash.receiptOpen);
  // Drops the commands of the opening, so that the counts below belong to the check alone.
  Commands();

  // The third element is named Other on purpose: it must get its record like the rest, so the
  // element's name plays no part. State="2" on the second must reach the FN as the item status.
  const std::string marks = R"(<ControlMarks><Mark GUID="g1" MarkingCode=")" + Escaped(kGood) +
                            R"(" State="1"/><Mark GUID="g2" MarkingCode=")" + Escaped(kLocalBad) +
                            R"(" State="2"/><Other GUID="g3" MarkingCode=")" + Escaped(kServerBad) +
                            R"(" State="1"/><Mark GUID="g4" MarkingCode=")" +
                            Escaped(kServerError) + R"(" State="1"/></ControlMarks>)";
  std::string results;
  Device->ExecuteCheckKM(marks, results);
  EXPECT_EQ(onectest::CheckLayout(results), "");

  const auto commands = Commands();
  // Every code costs one 61 to check it and one 69 to accept or decline it, whatever the answer
  // was.
  EXPECT_EQ(OfFN(commands, 0x61).size(), 4u);
  EXPECT_EQ(OfFN(commands, 0x69).size(), 4u);
  const auto& m = Emu.Device().State().fn.marking;
  ASSERT_EQ(m.accepted.size(), 2u);
  EXPECT_EQ(m.accepted[0].code, kGood) << "the escape became the group separator";
  // A server error alone does not decline a code: the FN's own check did not fail, so the code is
  // accepted.
  EXPECT_EQ(m.accepted[1].code, kServerError);
  ASSERT_EQ(m.declined.size(), 2u);
  EXPECT_EQ(m.declined[0].code, kLocalBad);
  EXPECT_EQ(m.declined[0].itemStatus, 2);
  EXPECT_EQ(m.declined[1].code, kServerBad);

  const auto tree = nlohmann::json::parse(onectest::PythonTree(results));
  ASSERT_EQ(tree["children"].size(), 4u);
  // SaleEnable follows the FN's answer and State repeats the request. A declined code is not an
  // error: Error is True just for g4, where the server failed, and the text is its error number 5.
  struct Row {
    const char* Guid;
    const char* SaleEnable;
    const char* State;
    const char* Error;
    const char* Text;
  } expected[] = {{"g1", "True", "1", "False", "0"},
                  {"g2", "False", "2", "False", "0"},
                  {"g3", "False", "1", "False", "0"},
                  {"g4", "True", "1", "True", "5"}};
  for (size_t i = 0; i < 4; ++i) {
    const auto& a = tree["children"][i]["attrib"];
    EXPECT_EQ(tree["children"][i]["tag"], "Record");
    // An attribute is a pair of name and value, so [1] takes the value. Reading by position also
    // fixes the order of the attributes.
    EXPECT_EQ(a[0][1], expected[i].Guid);
    EXPECT_EQ(a[1][1], expected[i].SaleEnable) << i;
    EXPECT_EQ(a[2][1], expected[i].State) << i;
    EXPECT_EQ(a[3][1], expected[i].Error) << i;
    EXPECT_EQ(a[4][1], expected[i].Text) << i;
  }

  // No codes: no exchange, an empty document.
  Device->ExecuteCheckKM("<ControlMarks/>", results);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(onectest::CheckLayout(results), "");

  // The open receipt is the session's: a second opening opens none.
  int32_t check = 0, session = -5;
  // The -5 is a marker: it is still there afterwards because the call finds the session's receipt
  // open and returns without setting the number.
  Device->OpenCheckFN("Кассир", 1, true, check, session, false);
  EXPECT_EQ(session, -5);
  EXPECT_TRUE(Commands().empty());
  Device->CloseSessionRegistrationKM();
  // CloseSessionRegistrationKM leaves the session and its receipt as they are. The test therefore
  // clears the flag and cancels the receipt itself.
  EXPECT_TRUE(Device->SessionRegOpened());
  Device->SetSessionRegOpened(false);
  Device->CancelCheck();
}

TEST_F(MarkingSessionTest, TheNextPackageRunsInTheSessionsReceiptAndBindsItsCodes) {
  // This code has no group separator, so it goes into both documents as it is, without Escaped.
  const std::string code = "0104600000000001215abcdefgh";
  Device->OpenSessionRegistrationKM(kSession);
  std::string results;
  Device->ExecuteCheckKM(
      R"(<ControlMarks><Mark GUID="g" MarkingCode=")" + code + R"(" State="1"/></ControlMarks>)",
      results);
  // Without this the 8D of the session's opening would be counted as a second receipt below.
  Commands();
  int32_t check = 0, session = -5;
  std::string sign, site;
  Device->ProcessCheck(
      "", false,
      R"(<CheckPackage><Parameters PaymentType="1" TaxVariant="0" CashierName="Кассир"/>)"
      R"(<Positions><FiscalString Name="Обувь" Quantity="1" PriceWithDiscount="100" )"
      R"(SumWithDiscount="100" DiscountSum="0" Tax="20" Department="1">)"
      R"(<GoodCodeData MarkingCode=")" +
          code +
          R"("/></FiscalString><FiscalString Name="Хлеб" Quantity="1" PriceWithDiscount="10" )"
          R"(SumWithDiscount="10" DiscountSum="0" Tax="20" Department="1"/></Positions>)"
          R"(<Payments Cash="110" ElectronicPayment="0" AdvancePayment="0" Credit="0" )"
          R"(CashProvision="0"/></CheckPackage>)",
      check, session, sign, site);
  const auto commands = Commands();
  EXPECT_EQ(onectest::CountOf(commands, 0x8D), 0) << "no second receipt";
  const auto bound = OfFN(commands, 0x67);
  // The second item has no GoodCodeData, so a single 67 binds the one checked code to its item.
  ASSERT_EQ(bound.size(), 1u) << "the marked item only";
  EXPECT_EQ(Emu.Device().State().fn.marking.lastSent, code);
  // The marker survives, as no new receipt was opened to give a shift number.
  EXPECT_EQ(session, -5);
  EXPECT_FALSE(Device->SessionRegOpened()) << "the receipt ends the session";
  EXPECT_FALSE(Emu.Device().State().cash.receiptOpen);
  int receipts = 0;
  for (const auto& d : Emu.Device().State().fn.documents) receipts += d.type == 3;
  EXPECT_EQ(receipts, 1);
}

TEST_F(MarkingSessionTest, AFailedOpeningLeavesTheSessionClosed) {
  // The document has no Parameters element. The error must come before the flag is set and leave
  // no receipt open, or the next package would take the session as running.
  EXPECT_THROW(Device->OpenSessionRegistrationKM("<SessionRegistrationParameters/>"),
               std::exception);
  EXPECT_FALSE(Device->SessionRegOpened());
  EXPECT_FALSE(Emu.Device().State().cash.receiptOpen);
}

}  // namespace
