// Marking codes of the interface-3.x device against the emulator: the FN's
// check, the stored result the host reads, the acceptance or refusal, and
// the codes of special accounting that never reach the FN before the sale.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "emulator/EmulatorDeviceSetup.h"
#include "foundation/DriverError.h"
#include "onec/Devices1C3.h"
#include "onec/XmlUtils.h"
#include "onec/tests/Device1C3TestSupport.h"
#include "onec/tests/OnecTestSupport.h"

namespace {

using velkor::emu::DeviceState;

// Takes marking codes through the device's RequestKM, GetProcessingKMResult and ConfirmKM. A
// request carries the code in Base64, the emulated server's answer is set beforehand with Answer,
// and the result stays stored on the device until the next successful check replaces it.
// Confirming then accepts or declines the code in the FN. Codes marked NotSendToServer take
// another path: the device keeps them in its own list and sends no command for them.
const char* const kCode =
    "0104601234567890215ABCDEFGHIJKL\x1D"
    "93TEST";
// The encoded form of the code above. Requests carry this text, while the FN must receive the
// decoded bytes with the separator.
const char* const kCode64 = "MDEwNDYwMTIzNDU2Nzg5MDIxNUFCQ0RFRkdISUpLTB05M1RFU1Q=";
// The literal is split after \x1D because a hex escape takes in every hex digit that follows, and
// 93 would become part of it.
const char* const kOSUCode =
    "0104601234567891215OSUOSUOSUOSU\x1D"
    "93TEST";
const char* const kOSUCode64 = "MDEwNDYwMTIzNDU2Nzg5MTIxNU9TVU9TVU9TVU9TVR05M1RFU1Q=";

class Devices1C3MarkingTest : public onectest::Device3Test {
 protected:
  // Extra goes in right behind an attribute, so it must begin with a space. Children, when given,
  // turn the self-closed element into one with a closing tag.
  static std::string Request(const std::string& Code64, const std::string& Extra = "",
                             const std::string& Children = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><RequestKM GUID=\"g-1\" "
           "WaitForResult=\"true\" MarkingCode=\"" +
           Code64 + "\" PlannedStatus=\"1\"" + Extra +
           (Children.empty() ? "/>" : ">" + Children + "</RequestKM>");
  }

  // The root's attributes by name.
  static std::map<std::string, std::string> Attributes(const std::string& Text) {
    const auto node = nlohmann::json::parse(onectest::PythonTree(Text));
    std::map<std::string, std::string> out;
    for (const auto& a : node["attrib"]) out[a[0]] = a[1];
    return out;
  }

  // The stored result as the host reads it: its document and RequestStatus.
  std::map<std::string, std::string> Stored(TDevice1C3& Dev, int32_t& RequestStatus) {
    std::string doc;
    // The layout is checked here, so each test that reads a stored result also checks its
    // document.
    Dev.GetProcessingKMResult(doc, RequestStatus);
    EXPECT_EQ(onectest::CheckLayout(doc), "");
    return Attributes(doc);
  }

  // Sets the answer for all checks that follow until the next call. A Status of -1 stands for a
  // server that does not answer.
  void Answer(int Status, bool With2109) {
    State([=](DeviceState& s) {
      s.fn.marking.defaultCheck = velkor::emu::MarkingServerAnswer(Status, With2109, 2);
    });
  }

  // Counts the two-byte FN commands, 0xFF and then Sub, sent since the last Commands(), and uses
  // them up. The casts matter where char is signed, since 0xFF would otherwise compare as -1.
  int FNCommands(uint8_t Sub) {
    int n = 0;
    for (const auto& c : Commands())
      if (c.size() >= 2 && static_cast<uint8_t>(c[0]) == 0xFF && static_cast<uint8_t>(c[1]) == Sub)
        ++n;
    return n;
  }
};

TEST_F(Devices1C3MarkingTest, CheckedCodeIsStoredAndConfirmed) {
  TDevice1C3& dev = Connect();
  Answer(0x0F, true);
  std::string result;
  dev.RequestKM(Request(kCode64), result);
  EXPECT_EQ(onectest::CheckLayout(result), "");
  const auto checked = Attributes(result);
  EXPECT_EQ(checked.at("Checking"), "true");
  EXPECT_EQ(checked.at("CheckingResult"), "true");
  // The code went to the FN as it is.
  const auto checks = onectest::OfCode(Commands(), 0xFF);
  // Asserted, because back() on an empty list is undefined.
  ASSERT_FALSE(checks.empty());
  EXPECT_EQ(static_cast<uint8_t>(checks.back()[1]), 0x61);
  EXPECT_NE(checks.back().find(kCode), std::string::npos);

  // Starts at a value the call should not return, so the 0 must have been written by it.
  int32_t status = -1;
  const auto stored = Stored(dev, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(stored.at("GUID"), "g-1");
  EXPECT_EQ(stored.at("Result"), "true");
  // The server's 0x0F in decimal.
  EXPECT_EQ(stored.at("ResultCode"), "15");
  EXPECT_EQ(stored.at("StatusInfo"), "2");
  EXPECT_EQ(stored.at("HandleCode"), "0");

  // Empties the command list, so that the count below covers ConfirmKM alone.
  Commands();
  // The GUID differs from the request's, yet the code is accepted: the confirmation goes to the
  // last checked code without comparing GUIDs.
  dev.ConfirmKM("other GUID", 0);
  EXPECT_EQ(FNCommands(0x69), 1);
  State([](DeviceState& s) { EXPECT_EQ(s.fn.marking.accepted.size(), 1u); });

  // Declined this time.
  dev.RequestKM(Request(kCode64), result);
  // The second argument decides: 0 accepted the code above, 1 declines it.
  dev.ConfirmKM("g-1", 1);
  State([](DeviceState& s) { EXPECT_EQ(s.fn.marking.declined.size(), 1u); });
}

TEST_F(Devices1C3MarkingTest, ServerAnswersWithoutStatusOrAtAll) {
  TDevice1C3& dev = Connect();
  // No tag 2109: no StatusInfo.
  Answer(0x0D, false);
  std::string result;
  dev.RequestKM(Request(kCode64, " Quantity=\"2\" MeasureOfQuantity=\"11\""), result);
  int32_t status = -1;
  auto stored = Stored(dev, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(stored.count("StatusInfo"), 0u);
  EXPECT_EQ(stored.at("ResultCode"), "13");
  EXPECT_EQ(stored.at("Result"), "false");

  // What the check was asked with, as the main driver holds it.
  IVelkor49& m = Driver->Driver();
  // Each start value differs from the expected one, so a getter that writes nothing is noticed.
  double quantity = 0;
  int32_t measure = -1;
  VARIANT_BOOL fractional = VARIANT_TRUE;
  m.Get_Quantity(&quantity);
  m.Get_MeasureUnit(&measure);
  m.Get_DivisionalQuantity(&fractional);
  EXPECT_EQ(quantity, 2);
  EXPECT_EQ(measure, 11);
  EXPECT_EQ(fractional, VARIANT_FALSE);
  // Without them: one piece, measure 0; a fractional quantity as texts.
  dev.RequestKM(Request(kCode64, "", "<FractionalQuantity Numerator=\"1\" Denominator=\"3\"/>"),
                result);
  std::string numerator;
  m.Get_Quantity(&quantity);
  m.Get_MeasureUnit(&measure);
  m.Get_DivisionalQuantity(&fractional);
  m.Get_Numerator(&numerator);
  // The 2 and the 11 of the previous request must not linger when the attributes are left out.
  EXPECT_EQ(quantity, 1);
  EXPECT_EQ(measure, 0);
  EXPECT_EQ(fractional, VARIANT_TRUE);
  EXPECT_EQ(numerator, "1");

  // The server gave no answer: the result can't be had, the code reads 0.
  Answer(-1, true);
  dev.RequestKM(Request(kCode64), result);
  // Nothing of an earlier answer may show through here, neither its code 13 nor a status.
  stored = Stored(dev, status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(stored.at("ResultCode"), "0");
  EXPECT_EQ(stored.count("StatusInfo"), 0u);
}

TEST_F(Devices1C3MarkingTest, SpecialAccountingCodesStayOnTheDevice) {
  TDevice1C3& dev = Connect();
  Answer(0x0F, true);
  // A marker text: for such a code RequestKM must leave the output string alone.
  std::string result = "as passed";
  dev.RequestKM(Request(kOSUCode64, " NotSendToServer=\"true\""), result);
  EXPECT_EQ(result, "as passed");
  EXPECT_TRUE(Commands().empty());
  ASSERT_EQ(dev.GetOSUCodes().size(), 1u);
  EXPECT_EQ(dev.GetOSUCodes()[0], kOSUCode);
  EXPECT_EQ(dev.ProcessingKMResult().MarkingType2, 255);
  int32_t status = -1;
  const auto stored = Stored(dev, status);
  EXPECT_EQ(stored.at("Result"), "true");
  // The emulator would have answered 0x0F, so a 15 here would mean the code had been checked after
  // all. Result is true without any check.
  EXPECT_EQ(stored.at("ResultCode"), "0");
  EXPECT_EQ(stored.count("StatusInfo"), 0u);

  dev.ConfirmKM("g-1", 0);
  EXPECT_TRUE(Commands().empty());
  // The log line shows that the confirmation was skipped on purpose and not lost.
  EXPECT_NE(onectest::ReadText(EngineLogFile).find("OSU, skip"), std::string::npos);

  // A session forgets them.
  dev.OpenSessionRegistrationKM3();
  EXPECT_TRUE(dev.GetOSUCodes().empty());
  dev.CloseSessionRegistrationKM3();
}

TEST_F(Devices1C3MarkingTest, BadRequestsAndRefusals) {
  TDevice1C3& dev = Connect();
  std::string result;
  EXPECT_THROW(dev.RequestKM("<?xml version=\"1.0\"?><Other/>", result), EXmlError);
  EXPECT_THROW(dev.RequestKM("<RequestKM", result), EXmlError);
  // Both documents fail while being read, before anything is sent.
  EXPECT_TRUE(Commands().empty());

  // An FN that refuses the check: its error, the previous result kept.
  Answer(0x0F, true);
  dev.RequestKM(Request(kCode64), result);
  // One refusal of the check command; the request before it succeeded and left the result that
  // must survive.
  State([](DeviceState& s) { s.fn.faults[0xFF61].errorCount = 1; });
  EXPECT_THROW(dev.RequestKM(Request(kCode64), result), EDriverError);
  int32_t status = -1;
  EXPECT_EQ(Stored(dev, status).at("StatusInfo"), "2");
}

}  // namespace
