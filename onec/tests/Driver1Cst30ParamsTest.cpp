// The settings table, the settings by name, the ConnectionParameters
// document and the DriverDescription document of the 3.x driver object.

#include "onec/Driver1Cst30Params.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/DriverError.h"
#include "link/untVelkor.h"
#include "onec/XmlUtils.h"
#include "onec/tests/DeviceTestSupport.h"
#include "onec/tests/OnecTestSupport.h"
#include "settings/TimeZoneUtil.h"

namespace {

using nlohmann::json;

// Checks the functions behind the 3.x settings and description documents without connecting a
// device. CreateParamList30 builds the table of settings, ReadConnectionParameters turns a
// document into name and value pairs, and SetParam30 converts one such value into a field of
// TDeviceParams17. The log-text functions are held to the rule that the administrator password's
// value never appears in their result. The last test differs from the others: it registers the
// driver library and compares the description data with a live automation object.
TEST(Driver1Cst30Params, SettingsTable) {
  TParamList1C list;
  CreateParamList30(list);
  EXPECT_EQ(onectest::CheckLayout(list.ToString()), "");
  // Expected pages in order. Each caption is checked twice, once for the page and once for its
  // only group.
  struct {
    const char* Caption;
    std::vector<std::string> Items;
  } pages[] = {
      {"Параметры связи",
       {"ConnectionType", "ProtocolType", "Port", "Baudrate", "Timeout", "ComputerName",
        "IPAddress", "TCPPort"}},
      {"Параметры устройства", {"AdminPassword", "QRCodeDotWidth", "CheckClock", "TimeZone"}},
      {"Формат чека",
       {"DisablePrintReports", "EnablePaymentSignPrint", "ItemNameLength", "CheckFontNumber",
        "EnableNonFiscalHeader", "EnableNonFiscalFooter", "UseRepeatDocument"}},
  };
  // ASSERT, because the loop indexes both the list and the three expected pages by the same
  // number.
  ASSERT_EQ(list.Pages.Count(), 3);
  for (int32_t p = 0; p < 3; ++p) {
    const TParamList1CPage& page = list.Pages.Items(p);
    EXPECT_EQ(page.Caption, pages[p].Caption);
    ASSERT_EQ(page.Groups.Count(), 1);
    EXPECT_EQ(page.Groups.Items(0).Caption, pages[p].Caption);
    std::vector<std::string> names;
    for (const auto& item : page.Groups.Items(0).Items) names.push_back(item->Name);
    EXPECT_EQ(names, pages[p].Items);
  }
  // References into list, one for each page's only group, so list has to outlive them.
  const TParamList1CItems& link = list.Pages.Items(0).Groups.Items(0).Items;
  const TParamList1CItems& device = list.Pages.Items(1).Groups.Items(0).Items;
  const TParamList1CItems& format = list.Pages.Items(2).Groups.Items(0).Items;

  // Port n stands at index n - 1 with the value n: index 0 is COM1 with "1", index 255 is COM256
  // with "256".
  const TParam1CChoiceList& ports = link.ItemByName("Port")->ChoiceList;
  ASSERT_EQ(ports.Count(), 256);
  EXPECT_EQ(ports.Items(0).Name, "COM1");
  EXPECT_EQ(ports.Items(0).Value, "1");
  EXPECT_EQ(ports.Items(255).Name, "COM256");
  EXPECT_EQ(ports.Items(255).Value, "256");
  std::vector<std::string> types;
  for (const auto& c : link.ItemByName("ConnectionType")->ChoiceList) types.push_back(c->Value);
  // The values are not consecutive: 4 is not offered, so an item's index cannot stand in for its
  // value.
  EXPECT_EQ(types, (std::vector<std::string>{"0", "1", "2", "3", "5", "6"}));
  const TParam1CChoiceList& speeds = link.ItemByName("Baudrate")->ChoiceList;
  ASSERT_EQ(speeds.Count(), 10);
  EXPECT_EQ(speeds.Items(9).Name, "921600");
  // The value is the rate itself, the same text as the name, and not the index 9.
  EXPECT_EQ(speeds.Items(9).Value, "921600");

  // Items selects the page on which the name is looked up. Defaults are compared as text whatever
  // the type, so a Boolean is "False" and a Number is "30".
  struct {
    const TParamList1CItems& Items;
    const char* Name;
    const char* Type;
    const char* Default;
  } defaults[] = {
      {link, "Timeout", "Number", "10000"},
      {link, "IPAddress", "String", "127.0.0.1"},
      {link, "TCPPort", "Number", "7778"},
      {device, "AdminPassword", "Number", "30"},
      {device, "CheckClock", "Boolean", "False"},
      {device, "TimeZone", "Number", "0"},
      {format, "EnablePaymentSignPrint", "Boolean", "True"},
      {format, "CheckFontNumber", "Number", "1"},
  };
  for (const auto& d : defaults) {
    SCOPED_TRACE(d.Name);
    const TParamList1CItem* item = d.Items.ItemByName(d.Name);
    // The lookup gives a pointer, so this has to stop the test before the pointer is used.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->TypeValue, d.Type);
    EXPECT_EQ(item->DefaultValue, d.Default);
  }

  const TParamList1CItem& zone = *device.ItemByName("TimeZone");
  EXPECT_EQ(zone.Caption, "Часовая зона");
  EXPECT_EQ(zone.Description, "Способ получения часовой зоны");
  // Where values are checked they are the index less two: index 0 has "-2", index 2 has "0" and
  // index 13 has "11".
  ASSERT_EQ(zone.ChoiceList.Count(), 14);
  EXPECT_EQ(zone.ChoiceList.Items(0).Value, "-2");
  // This caption depends on the machine's own time zone, so the expected text is put together at
  // run time.
  EXPECT_EQ(zone.ChoiceList.Items(1).Name,
            "Использовать часовую зону ОС: " + TimeZoneToStr(GetSystemTimeZone()));
  EXPECT_EQ(zone.ChoiceList.Items(2).Value, "0");
  EXPECT_EQ(zone.ChoiceList.Items(4).Name, "МСК (Москва, Санкт-Петербург, Ставрополь)");
  EXPECT_EQ(zone.ChoiceList.Items(13).Value, "11");
}

TEST(Driver1Cst30Params, SettingsByName) {
  using Get = std::function<std::string(const TDeviceParams17&)>;
  // The three helpers turn a pointer to a bool, int32_t or string field into a getter that returns
  // text. This lets one table hold cases for fields of different types.
  auto b = [](bool TDeviceParams17::*F) -> Get {
    return [F](const TDeviceParams17& P) { return std::string(P.*F ? "true" : "false"); };
  };
  auto i = [](int32_t TDeviceParams17::*F) -> Get {
    return [F](const TDeviceParams17& P) { return std::to_string(P.*F); };
  };
  auto s = [](std::string TDeviceParams17::*F) -> Get {
    return [F](const TDeviceParams17& P) { return P.*F; };
  };
  // Two kinds of Boolean appear here. EnablePaymentSignPrint compares text, so "yes" and an empty
  // value are simply false, while CheckClock uses the variant's own conversion, where the number 2
  // is true and "yes" fails. The names "port", FormatVersion and LogFileName are not settings
  // here: they are ignored without an error and the field keeps its initial value.
  struct {
    const char* Name;
    OleVariant Value;
    Get Field;
    const char* Expected;  // nullptr: the value does not convert
  } cases[] = {
      {"EnablePaymentSignPrint", OleVariant("TRUE"), b(&TDeviceParams17::EnablePaymentSignPrint),
       "true"},
      {"EnablePaymentSignPrint", OleVariant("1"), b(&TDeviceParams17::EnablePaymentSignPrint),
       "true"},
      {"EnablePaymentSignPrint", OleVariant("yes"), b(&TDeviceParams17::EnablePaymentSignPrint),
       "false"},
      {"EnablePaymentSignPrint", OleVariant("False"), b(&TDeviceParams17::EnablePaymentSignPrint),
       "false"},
      {"EnablePaymentSignPrint", OleVariant(""), b(&TDeviceParams17::EnablePaymentSignPrint),
       "false"},
      {"ODEnabled", OleVariant("true"), b(&TDeviceParams17::ODEnabled), "true"},
      {"CheckClock", OleVariant("TRUE"), b(&TDeviceParams17::CheckClock), "true"},
      {"CheckClock", OleVariant(true), b(&TDeviceParams17::CheckClock), "true"},
      {"CheckClock", OleVariant(int32_t(2)), b(&TDeviceParams17::CheckClock), "true"},
      {"CheckClock", OleVariant("yes"), b(&TDeviceParams17::CheckClock), nullptr},
      {"UseRepeatDocument", OleVariant("false"), b(&TDeviceParams17::UseRepeatDocument), "false"},
      {"KgKKTEnabled", OleVariant("1"), b(&TDeviceParams17::KgKKTEnabled), "true"},
      {"ODFFDVersion", OleVariant("4"), i(&TDeviceParams17::ODFFDVersion), "4"},
      {"ODFFDVersion", OleVariant("abc"), i(&TDeviceParams17::ODFFDVersion), nullptr},
      {"Port", OleVariant("7"), i(&TDeviceParams17::Port), "7"},
      {"Port", OleVariant(int32_t(12)), i(&TDeviceParams17::Port), "12"},
      {"Port", OleVariant("x"), i(&TDeviceParams17::Port), nullptr},
      {"port", OleVariant("7"), i(&TDeviceParams17::Port), "0"},
      {"TimeZone", OleVariant("-1"), i(&TDeviceParams17::TimeZone), "-1"},
      {"AdminPassword", OleVariant("29"), i(&TDeviceParams17::AdminPassword), "29"},
      {"Baudrate", OleVariant("115200"), i(&TDeviceParams17::Baudrate), "115200"},
      {"IPAddress", OleVariant("10.0.0.5"), s(&TDeviceParams17::IPAddress), "10.0.0.5"},
      {"KgKKTUrl", OleVariant("https://k"), s(&TDeviceParams17::KgKKTUrl), "https://k"},
      {"FormatVersion", OleVariant("40"), i(&TDeviceParams17::FormatVersion), "0"},
      {"LogFileName", OleVariant("x.log"), s(&TDeviceParams17::LogFileName), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + c.Value.AsString());
    // A new object for each case, so no value carries over and an ignored name shows the field's
    // initial value.
    TDeviceParams17 p;
    const std::string before = c.Field(p);
    if (c.Expected) {
      SetParam30(p, c.Name, c.Value);
      EXPECT_EQ(c.Field(p), c.Expected);
    } else {
      // SetParam30 lets the conversion error out to its caller. The field must still hold what it
      // held before the call.
      EXPECT_ANY_THROW(SetParam30(p, c.Name, c.Value));
      EXPECT_EQ(c.Field(p), before);
    }
  }
  EXPECT_EQ(SetParamLogText("Port", OleVariant("5")), "SetParameter  Port 5");
  // The entry is still written for the password, but it ends after the name and a space.
  EXPECT_EQ(SetParamLogText("AdminPassword", OleVariant("4711")), "SetParameter  AdminPassword ");
}

TEST(Driver1Cst30Params, ConnectionParameters) {
  // Only some of these elements count. Names are case-sensitive, so "parameter" is skipped, as are
  // "Other" and the Timeout that has no Value. The order of the attributes does not matter.
  const std::string doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<Parameters>
  <Parameter Name="Port" Value="5"/>
  <parameter Name="Port" Value="6"/>
  <Parameter Name="Timeout"/>
  <Other Name="Timeout" Value="1"/>
  <Parameter Name="AdminPassword" Value="4711"/>
  <Parameter Value="1" Name="Port"/>
</Parameters>)";
  using L = std::vector<std::pair<std::string, std::string>>;
  // Duplicates are kept in document order: Port comes out first with "5" and again with "1". A
  // caller that applies the pairs in turn ends with "1".
  EXPECT_EQ(ReadConnectionParameters(doc),
            (L{{"Port", "5"}, {"AdminPassword", "4711"}, {"Port", "1"}}));
  // An empty root is valid and gives no settings.
  EXPECT_EQ(ReadConnectionParameters("<Parameters/>"), L{});

  // Caught by hand because both the code and the text are checked. Parameters must be the root
  // itself; one nested in another element does not count.
  try {
    ReadConnectionParameters("<Settings><Parameters/></Settings>");
    ADD_FAILURE() << "accepted";
  } catch (const EDriverError& e) {
    EXPECT_EQ(e.ErrorCode, -8);
    EXPECT_EQ(std::string(e.what()), "ConnectionParameters format error");
  }
  // XML that is not well formed raises EXmlError, not the format error that a wrong root gives.
  EXPECT_THROW(ReadConnectionParameters("<Parameters>"), EXmlError);

  // The log form keeps every setting but the password's value, whatever
  // the document's spelling of it.
  const std::string logged = ConnectionParametersLogText(
      R"(<Parameters><Parameter Name="AdminPassword" Value="4711"/>)"
      R"(<Parameter Name="Port" Value="4711x"/><!-- 4711 --></Parameters>)");
  // The closing quote is part of the search. The port's value 4711x is followed by x, so it does
  // not match, and only the password's own value would.
  EXPECT_EQ(logged.find("4711\""), std::string::npos) << logged;
  // Comments are dropped altogether, since they could repeat the password, as this one does.
  EXPECT_EQ(logged.find("<!--"), std::string::npos) << logged;
  // The log form is still a readable document. The password element has lost its Value, so reading
  // skips it and only Port is left.
  EXPECT_EQ(ReadConnectionParameters(logged), (L{{"Port", "4711x"}}));
  EXPECT_NE(logged.find(R"(<Parameter Name="AdminPassword" />)"), std::string::npos) << logged;
  // The text breaks off inside the password. It cannot be parsed to find what to hide, so the log
  // form gives a reason and nothing of the document's value.
  const std::string broken =
      ConnectionParametersLogText("<Parameters><Parameter Name=\"AdminPassword\" Value=\"47");
  EXPECT_TRUE(broken.starts_with("(not read: ")) << broken;
  EXPECT_EQ(broken.find("47"), std::string::npos) << broken;
}

TEST(Driver1Cst30Params, DriverDescription) {
  TDriverDescriptionInfo info{"1.2.3.4", "1.2.3.4", "/var/log/velkor/", true};
  // The version changes between formats 33 and 34: 30 and 33 give 3.2, while 34 and 40 give 4.6.
  for (const auto& [format, version] : std::vector<std::pair<int32_t, std::string>>{
           {30, "3.2"}, {33, "3.2"}, {34, "4.6"}, {40, "4.6"}}) {
    SCOPED_TRACE(format);
    const std::string text = DriverDescriptionToXML(format, info);
    EXPECT_EQ(onectest::CheckLayout(text), "");
    // Attributes arrive as pairs of name and value in document order, so tree["attrib"][2][1]
    // below is the value of the third one, EquipmentType.
    const json tree = json::parse(onectest::PythonTree(text));
    std::vector<std::string> names;
    for (const auto& a : tree["attrib"]) names.push_back(a[0]);
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "Description", "EquipmentType",
                                               "IntegrationComponent", "MainDriverInstalled",
                                               "DriverVersion", "IntegrationComponentVersion",
                                               "DownloadURL", "LogPath", "LogIsEnabled"}));
    const std::string name = tree["attrib"][0][1];
    EXPECT_TRUE(name.ends_with(version + " (Win64)")) << name;
    const std::string description = tree["attrib"][1][1];
    std::vector<std::string> lines;
    // Splits at CR LF. For the last piece at is npos, so the length runs past the end and substr
    // stops at the end of the text; that piece is added before the loop ends.
    for (size_t from = 0;;) {
      const size_t at = description.find("\r\n", from);
      lines.push_back(description.substr(from, at - from));
      if (at == std::string::npos) break;
      from = at + 2;
    }
    ASSERT_EQ(lines.size(), 6u) << description;
    EXPECT_EQ(lines[0], name);
    EXPECT_EQ(lines[1], "Поддерживает требования 1С версии " + version);
    EXPECT_TRUE(lines[3].starts_with("C\xD0\xB0йт : ")) << lines[3];
    EXPECT_EQ(tree["attrib"][2][1], "ККТ");
    EXPECT_EQ(tree["attrib"][3][1], "true");
    // DownloadURL repeats the address from the fourth line of the description; adding 2 skips the
    // colon and the space.
    EXPECT_EQ(tree["attrib"][7][1], lines[3].substr(lines[3].find(": ") + 2));
    EXPECT_EQ(tree["attrib"][8][1], "/var/log/velkor/");
    EXPECT_EQ(tree["attrib"][9][1], "true");
  }
}

TEST(Driver1Cst30Params, DescriptionReadsNewAutomationObjects) {
  // Stops here if registration fails, because the rest needs the library's automation object.
  ASSERT_TRUE(onectest::RegisterDriverLibrary());
  const TDriverDescriptionInfo info = ReadDriverDescriptionInfo();
  TVelkorDriver driver = Velkor_create();
  // Compared with a live object instead of fixed text, so the test does not depend on a particular
  // version or log location.
  EXPECT_EQ(info.DriverVersion, driver.Get("DriverVersion").AsString());
  EXPECT_FALSE(info.DriverVersion.empty());
  EXPECT_EQ(info.IntegrationComponentVersion, info.DriverVersion);
  const std::string log = driver.Get("ComLogFile").AsString();
  // The path is the log file's directory. parent_path gives no trailing slash, so one is added: a
  // file /a/b.log would give "/a/".
  EXPECT_EQ(info.LogPath, std::filesystem::path(log).parent_path().string() + "/");
  EXPECT_TRUE(info.LogPath.ends_with("/"));
  EXPECT_EQ(info.LogIsEnabled, driver.Get("LogOn").AsBool());
}

}  // namespace
