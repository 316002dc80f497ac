/*
 * Backs the settings and self-description of the 1C driver object with tables that tie each
 * setting name to a field of TDeviceParams17. CreateParamList30 builds the table of settings shown
 * to the host, and every name it offers is also a key that SetParam30 can store. The reverse does
 * not hold: the OD and KgKKT settings are accepted by name but not listed.
 * ReadConnectionParameters turns a document into name and value pairs, and the two log-text
 * functions produce lines without the administrator password. The functions share only constant
 * tables, so they need no call order, except that DriverDescriptionToXML takes an info such as the
 * one ReadDriverDescriptionInfo fills.
 */
#include "onec/Driver1Cst30Params.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <charconv>
#include <filesystem>

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "link/untVelkor.h"
#include "onec/Devices1C.h"
#include "onec/Driver1Cst11.h"
#include "onec/XmlUtils.h"
#include "settings/TimeZoneUtil.h"

#ifndef VELKOR_DEFAULT_SYS_PASSWORD
// A build may define its own value, which must be numeric because it goes through std::to_string.
// It serves only as the default shown in the settings table; nothing here writes it to the
// parameters.
#define VELKOR_DEFAULT_SYS_PASSWORD 30
#endif
#ifndef VELKOR_ABOUT_WEB_ADDRESS
#define VELKOR_ABOUT_WEB_ADDRESS ""
#endif
#ifndef VELKOR_ABOUT_SUPPORT_ADDRESS
#define VELKOR_ABOUT_SUPPORT_ADDRESS ""
#endif
#ifndef VELKOR_ABOUT_SUPPORT_PHONE
#define VELKOR_ABOUT_SUPPORT_PHONE ""
#endif

namespace {

// The device address the command engine starts with.
constexpr const char* kDefaultDeviceAddress = "127.0.0.1";
// One constant serves the key table, the settings table and both log functions. The password is
// masked by an exact match with this name, so a separate spelling in any of these places could let
// the value into the log.
constexpr const char* kAdminPassword = "AdminPassword";

using TParams = TDeviceParams17;

// Whole numbers: a number, or decimal text.
const std::pair<const char*, int32_t TParams::*> kIntegers[] = {
    {"ConnectionType", &TParams::ConnectionType},
    {"ProtocolType", &TParams::ProtocolType},
    {"Port", &TParams::Port},
    {"Baudrate", &TParams::Baudrate},
    {"Timeout", &TParams::Timeout},
    {"TCPPort", &TParams::TCPPort},
    {kAdminPassword, &TParams::AdminPassword},
    {"QRCodeDotWidth", &TParams::QRCodeDotWidth},
    {"ODRetryCount", &TParams::ODRetryCount},
    {"ODRetryTimeout", &TParams::ODRetryTimeout},
    {"ItemNameLength", &TParams::ItemNameLength},
    {"CheckFontNumber", &TParams::CheckFontNumber},
    {"TimeZone", &TParams::TimeZone},
};

// Stored as the variant's text without any check of the content. A setting added here needs its
// name in no other table, since SetParam30 stops at the first table that has it.
const std::pair<const char*, std::string TParams::*> kTexts[] = {
    {"IPAddress", &TParams::IPAddress},
    {"ComputerName", &TParams::ComputerName},
    {"ODServerURL", &TParams::ODServerURL},
    {"ODINN", &TParams::ODINN},
    {"ODGroup", &TParams::ODGroup},
    {"ODCertFileName", &TParams::ODCertFileName},
    {"ODKeyFileName", &TParams::ODKeyFileName},
    {"ODSignKeyFileName", &TParams::ODSignKeyFileName},
    {"ODKeyName", &TParams::ODKeyName},
    {"ODKKTSerialNumber", &TParams::ODKKTSerialNumber},
    {"ODKKTRNM", &TParams::ODKKTRNM},
    {"ODKKTFNSerialNumber", &TParams::ODKKTFNSerialNumber},
    {"ODAutomaticNumber", &TParams::ODAutomaticNumber},
    {"ODSaleAddress", &TParams::ODSaleAddress},
    {"ODSaleLocation", &TParams::ODSaleLocation},
    {"KgKKTUrl", &TParams::KgKKTUrl},
};

// True for "True" in any letter case or "1"; never fails.
const std::pair<const char*, bool TParams::*> kLooseBooleans[] = {
    {"EnablePaymentSignPrint", &TParams::EnablePaymentSignPrint},
    {"ODEnabled", &TParams::ODEnabled},
};

// By the COM layer's coercion to a boolean; fails for what it refuses.
const std::pair<const char*, bool TParams::*> kBooleans[] = {
    {"ODTaxOSN", &TParams::ODTaxOSN},
    {"ODTaxUSND", &TParams::ODTaxUSND},
    {"ODTaxUSNDMR", &TParams::ODTaxUSNDMR},
    {"ODTaxENVD", &TParams::ODTaxENVD},
    {"ODTaxESN", &TParams::ODTaxESN},
    {"ODTaxPSN", &TParams::ODTaxPSN},
    {"EnableNonFiscalHeader", &TParams::EnableNonFiscalHeader},
    {"EnableNonFiscalFooter", &TParams::EnableNonFiscalFooter},
    {"DisablePrintReports", &TParams::DisablePrintReports},
    {"CheckClock", &TParams::CheckClock},
    {"ODKKTRetailDelivery", &TParams::ODKKTRetailDelivery},
    {"ODIsOffline", &TParams::ODIsOffline},
    {"ODIsEncrypted", &TParams::ODIsEncrypted},
    {"ODIsService", &TParams::ODIsService},
    {"ODIsExcisable", &TParams::ODIsExcisable},
    {"ODIsGambling", &TParams::ODIsGambling},
    {"ODIsLottery", &TParams::ODIsLottery},
    {"ODBSOSing", &TParams::ODBSOSing},
    {"ODIsOnline", &TParams::ODIsOnline},
    {"ODIsAutomaticPrinter", &TParams::ODIsAutomaticPrinter},
    {"ODIsAutomatic", &TParams::ODIsAutomatic},
    {"ODIsMarking", &TParams::ODIsMarking},
    {"ODIsPawnshop", &TParams::ODIsPawnshop},
    {"ODIsAssurance", &TParams::ODIsAssurance},
    {"KgKKTEnabled", &TParams::KgKKTEnabled},
    {"UseRepeatDocument", &TParams::UseRepeatDocument},
};

// Deduces the field type and the table length from the array, so one search serves integer, text
// and boolean tables alike.
template <class T, size_t N>
T TParams::*Find(const std::pair<const char*, T TParams::*> (&Keys)[N], const std::string& Name) {
  for (const auto& [key, field] : Keys)
    if (Name == key) return field;
  // A null member pointer tests false in SetParam30. A pointer to a real field tests true even
  // when that field is the first of the structure.
  return nullptr;
}

// Accepts only text that is a decimal number from its first character to its last: "4" gives 4 and
// "-5" gives -5. "1.05" stops at the point and raises, as do " 4", "+4", an empty text and a
// number beyond 32 bits.
int32_t IntegerOfText(const std::string& Text) {
  int32_t v = 0;
  const char* end = Text.data() + Text.size();
  const auto [ptr, ec] = std::from_chars(Text.data(), end, v);
  if (Text.empty() || ec != std::errc() || ptr != end)
    throw EConvertError(fmt::format("'{}' is not a valid integer value", Text));
  return v;
}

// DefaultValue is a string object because the password's default is made at run time; the other
// members point to literals.
struct TItemRow {
  const char* Name;
  const char* Caption;
  const char* TypeValue;
  std::string DefaultValue;
};

// The host's table nests items in groups within pages. Each page here gets a single group carrying
// the page's caption, and the returned reference is that group's item list, ready for AddItem.
TParamList1CItems& AddPage(TParamList1C& List, const char* Caption) {
  TParamList1CPage& page = List.Pages.Add();
  page.Caption = GetRes(Caption);
  TParamList1CGroup& group = page.Groups.Add();
  group.Caption = page.Caption;
  return group.Items;
}

// The description starts as a copy of the caption; a caller that wants another text or a choice
// list changes the returned item, as the TimeZone setting does.
TParamList1CItem& AddItem(TParamList1CItems& Items, const TItemRow& Row) {
  TParamList1CItem& item = Items.Add();
  item.Name = Row.Name;
  item.Caption = GetRes(Row.Caption);
  item.Description = item.Caption;
  item.TypeValue = Row.TypeValue;
  item.DefaultValue = Row.DefaultValue;
  return item;
}

// Drops the item references, so it suits settings without a choice list. Rows keep their order in
// the table.
void AddItems(TParamList1CItems& Items, std::initializer_list<TItemRow> Rows) {
  for (const TItemRow& row : Rows) AddItem(Items, row);
}

}  // namespace

// Defaults are texts for the host and are not applied to any TDeviceParams17 here. Each item's
// choices are added before the next item is created, so no item reference is used after a later
// Add.
void CreateParamList30(TParamList1C& List) {
  TParamList1CItems& link = AddPage(List, "Параметры связи");
  TParamList1CItem& type = AddItem(link, {"ConnectionType", "Тип подключения", "Number", "0"});
  // Type 4 is left out of the choices, yet SetParam30 would still store it, because it does not
  // compare values with these lists.
  for (int32_t t : {0, 1, 2, 3, 5, 6})
    type.AddChoiceListItem(TDriver1Cst11::ConnectionTypeToStr(t), std::to_string(t));
  TParamList1CItem& protocol = AddItem(link, {"ProtocolType", "Тип протокола", "Number", "0"});
  protocol.AddChoiceListItem(GetRes("Стандартный"), "0");
  protocol.AddChoiceListItem(GetRes("Протокол ККТ 2.0"), "1");
  TParamList1CItem& port = AddItem(link, {"Port", "Порт", "Number", "1"});
  // The stored value is the bare number: choosing "COM5" sends "5".
  for (int32_t n = 1; n <= 256; ++n)
    port.AddChoiceListItem("COM" + std::to_string(n), std::to_string(n));
  TParamList1CItem& baud = AddItem(link, {"Baudrate", "Скорость", "Number", "115200"});
  // The loop index only selects a speed. The choice's value is the speed text itself, in line with
  // the default "115200", so Baudrate holds a speed and not an index.
  for (int32_t i = 0; i <= 9; ++i) {
    const std::string speed = TDriver1Cst11::BaudRateToStr(i);
    baud.AddChoiceListItem(speed, speed);
  }
  AddItems(link, {{"Timeout", "Таймаут", "Number", "10000"},
                  {"ComputerName", "Имя компьютера", "String", ""},
                  {"IPAddress", "IP адрес", "String", kDefaultDeviceAddress},
                  {"TCPPort", "TCP порт", "Number", "7778"}});

  TParamList1CItems& device = AddPage(List, "Параметры устройства");
  AddItems(device,
           {{kAdminPassword, "Пароль администратора", "Number",
             std::to_string(VELKOR_DEFAULT_SYS_PASSWORD)},
            {"QRCodeDotWidth", "Толщина точки QR Code (3-8)", "Number", "5"},
            {"CheckClock", "Синхронизировать часы ККТ перед открытием смены", "Boolean", "False"}});
  TParamList1CItem& zone = AddItem(device, {"TimeZone", "Часовая зона", "Number", "0"});
  zone.Description = GetRes("Способ получения часовой зоны");
  zone.AddChoiceListItem("Использовать часовую зону ККТ", "-2");
  // The caption names the computer's zone as found now, while the value stays -1, so the choice
  // itself does not fix a particular zone.
  zone.AddChoiceListItem("Использовать часовую зону ОС: " + TimeZoneToStr(GetSystemTimeZone()),
                         "-1");
  zone.AddChoiceListItem("Использовать переданное из 1С значение", "0");
  // Positive values are the zones themselves, which is why the special choices above use 0 and
  // negative numbers.
  for (int32_t z = 1; z <= 11; ++z) zone.AddChoiceListItem(TimeZoneToStr(z), std::to_string(z));

  TParamList1CItems& format = AddPage(List, "Формат чека");
  AddItems(format,
           {{"DisablePrintReports",
             "Не печатать фискальные отчеты и чеки внесения/выемки на бумаге", "Boolean", "False"},
            {"EnablePaymentSignPrint", "Печатать признак и способ расчета (ФФД 1.05)", "Boolean",
             "True"},
            {"ItemNameLength",
             "Кол-во используемых символов наименования товара (0 - использовать целиком)",
             "Number", "0"},
            {"CheckFontNumber", "Номер шрифта тела чека", "Number", "1"},
            {"EnableNonFiscalHeader", "Печатать заголовок нефиск. документа", "Boolean", "True"},
            {"EnableNonFiscalFooter", "Печатать окончание нефиск. документа", "Boolean", "True"},
            {"UseRepeatDocument",
             "Для печати копии последнего документа использовать команду повтора документа",
             "Boolean", "False"}});
}

// No range is enforced: QRCodeDotWidth is captioned 3-8, but 99 would be stored as it is.
void SetParam30(TDeviceParams17& Params, const std::string& Name, const OleVariant& Value) {
  // Each value is converted before the field is touched.
  if (auto f = Find(kIntegers, Name)) {
    Params.*f = Value.AsInteger();
  } else if (Name == "ODFFDVersion") {
    // Goes through the value's text and the strict parser, unlike the settings of kIntegers, so
    // "1.05" raises here instead of being rounded.
    Params.ODFFDVersion = IntegerOfText(Value.AsString());
  } else if (auto t = Find(kTexts, Name)) {
    Params.*t = Value.AsString();
  } else if (auto b = Find(kLooseBooleans, Name)) {
    // Starting from false means that a value with no text form switches the setting off; it
    // neither raises nor keeps the earlier state.
    bool v = false;
    try {
      v = SwitchText1C(Value.AsString(), true);
    } catch (const std::exception&) {
    }
    Params.*b = v;
  } else if (auto c = Find(kBooleans, Name)) {
    Params.*c = Value.AsBool();
  }
}

std::string SetParamLogText(const std::string& Name, const OleVariant& Value) {
  std::string text = "SetParameter  " + Name + " ";
  // Returns before the value is even converted, so the line ends after the name and a space.
  if (Name == kAdminPassword) return text;
  try {
    return text + Value.AsString();
  } catch (const std::exception&) {
    // A failed conversion is absorbed so that writing the log line does not itself stop the call
    // that sets the parameter. The prefix is still intact, as the concatenation above works on a
    // copy.
    return text + "(no text form)";
  }
}

// For a Parameter with Name "Port" and Value "5" the result holds the pair "Port", "5". Repeated
// names are all kept. The texts are copied into strings, so they outlive the parsed document.
std::vector<std::pair<std::string, std::string>> ReadConnectionParameters(const std::string& Text) {
  pugi::xml_document doc;
  LoadXmlText(doc, Text);
  const pugi::xml_node root = FindXmlRoot(doc, "Parameters");
  if (!root) RaiseError(-8, "ConnectionParameters format error");
  std::vector<std::pair<std::string, std::string>> out;
  for (const pugi::xml_node& node : root.children("Parameter")) {
    const pugi::xml_attribute name = node.attribute("Name");
    const pugi::xml_attribute value = node.attribute("Value");
    // Tests that the attributes exist, not that they hold text: an empty Value still yields a
    // pair.
    if (name && value) out.emplace_back(name.value(), value.value());
  }
  return out;
}

std::string ConnectionParametersLogText(const std::string& Text) {
  std::vector<std::pair<std::string, std::string>> list;
  try {
    list = ReadConnectionParameters(Text);
  } catch (const std::exception& e) {
    // A parse failure becomes part of the log text, so a malformed document does not raise from
    // here.
    return std::string("(not read: ") + e.what() + ")";
  }
  // Building a new document from the pairs keeps other elements and attributes of the input out of
  // the log.
  pugi::xml_document doc;
  NewXmlDocument(doc);
  pugi::xml_node root = doc.append_child("Parameters");
  for (const auto& [name, value] : list) {
    pugi::xml_node p = root.append_child("Parameter");
    p.append_attribute("Name") = name.c_str();
    // The password's Parameter stays visible by name but has no Value attribute, which shows that
    // it was supplied.
    if (name != kAdminPassword) p.append_attribute("Value") = value.c_str();
  }
  return XmlToText(doc);
}

// The boundary belongs to the newer text: 33 gives "3.2" and 34 gives "4.6". The driver object's
// initial 30 therefore reports "3.2".
std::string FormatVersionText(int32_t FormatVersion) {
  return FormatVersion < 34 ? "3.2" : "4.6";
}

std::string DriverDescriptionToXML(int32_t FormatVersion, const TDriverDescriptionInfo& Info) {
  const std::string v = FormatVersionText(FormatVersion);
  const std::string web = VELKOR_ABOUT_WEB_ADDRESS;
  const std::string name = "Korvath: Ostvel с передачей данных в ОФД " + v + " (Win64)";
  // Begins with the same name text as the Name attribute, so the version appears twice in the
  // description.
  const std::string description =
      name + "\r\nПоддерживает требования 1С версии " + v +
      "\r\nРаботает по 54-ФЗ (включая изменения, вступающие в силу с 1 сентября 2025)" +
      "\r\nCайт : " + web + "\r\nТех. поддержка: " + VELKOR_ABOUT_SUPPORT_ADDRESS +
      "\r\nТелефон тех. поддержки: " + VELKOR_ABOUT_SUPPORT_PHONE;
  pugi::xml_document doc;
  NewXmlDocument(doc);
  pugi::xml_node n = doc.append_child("DriverDescription");
  n.append_attribute("Name") = name.c_str();
  n.append_attribute("Description") = description.c_str();
  n.append_attribute("EquipmentType") = "ККТ";
  n.append_attribute("IntegrationComponent") = "true";
  n.append_attribute("MainDriverInstalled") = "true";
  n.append_attribute("DriverVersion") = Info.DriverVersion.c_str();
  n.append_attribute("IntegrationComponentVersion") = Info.IntegrationComponentVersion.c_str();
  n.append_attribute("DownloadURL") = web.c_str();
  n.append_attribute("LogPath") = Info.LogPath.c_str();
  // The temporary string lives until the end of the statement, and pugixml copies the characters
  // on assignment, so the pointer need not last longer.
  n.append_attribute("LogIsEnabled") = Bool1C(Info.LogIsEnabled).c_str();
  return XmlToText(doc);
}

TDriverDescriptionInfo ReadDriverDescriptionInfo() {
  TDriverDescriptionInfo info;
  info.DriverVersion = Velkor_create().Get("DriverVersion").AsString();
  info.IntegrationComponentVersion = Velkor_create().Get("DriverVersion").AsString();
  // One object serves both remaining reads, so the log path and the log switch describe the same
  // instance.
  TVelkorDriver log = Velkor_create();
  const std::filesystem::path file = log.Get("ComLogFile").AsString();
  // Only the folder is reported: "logs/driver.log" gives "logs/". parent_path drops the final
  // separator, hence the one added here.
  info.LogPath = file.parent_path().string() + "/";
  info.LogIsEnabled = log.Get("LogOn").AsBool();
  return info;
}
