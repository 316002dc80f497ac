// The 3.x driver object's frame against the emulator: the error state, the
// calls it does not support, and connecting and disconnecting devices with
// a ConnectionParameters document.

#include "onec/Driver1Cst30.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "emulator/EmulatorDeviceSetup.h"
#include "onec/Driver1Cst30Params.h"
#include "onec/tests/AddinHost.h"
#include "onec/tests/DeviceTestSupport.h"
#include "onec/tests/OnecTestSupport.h"

namespace {

using onectest::DeviceTest;

// Tests the 3.x driver object through the calls 1C makes, with the emulator as the device. A
// ConnectionParameters document becomes settings, a successful connect adds a numbered device to
// the list and selects it, and later operations find their device by that number. The error state
// is shared by all calls on one driver object, so the order of calls within a test matters. The
// engine's log serves as a second witness, for what was called and for what must not be written.
// The second fixture adds no members; it only groups the tests of device operations.
class Driver1Cst30Test : public DeviceTest {
 protected:
  // Extra is further Parameter elements for the document, used to add a setting that does not
  // convert.
  static std::string Connection(const std::string& Extra = "") {
    return onectest::ConnectionParameters30(kCom, Extra);
  }

  // Leaves out the numeric result, because the text already begins with the code in hexadecimal.
  static std::string Error(TDriver1Cst30& D) {
    std::string text;
    D.GetLastError(text);
    return text;
  }
};

TEST_F(Driver1Cst30Test, ErrorStateAndUnsupportedCalls) {
  auto d = Make<TDriver1Cst30>();
  std::string text = "x";
  EXPECT_EQ(d->GetLastError(text), 0);
  // A new driver has code 0 and no text. "Ошибок нет" appears only once a call has cleared the
  // error, as further down.
  EXPECT_EQ(text, "00h, ");
  EXPECT_EQ(d->GetInterfaceRevision(), 4006);

  std::string type, out;
  EXPECT_FALSE(d->EquipmentAutoSetup(type, "", out, false, 10));
  EXPECT_EQ(d->GetLastError(text), -8);
  EXPECT_EQ(text, "FFFFFFF8h, Автонастройка не поддерживается в текущей версии драйвера");
  EXPECT_TRUE(type.empty() && out.empty());

  EXPECT_FALSE(d->SetLocalization("en", ""));
  EXPECT_EQ(d->GetLastError(text), -12);
  // The refusals differ: automatic setup gives -8, shown as FFFFFFF8h, while localization gives
  // -12, shown as FFFFFFF4h.
  EXPECT_EQ(text, "FFFFFFF4h, Не поддерживается в данной версии драйвера");
  std::string pattern;
  EXPECT_FALSE(d->GetLocalizationPattern(pattern));
  EXPECT_TRUE(pattern.empty());
  // Calls that keep an earlier error.
  EXPECT_TRUE(d->SetApplicationInformation("<x/>"));
  // An unknown setting is accepted without effect on the error state, so the -12 remains.
  EXPECT_TRUE(d->SetParameter("Unknown", OleVariant("1")));
  EXPECT_EQ(d->ResultCode(), -12);

  std::string table, same;
  EXPECT_TRUE(d->GetParameters(table));
  EXPECT_TRUE(d->EquipmentParameters("", same));
  // Both calls return the same table, so a change to the settings shows in each of them.
  EXPECT_EQ(table, same);
  EXPECT_EQ(onectest::CheckLayout(table), "");
  std::string actions;
  EXPECT_TRUE(d->GetAdditionalActions(actions));
  // The table and action calls succeed and clear the -12, unlike the two calls above them.
  EXPECT_EQ(Error(*d), "00h, Ошибок нет");
  EXPECT_EQ(onectest::CheckLayout(actions), "");

  // All four give -9, and the text tells a malformed id from an unknown one. "1 " counts as
  // malformed because the trailing space is not trimmed; "7" is a proper number with no device
  // behind it.
  struct {
    const char* ID;
    const char* Text;
  } bad[] = {{"abc", "FFFFFFF7h, Некорректное значение параметра \"DeviceID\""},
             {"", "FFFFFFF7h, Некорректное значение параметра \"DeviceID\""},
             {"1 ", "FFFFFFF7h, Некорректное значение параметра \"DeviceID\""},
             {"7", "FFFFFFF7h, Устройство с таким ИДУстройства не подключено"}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.ID);
    EXPECT_FALSE(d->DisconnectEquipment(b.ID));
    EXPECT_EQ(Error(*d), b.Text);
  }

  for (int32_t format : {33, 34}) {
    d->SetFormatVersion(format);
    std::string description;
    EXPECT_TRUE(d->GetDescription(description));
    EXPECT_EQ(onectest::CheckLayout(description), "");
    // The closing quote in the search means that the version has to end an attribute's value.
    EXPECT_NE(description.find(FormatVersionText(format) + " (Win64)\""), std::string::npos);
  }
}

TEST_F(Driver1Cst30Test, ConnectAndDisconnect) {
  auto d = Make<TDriver1Cst30>();
  // Set before connecting, because the device takes the format version when it is opened, as
  // checked below.
  d->SetFormatVersion(34);
  std::string id;
  ASSERT_TRUE(d->ConnectEquipment(id, "ККТ", Connection())) << Error(*d);
  EXPECT_EQ(id, "1");
  EXPECT_EQ(Error(*d), "00h, Ошибок нет");
  ASSERT_NE(d->Device(), nullptr);
  // The port came from the document: nothing was set on the driver by name.
  EXPECT_EQ(d->Device()->Params().Port, kCom);
  EXPECT_EQ(d->Device()->Params().FormatVersion, 34);
  std::string second;
  ASSERT_TRUE(d->ConnectEquipment(second, "ККТ", Connection())) << Error(*d);
  EXPECT_EQ(second, "2");
  EXPECT_TRUE(d->DisconnectEquipment("1")) << Error(*d);
  // Disconnecting leaves no device selected, even though device 2 is still connected.
  EXPECT_EQ(d->Device(), nullptr);
  EXPECT_EQ(d->Devices().GetCount(), 1);
  // The smallest free number again.
  ASSERT_TRUE(d->ConnectEquipment(id, "ККТ", Connection()));
  EXPECT_EQ(id, "1");
  EXPECT_TRUE(d->DisconnectEquipment("1"));
  EXPECT_TRUE(d->DisconnectEquipment("2"));
  EXPECT_EQ(d->Devices().GetCount(), 0);
  // Number 2 was freed just above, so a second disconnect finds nothing and fails.
  EXPECT_FALSE(d->DisconnectEquipment("2"));

  // A value that does not convert: the others are taken, the device opens,
  // and the failure stays for GetLastError.
  ASSERT_TRUE(d->ConnectEquipment(id, "ККТ", Connection("<Parameter Name=\"Port\" Value=\"x\"/>")));
  // Success and a nonzero code occur together here. The document names Port twice; "x" is refused,
  // the valid port stays in force and the device opens, so the return value alone does not show
  // that every setting was taken.
  EXPECT_EQ(d->ResultCode(), -8);
  EXPECT_TRUE(d->DisconnectEquipment(id));

  // No Parameters root: nothing opens.
  EXPECT_FALSE(d->ConnectEquipment(id, "ККТ", "<ConnectionParameters/>"));
  EXPECT_EQ(Error(*d), "FFFFFFF8h, ConnectionParameters format error");
  EXPECT_FALSE(d->ConnectEquipment(id, "ККТ", "<Parameters"));
  // XML that cannot be parsed ends in the same code as a wrong root element.
  EXPECT_EQ(d->ResultCode(), -8);
  EXPECT_EQ(d->Devices().GetCount(), 0);

  // A device that does not answer: the failed open leaves no device.
  Emu.StopAnswering(true);
  EXPECT_FALSE(d->ConnectEquipment(id, "ККТ", Connection()));
  EXPECT_NE(d->ResultCode(), 0);
  EXPECT_EQ(d->Devices().GetCount(), 0);
  EXPECT_EQ(d->Device(), nullptr);
  Emu.StopAnswering(false);

  // No value of the administrator password reaches the log.
  const std::string log = onectest::ReadText(EngineLogFile);
  const size_t named = log.find("Parameter Name = AdminPassword; Value=");
  ASSERT_NE(named, std::string::npos);
  // The text searched for is 38 characters long, so this is the character right after "Value=". A
  // line end there means that the logged value is empty.
  EXPECT_TRUE(log[named + 38] == '\r' || log[named + 38] == '\n');
  // This search and the next cover the other two places a password could show up: the logged
  // document and the SetParameter entry.
  EXPECT_EQ(log.find("Name=\"AdminPassword\" Value"), std::string::npos);
  EXPECT_EQ(log.find("SetParameter  AdminPassword 30"), std::string::npos);
  // The device's own lines are named after its class.
  EXPECT_NE(log.find("TDevice1C3 Open3"), std::string::npos);
  EXPECT_EQ(log.find("TDevice1C Open3"), std::string::npos);
}

TEST_F(Driver1Cst30Test, DeviceTestAndActionsUseATemporaryDevice) {
  auto d = Make<TDriver1Cst30>();
  // Hands the settings to the driver by name instead of connecting, so the device list is empty
  // when the test starts.
  for (const auto& [name, value] : ReadConnectionParameters(Connection()))
    ASSERT_TRUE(d->SetParameter(name, OleVariant(value)));
  std::string description, demo;
  EXPECT_TRUE(d->DeviceTest(description, demo)) << description;
  EXPECT_NE(description, "");
  EXPECT_EQ(d->Devices().GetCount(), 0);
  // An unknown action is not an error: the call succeeds and no device stays in the list.
  EXPECT_TRUE(d->DoAdditionalAction("NoSuchAction"));
  EXPECT_EQ(d->Devices().GetCount(), 0);

  Emu.StopAnswering(true);
  EXPECT_FALSE(d->DeviceTest(description, demo));
  // When the temporary device cannot be opened, the description is the full error text, code
  // included.
  EXPECT_EQ(description, Error(*d));
  EXPECT_EQ(d->Devices().GetCount(), 0);
  Emu.StopAnswering(false);
}

using onectest::Count;

// The device operations, on the same frame.
class Driver1Cst30DevicesTest : public Driver1Cst30Test {};

TEST_F(Driver1Cst30DevicesTest, EveryDeviceOperationSelectsItsDeviceFirst) {
  auto d = Make<TDriver1Cst30>();
  std::string out;
  int32_t number = 0;
  // One row for each operation. The lambdas write to the shared out and number, whose values are
  // not checked. The documents are mere placeholders, because each call has to fail at selecting
  // the device before their content matters.
  const struct {
    const char* Name;
    std::function<VARIANT_BOOL(const std::string&)> Call;
    const char* Entry;  // empty: "<Name> DeviceID = 9"
    const char* End;    // empty: "<Name>.end"
  } ops[] = {
      {"GetDataKKT", [&](auto& id) { return d->GetDataKKT(id, out); }, "", ""},
      {"OperationFN", [&](auto& id) { return d->OperationFN(id, 1, "<x/>"); }, "OperationFN", ""},
      {"OpenShift", [&](auto& id) { return d->OpenShift(id, "<x/>", out); }, "", ""},
      {"CloseShift", [&](auto& id) { return d->CloseShift(id, "<x/>", out); }, "",
       "CloseShiftFN.end"},
      {"ProcessCheck", [&](auto& id) { return d->ProcessCheck(id, VARIANT_TRUE, "<x/>", out); }, "",
       ""},
      {"ProcessCorrectionCheck",
       [&](auto& id) { return d->ProcessCorrectionCheck(id, false, "<pkg/>", out); }, "", ""},
      {"CashInOutcome", [&](auto& id) { return d->CashInOutcome(id, "<x/>", 5); }, "", ""},
      {"PrintXReport", [&](auto& id) { return d->PrintXReport(id, "<x/>"); }, "", ""},
      {"GetCurrentStatus", [&](auto& id) { return d->GetCurrentStatus(id, "<x/>", out); }, "", ""},
      {"ReportCurrentStatusOfSettlements",
       [&](auto& id) { return d->ReportCurrentStatusOfSettlements(id, "<in/>", out); },
       "ReportCurrentStatusOfSettlements DeviceID =9 <in/>", ""},
      {"OpenCashDrawer", [&](auto& id) { return d->OpenCashDrawer(id); }, "", ""},
      {"GetLineLength", [&](auto& id) { return d->GetLineLength(id, number); }, "", ""},
      {"PrintCheckCopy", [&](auto& id) { return d->PrintCheckCopy(id, "12"); },
       "PrintCheckCopy DeviceID = 9; CheckNumber = 12", ""},
      {"PrintTextDocument", [&](auto& id) { return d->PrintTextDocument(id, "<x/>"); }, "", ""},
      {"OpenSessionRegistrationKM", [&](auto& id) { return d->OpenSessionRegistrationKM(id); }, "",
       ""},
      {"CloseSessionRegistrationKM", [&](auto& id) { return d->CloseSessionRegistrationKM(id); },
       "", ""},
      {"RequestKM", [&](auto& id) { return d->RequestKM(id, "<x/>", out); }, "", ""},
      {"GetProcessingKMResult", [&](auto& id) { return d->GetProcessingKMResult(id, out, number); },
       "", ""},
      {"ConfirmKM", [&](auto& id) { return d->ConfirmKM(id, "guid", 1); }, "", ""},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.Name);
    // Plants an error first, so the text checked next must come from the call itself.
    d->SetError(5, "earlier");
    // "9" is well formed but not connected, and "x9" is malformed, so each operation meets both
    // ways in which selection fails.
    EXPECT_FALSE(op.Call("9"));
    EXPECT_EQ(Error(*d), "FFFFFFF7h, Устройство с таким ИДУстройства не подключено");
    EXPECT_FALSE(op.Call("x9"));
    EXPECT_EQ(Error(*d), "FFFFFFF7h, Некорректное значение параметра \"DeviceID\"");
  }
  // Read once after all the calls, so the counts below add up both calls of each operation.
  const std::string log = onectest::ReadText(EngineLogFile);
  for (const auto& op : ops) {
    SCOPED_TRACE(op.Name);
    const std::string name = op.Name;
    // Tests the first character: an empty Entry falls back to the usual form, for example
    // "OpenShift DeviceID = 9".
    const std::string entry = *op.Entry ? op.Entry : name + " DeviceID = 9";
    const std::string end = *op.End ? op.End : name + ".end";
    // The log is in the Windows code page: only its Latin texts here.
    EXPECT_NE(log.find("TDriver1Cst30 " + entry + "\r\n"), std::string::npos) << entry;
    // Two, one for "9" and one for "x9". The class name in front and " Error " behind keep an
    // operation from matching another with a longer name.
    EXPECT_EQ(Count(log, "TDriver1Cst30 " + name + " Error "), 2);
    // The closing entry is written even when the operation fails, so each entry has its end.
    EXPECT_EQ(Count(log, "TDriver1Cst30 " + end + "\r\n"), 2) << end;
  }
  // The correction check logs its package although no device was found.
  EXPECT_NE(log.find("TDriver1Cst30 Package: <pkg/>"), std::string::npos);
  EXPECT_NE(log.find("Device 9  not found. Devices list: 0 Items"), std::string::npos);
}

TEST_F(Driver1Cst30DevicesTest, TheOperationsReachTheSelectedDevice) {
  auto d = Make<TDriver1Cst30>();
  const std::string connection = onectest::ConnectionParameters30(kCom);
  std::string first, second;
  ASSERT_TRUE(d->ConnectEquipment(first, "ККТ", connection)) << Error(*d);
  ASSERT_TRUE(d->ConnectEquipment(second, "ККТ", connection)) << Error(*d);
  // The device connected last is the selected one, so the calls on the first device below really
  // have to switch.
  ASSERT_EQ(d->Device()->GetName(), second);

  // Empties the record, so that the commands sent while connecting are not counted.
  Commands();
  ASSERT_TRUE(d->OpenCashDrawer(first)) << Error(*d);
  EXPECT_EQ(d->Device()->GetName(), first);
  const auto drawers = onectest::OfCode(Commands(), 0x28);
  ASSERT_EQ(drawers.size(), 1u);
  // The command code is at index 0 and the drawer number at index 5. This interface's call takes
  // no drawer number, so the driver supplies 0.
  EXPECT_EQ(static_cast<uint8_t>(drawers[0][5]), 0) << "always drawer 0";
  int32_t length = 0;
  ASSERT_TRUE(d->GetLineLength(first, length)) << Error(*d);
  // The division gives 48.
  EXPECT_EQ(length, 576 / 12);
  EXPECT_EQ(Error(*d), "00h, Ошибок нет");
  EXPECT_TRUE(d->DisconnectEquipment(first));
  EXPECT_TRUE(d->DisconnectEquipment(second));
  const std::string log = onectest::ReadText(EngineLogFile);
  EXPECT_NE(log.find("TDriver1Cst30 OpenCashDrawer DeviceID = 1"), std::string::npos);
  EXPECT_NE(log.find("TDriver1Cst30 GetLineLength.end"), std::string::npos);
}

TEST_F(Driver1Cst30DevicesTest, AFailingEquipmentTestLeavesNoDeviceOpen) {
  auto d = Make<TDriver1Cst30>();
  const std::string connection = onectest::ConnectionParameters30(kCom);
  std::string description, demo;

  // Silent from the start: the connection fails, the test runs not at all.
  Emu.StopAnswering(true);
  EXPECT_FALSE(d->EquipmentTest("ККТ", connection, description, demo));
  // The connection's failure is reported through the error state only; the description stays
  // empty.
  EXPECT_EQ(description, "");
  EXPECT_NE(d->ResultCode(), 0);
  EXPECT_EQ(d->Devices().GetCount(), 0);
  Emu.StopAnswering(false);

  // Silent once connected: the device's own test fails, and says so.
  std::string id;
  Commands();
  ASSERT_TRUE(d->ConnectEquipment(id, "ККТ", connection)) << Error(*d);
  // The number of commands one connect takes, measured here instead of being written down. If it
  // were 12, the emulator would answer 12 commands and ignore the thirteenth, so connecting
  // succeeds and the test that follows does not.
  const int connecting = static_cast<int>(Commands().size());
  // Disconnects after the count is taken, so that only connecting is measured and the list is
  // empty for the next step.
  ASSERT_TRUE(d->DisconnectEquipment(id));
  // Each command waits 300 ms for its answer, not its own time-out.
  d->Driver().Set_CommandTimeout(300);
  d->Driver().Set_UseCommandTimeout(VARIANT_TRUE);
  State([&](velkor::emu::DeviceState& s) { velkor::emu::FallSilentAfter(s, connecting); });
  EXPECT_FALSE(d->EquipmentTest("ККТ", connection, description, demo));
  // Unlike the failed connection above, a failed test fills the description: "Error: " at the
  // start, with the driver's result text inside.
  EXPECT_EQ(description.rfind("Error: ", 0), 0u) << description;
  EXPECT_NE(d->ResultCode(), 0);
  EXPECT_NE(description.find(d->ResultDescription()), std::string::npos)
      << description << " / " << Error(*d);
  // The device was connected by the call itself, so the call must also remove it and clear the
  // selection when the test fails.
  EXPECT_EQ(d->Devices().GetCount(), 0);
  EXPECT_EQ(d->Device(), nullptr);
  State([](velkor::emu::DeviceState& s) { velkor::emu::FallSilentAfter(s, -1); });
  EXPECT_NE(onectest::ReadText(EngineLogFile).find("TDriver1Cst30 Equipment test Error "),
            std::string::npos);
}

}  // namespace
