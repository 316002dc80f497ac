// The add-in of interfaces 3.x and 4.x as the 1C platform drives it: made by
// ProgID from the registered library, every call through ILanguageExtender
// by its Russian name, against the emulator on a pty.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onec/tests/AddinHost.h"
#include "onec/tests/DeviceTestSupport.h"
#include "onec/tests/OnecTestSupport.h"

namespace {

using onectest::TAddinHost;

class Addin1C30Test : public onectest::AddinDeviceTest {
 protected:
  std::string Connection() const { return onectest::ConnectionParameters30(kCom); }

  // ConnectEquipment by its Russian name; the DeviceID, empty on a failure.
  std::string Connect(TAddinHost& Host) {
    std::vector<OleVariant> args{OleVariant("junk"), OleVariant("ККТ"), OleVariant(Connection())};
    const bool ok = Host.Call("ПодключитьОборудование", args).AsBool();
    EXPECT_EQ(ok, !args[0].AsString().empty());
    return args[0].AsString();
  }

  // The registration data's attribute names, read back by python's parser.
  static std::vector<std::string> Names(const std::string& Text) {
    std::vector<std::string> out;
    for (const auto& [name, value] : onectest::Attributes(Text)) out.push_back(name);
    return out;
  }

  // The host's EquipmentTest: its result and the Description it gave.
  static bool EquipmentTest(TAddinHost& Host, const std::string& Parameters,
                            std::string& Description) {
    std::vector<OleVariant> args{OleVariant("ККТ"), OleVariant(Parameters), OleVariant("junk"),
                                 OleVariant("junk")};
    const bool ok = Host.Call("ТестированиеОборудования", args).AsBool();
    Description = args[2].AsString();
    EXPECT_EQ(args[3].AsString(), "");
    return ok;
  }
};

TEST_F(Addin1C30Test, TheDescriptiveMembersAndTheFormatVersion) {
  TAddinHost host("Addin.Velkor1C30");
  ASSERT_TRUE(host);
  EXPECT_EQ(host.Name, "Velkor1C30");
  // The first call of all makes the driver object.
  EXPECT_EQ(host.Get("sm_FormatVersion").AsInteger(), 30);
  EXPECT_EQ(host("ПолучитьРевизиюИнтерфейса").AsInteger(), 4006);
  EXPECT_EQ(host.LastError(), "00h, ");

  // A failing call hands back empty texts.
  std::vector<OleVariant> kkt{OleVariant("9"), OleVariant("junk")};
  EXPECT_FALSE(host.Call("ПолучитьПараметрыККТ", kkt).AsBool());
  EXPECT_EQ(kkt[1].AsString(), "");
  int32_t code = 0;
  EXPECT_EQ(host.LastError(&code), "FFFFFFF7h, Устройство с таким ИДУстройства не подключено");
  EXPECT_EQ(code, -9);
  // An integer out the failing member never wrote is the caller's.
  std::vector<OleVariant> length{OleVariant("9"), OleVariant(int32_t(17))};
  EXPECT_FALSE(host.Call("ПолучитьШиринуСтроки", length).AsBool());
  EXPECT_EQ(length[1].AsInteger(), 17);
  std::vector<OleVariant> setup{OleVariant("junk"), OleVariant(""), OleVariant("junk"),
                                OleVariant(false), OleVariant(int32_t(5))};
  EXPECT_FALSE(host.Call("АвтонастройкаОборудования", setup).AsBool());
  EXPECT_EQ(setup[0].AsString(), "");
  EXPECT_EQ(setup[2].AsString(), "");
  EXPECT_EQ(host.LastError(),
            "FFFFFFF8h, Автонастройка не поддерживается в текущей версии драйвера");
  // The name with its trailing blank.
  EXPECT_FALSE(host("УстановитьЛокализацию ", "en", "").AsBool());
  EXPECT_EQ(host.LastError(&code), "FFFFFFF4h, Не поддерживается в данной версии драйвера");
  EXPECT_TRUE(host("УстановитьИнформациюПриложения", "<x/>").AsBool());

  for (int32_t format : {33, 34}) {
    host.Put("sm_FormatVersion", OleVariant(format));
    std::vector<OleVariant> description{OleVariant("junk")};
    ASSERT_TRUE(host.Call("ПолучитьОписание", description).AsBool());
    const std::string text = description[0].AsString();
    EXPECT_NE(text.find(format < 34 ? "3.2 (Win64)\"" : "4.6 (Win64)\""), std::string::npos)
        << text;
    EXPECT_EQ(onectest::CheckLayout(text), "");
  }
  std::vector<OleVariant> table{OleVariant("junk"), OleVariant()};
  table[0] = OleVariant("");
  ASSERT_TRUE(host.Call("ПараметрыОборудования", table).AsBool());
  EXPECT_EQ(onectest::CheckLayout(table[1].AsString()), "");

  host.Finish();
  const std::string log = Log();
  EXPECT_NE(log.find("TVelkor1C30 GetInterfaceRevision = 4006"), std::string::npos) << log;
  // The log is in the Windows code page: only its Latin texts here.
  EXPECT_NE(log.find("TVelkor1C30 GetLastError(ErrorDescription: FFFFFFF7h, "), std::string::npos);
  EXPECT_NE(log.find("): -9\r\n"), std::string::npos);
  EXPECT_NE(log.find("TVelkor1C30 GetLineLength(DeviceID: 9)"), std::string::npos);
  EXPECT_NE(log.find("TVelkor1C30 GetLineLength(LineLength: 17): False"), std::string::npos);
}

TEST_F(Addin1C30Test, ConnectReadTheRegistrationDataAndDisconnect) {
  for (int32_t format : {30, 34}) {
    SCOPED_TRACE(format);
    TAddinHost host("Addin.Velkor1C30");
    ASSERT_TRUE(host);
    // Open copies the format version into the device.
    host.Put("sm_FormatVersion", OleVariant(format));
    const std::string id = Connect(host);
    ASSERT_EQ(id, "1") << host.LastError();

    std::vector<OleVariant> kkt{OleVariant(id), OleVariant("junk")};
    ASSERT_TRUE(host.Call("ПолучитьПараметрыККТ", kkt).AsBool()) << host.LastError();
    const std::string text = kkt[1].AsString();
    EXPECT_EQ(onectest::CheckLayout(text), "") << text;
    const auto names = Names(text);
    ASSERT_EQ(names.size(), format < 34 ? 30u : 37u) << text;
    EXPECT_EQ(names.front(), "KKTNumber");
    EXPECT_EQ(names[29], "SenderEmail");
    if (format >= 34) {
      EXPECT_EQ(names.back(), "IsWholesaleTrade");
    }
    for (const auto& [name, value] : onectest::Attributes(text))
      if (name == "FNSerialNumber") {
        EXPECT_EQ(value, "9999078900012345");
      }

    std::vector<OleVariant> length{OleVariant(id), OleVariant(int32_t(0))};
    ASSERT_TRUE(host.Call("ПолучитьШиринуСтроки", length).AsBool()) << host.LastError();
    EXPECT_GT(length[1].AsInteger(), 0);

    EXPECT_TRUE(host("ОтключитьОборудование", id).AsBool()) << host.LastError();
    EXPECT_FALSE(host("ОтключитьОборудование", id).AsBool());
    EXPECT_EQ(host.LastError(), "FFFFFFF7h, Устройство с таким ИДУстройства не подключено");
  }
  // The document's password reaches no log: the call's parameter line
  // leaves the document out, the driver object writes it anew without it.
  for (const std::string& log : {Log(), onectest::ReadText(EngineLogFile)}) {
    EXPECT_EQ(log.find("Name=\"AdminPassword\" Value=\"30\""), std::string::npos);
    EXPECT_EQ(log.find("AdminPassword; Value=30"), std::string::npos);
  }
}

TEST_F(Addin1C30Test, EquipmentTestClosesWhatItTested) {
  TAddinHost host("Addin.Velkor1C30");
  ASSERT_TRUE(host);
  std::string description;
  ASSERT_TRUE(EquipmentTest(host, Connection(), description)) << host.LastError();
  EXPECT_NE(description.find("№"), std::string::npos) << description;

  // Every tested device went: the next connection takes number 1.
  EXPECT_EQ(Connect(host), "1") << host.LastError();
}

}  // namespace
