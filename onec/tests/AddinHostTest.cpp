// The add-ins of interfaces 1.0 and 1.1 as the 1C platform drives them:
// made by ProgID from the registered library, every call through
// ILanguageExtender by name with the values array as a VT_DISPATCH element,
// against the emulator on a pty; the device's record shows what was sent.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "automation/VelkorInterfaces.h"
#include "automation/oleMain.h"
#include "emulator/EmulatorBytes.h"
#include "onec/tests/AddinHost.h"
#include "onec/tests/DeviceTestSupport.h"
#include "onec/tests/OnecTestSupport.h"
#include "platform/serial/SerialPortMap.h"

namespace {

using onectest::Count;
using onectest::OfCode;
using onectest::TAddinHost;
using velkor::emu::Le;

// The print commands of a text line (plain and in a font).
bool PrintedText(const std::vector<std::string>& All) {
  return !OfCode(All, 0x17).empty() || !OfCode(All, 0x2F).empty();
}

class AddinHostTest : public onectest::AddinDeviceTest {
 protected:
  OleVariant ValuesArray() { return OleVariant(static_cast<IDispatch*>(&Values)); }
};

// Takes the device of COM args[0] for itself in this other process, as a
// driver does (an exclusive lock on the opened device); 0 when it can.
VELKOR_CHILD(TakePort) {
  const int fd =
      open(velkor::serial::ComPortPath(std::stoi(args.at(0))).c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return 10;
  const int r = flock(fd, LOCK_EX | LOCK_NB);
  close(fd);
  return r == 0 ? 0 : 11;
}

TEST_F(AddinHostTest, Interface10ReceiptThroughTheHostAsTheDeviceRecordsIt) {
  TAddinHost host("Addin.Velkor1C");
  ASSERT_TRUE(host);
  EXPECT_EQ(host.Name, "Velkor1C");
  onectest::FillDeviceArray(Values, kCom);
  std::vector<OleVariant> open{ValuesArray(), OleVariant()};
  ASSERT_TRUE(host.Call("Подключить", open).AsBool()) << host.LastError();
  const std::string id = open[1].AsString();
  EXPECT_EQ(id, "2") << "device 1 is made at construction";
  EXPECT_FALSE(Values.Values[5].AsString().empty()) << "the serial number goes into element 5";

  ASSERT_TRUE(host("ОткрытьЧек", id, true, false, true, OleVariant(), OleVariant()).AsBool())
      << host.LastError();
  Commands();
  // Numbers as 1C passes them: whole ones as integers, the tax rate as a
  // double where the interface takes a single.
  ASSERT_TRUE(host("PrintFiscalString", id, "Товар", 3, 33.33, 100.0, 1, 20.0).AsBool())
      << host.LastError();
  auto sent = Commands();
  const auto sales = OfCode(sent, 0x80);
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_EQ(Le(sales[0], 5, 5), 3000u);
  EXPECT_EQ(Le(sales[0], 10, 5), 3333u);
  const auto charges = OfCode(sent, 0x87);
  ASSERT_EQ(charges.size(), 1u);
  EXPECT_EQ(Le(charges[0], 5, 5), 1u) << "the 0.01 to the amount";

  ASSERT_TRUE(host("PrintNonFiscalString", id, "&discount;10,5;1;0;0;0;Скидка").AsBool())
      << host.LastError();
  sent = Commands();
  const auto discounts = OfCode(sent, 0x86);
  ASSERT_EQ(discounts.size(), 1u);
  EXPECT_EQ(Le(discounts[0], 5, 5), 1050u);
  EXPECT_EQ(static_cast<uint8_t>(discounts[0][10]), 1) << "tax group 1";
  EXPECT_FALSE(PrintedText(sent)) << "a discount line prints nothing else";

  // 300.00 less 10.50: 139.00 in cash and the fourth payment.
  ASSERT_TRUE(host("PrintFiscalString", id, "Товар 2", 2, 100, 200, 1, 0).AsBool());
  host.Put("PayType4", OleVariant(150.5));
  ASSERT_TRUE(host("CloseCheck", id, 139, 0, 0).AsBool()) << host.LastError();
  const auto closes = OfCode(Commands(), 0x85);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(Le(closes[0], 5, 5), 13900u);
  EXPECT_EQ(Le(closes[0], 20, 5), 15050u) << "PayType4 is the fourth payment";

  int32_t code = -1;
  EXPECT_EQ(host.LastError(&code), "00h, Ошибок нет");
  EXPECT_EQ(code, 0);

  // Done and the last Release free the device and its port, left open
  // here: another process takes the same port at once.
  EXPECT_NE(velkor::testing::RunChild("TakePort", {std::to_string(kCom)}), 0) << "held while open";
  host.Finish();
  EXPECT_EQ(velkor::testing::RunChild("TakePort", {std::to_string(kCom)}), 0);
}

TEST_F(AddinHostTest, BadAndClosedDeviceIDsAnswerFalseWithTheirTexts) {
  TAddinHost host("Addin.Velkor1C");
  ASSERT_TRUE(host);
  int32_t code = 0;
  EXPECT_FALSE(host("Close", "abc").AsBool());
  EXPECT_EQ(host.LastError(&code), "FFFFFFF7h, Некорректное значение параметра \"DeviceID\"");
  EXPECT_EQ(code, -9);
  EXPECT_FALSE(host("НапечататьОтчетБезГашения", "7").AsBool());
  EXPECT_EQ(host.LastError(&code), "FFFFFFF7h, Устройство с таким ИДУстройства не подключено");
  EXPECT_EQ(code, -9);

  // A failed open leaves the list as it was: the next open is still "2".
  onectest::FillDeviceArray(Values, kCom + 1);
  std::vector<OleVariant> open{ValuesArray(), OleVariant()};
  EXPECT_FALSE(host.Call("Open", open).AsBool());
  EXPECT_EQ(open[1].AsString(), "");
  onectest::FillDeviceArray(Values, kCom);
  open = {ValuesArray(), OleVariant()};
  ASSERT_TRUE(host.Call("Open", open).AsBool()) << host.LastError();
  EXPECT_EQ(open[1].AsString(), "2");
}

TEST_F(AddinHostTest, Interface11SettingsByNameThenOpenAtTheirSpeed) {
  TAddinHost host("Addin.Velkor1C11");
  ASSERT_TRUE(host);
  EXPECT_EQ(host.Name, "Velkor1C11");

  std::vector<OleVariant> description(7);
  ASSERT_TRUE(host.Call("GetDescription", description).AsBool());
  EXPECT_EQ(description[3].AsInteger(), 1005);
  EXPECT_EQ(description[2].AsString(), "ФискальныйРегистратор");

  std::vector<OleVariant> table(1);
  ASSERT_TRUE(host.Call("ПолучитьПараметры", table).AsBool());
  const std::string settings = table[0].AsString();
  EXPECT_EQ(Count(settings, "<Page "), 4) << settings;
  EXPECT_EQ(onectest::CheckLayout(settings), "");
  std::vector<OleVariant> actions(1);
  ASSERT_TRUE(host.Call("GetAdditionalActions", actions).AsBool());
  EXPECT_EQ(onectest::CheckLayout(actions[0].AsString()), "");

  Emu.SetSpeed(9600);
  host("SetParameter", "Port", kCom);
  host("SetParameter", "ProtocolType", 1);
  host("SetParameter", "Baudrate", 9600);
  host("SetParameter", "Timeout", 1000);
  // Names are exact: this one is nobody's.
  host("SetParameter", "port", kCom + 1);
  host("SetParameter", "AdminPassword", 30);
  std::vector<OleVariant> open(1);
  ASSERT_TRUE(host.Call("Подключить", open).AsBool()) << host.LastError();
  const std::string id = open[0].AsString();
  EXPECT_EQ(Emu.SpeedsSeen().front(), 9600u);
  // A device not open: false, the line length as the caller passed it.
  std::vector<OleVariant> length{OleVariant("9"), OleVariant(int32_t(17))};
  EXPECT_FALSE(host.Call("ПолучитьШиринуСтроки", length).AsBool());
  EXPECT_EQ(length[1].AsInteger(), 17);

  Commands();
  EXPECT_TRUE(host("DoAdditionalAction", "TaxReport").AsBool()) << host.LastError();
  EXPECT_FALSE(PrintedText(Commands())) << "the 1.1 list has no actions";

  // The raw exchange: exactly the bytes given; the answer as hex; the
  // password bytes of the command stay out of the log.
  Commands();
  std::vector<OleVariant> hex{OleVariant(id), OleVariant("FC"), OleVariant()};
  ASSERT_TRUE(host.Call("УправлениеУстройствомХекс", hex).AsBool()) << host.LastError();
  EXPECT_EQ(Commands().back(), "\xFC");
  EXPECT_EQ(hex[2].AsString().substr(0, 6), "FC 00 ");
  hex = {OleVariant(id), OleVariant("13 1E 00 00 00"), OleVariant()};
  ASSERT_TRUE(host.Call("DeviceControlHEX", hex).AsBool()) << host.LastError();

  ASSERT_TRUE(host("PrintNonFiscalString", id, "AБ").AsBool()) << host.LastError();
  ASSERT_TRUE(host("Close", id).AsBool());
  host.Finish();

  const std::string log = Log();
  EXPECT_NE(log.find("PrintText2 0041 0411 "), std::string::npos) << log;
  EXPECT_NE(log.find("SetParameter(AdminPassword)"), std::string::npos) << log;
  EXPECT_EQ(log.find("SetParameter(AdminPassword, "), std::string::npos);
  EXPECT_NE(log.find("SetParameter(Baudrate, 9600)"), std::string::npos);
  EXPECT_NE(log.find("DeviceControlHex(" + id + ", Tx: \"FC\")"), std::string::npos);
  EXPECT_NE(log.find("DeviceControlHex(" + id + ", Tx: \"13 ** ** ** **\")"), std::string::npos);
  EXPECT_EQ(log.find("13 1E 00 00 00"), std::string::npos);
  EXPECT_EQ(log.find("VT_I4:30"), std::string::npos) << "a password's value";
}

}  // namespace
