/*
 * Extends the common settings table with a receipt page and a cloud service page, stores the
 * values the host sends back, and forwards document calls to the device. The first two are tied by
 * name: CreateParamList publishes a name, and SetParameter finds the same name in its tables and
 * writes the matching field of FParams. The other methods reach a device by DeviceID through
 * DeviceOperation or RunSelected, with output arguments captured by reference. Documents pass
 * through as text and aren't parsed here.
 */
#include "onec/Driver1Cst22.h"

#include <fmt/format.h>

#include "foundation/LangUtils.h"

#ifndef VELKOR_ORANGE_DATA_HOST
// A build can define another host. The macro feeds just the default shown for ODServerURL, and a
// value sent through SetParameter takes its place.
#define VELKOR_ORANGE_DATA_HOST "api.orangedata.example"
#endif

TDriver1Cst22::TDriver1Cst22(ComPtr<IVelkor49> ADriver)
    : TDriver1CFN(std::move(ADriver), "TDriver1Cst22", "", 22) {
  FErrorWithText = false;
  FLogger.Debug("Create");
  CreateParamList();
}

TDriver1Cst22::~TDriver1Cst22() = default;

void TDriver1Cst22::CreateParamList() {
  // AddItem is static, so this is an ordinary function pointer, called with the item list first
  // and then name, caption, type and default text.
  auto item = &TParamList1C::AddItem;
  AddCommonPages();

  TParamList1CItems& format = FParamList.AddPage("Формат чека");
  // The names have to match those in SetParameter letter for letter, since the host sends a value
  // back under the name it read here. The default is text for the table; nothing here copies it
  // into FParams.
  item(format, "EnablePaymentSignPrint", "Печатать признак и способ расчета (ФФД 1.05)", "Boolean",
       "True");
  item(format, "ItemNameLength",
       "Кол-во используемых символов наименования товара (0 - использовать целиком)", "Number",
       "0");
  item(format, "CheckFontNumber", "Номер шрифта тела чека", "Number", "1");

  TParamList1CItems& od = FParamList.AddPage("Orange Data");
  item(od, "ODEnabled", "Включить передачу данных в Orange Data", "Boolean", "False");
  item(od, "ODServerURL", "URL сервера", "String",
       fmt::format("https://{}:2443/api/v2/", VELKOR_ORANGE_DATA_HOST));
  item(od, "ODINN", "ИНН", "String", "");
  item(od, "ODGroup", "Группа", "String", "");
  item(od, "ODCertFileName", "Путь к файлу клиентского сертификата (.crt)", "String", "");
  item(od, "ODKeyFileName", "Путь к файлу клиентского ключа (.key)", "String", "");
  item(od, "ODSignKeyFileName", "Путь к файлу ключа для подписи запросов (.pem)", "String", "");
  item(od, "ODKeyName", "Название ключа для проверки подписи (опционально)", "String", "");
  item(od, "ODRetryCount", "Количество попыток подтверждения документа", "Number", "10");
  item(od, "ODRetryTimeout", "Время между попытками подтверждения документа, сек.", "Number", "2");
  // The group goes to the last page, so this has to stay after the cloud page and before any
  // further AddPage. With six pages the index is 6 - 1 = 5.
  TParamList1CGroup& taxes = FParamList.Pages.Items(FParamList.Pages.Count() - 1).Groups.Add();
  taxes.Caption = GetRes("Системы налогообложения");
  static const std::pair<const char*, const char*> kTaxes[] = {
      {"ODTaxOSN", "ОСН"},   {"ODTaxUSND", "УСН доход"}, {"ODTaxUSNDMR", "УСН доход минус расход"},
      {"ODTaxENVD", "ЕНВД"}, {"ODTaxESN", "ЕСН"},        {"ODTaxPSN", "ПСН"}};
  // This compares pointers, not texts. It works because name is read from kTaxes itself: the first
  // row matches its own pointer and gets "True", the other five get "False".
  for (const auto& [name, caption] : kTaxes)
    item(taxes.Items, name, caption, "Boolean", name == kTaxes[0].first ? "True" : "False");
}

// Common names are tried first, then the four tables, which pair a name with a pointer to the
// member of FParams it fills. A new setting needs a row in the table of its type as well as an
// item in CreateParamList.
VARIANT_BOOL TDriver1Cst22::SetParameter(const std::string& Name, const OleVariant& Value) {
  return Run(false, [&] {
    if (SetCommonParameter(Name, Value, true)) return;
    const OleVariant v = Value.Deref();
    static const std::pair<const char*, int32_t TDeviceParams17::*> kIntegers[] = {
        {"ODRetryCount", &TDeviceParams17::ODRetryCount},
        {"ODRetryTimeout", &TDeviceParams17::ODRetryTimeout},
        {"ItemNameLength", &TDeviceParams17::ItemNameLength},
        {"CheckFontNumber", &TDeviceParams17::CheckFontNumber}};
    static const std::pair<const char*, std::string TDeviceParams17::*> kTexts[] = {
        {"ODServerURL", &TDeviceParams17::ODServerURL},
        {"ODINN", &TDeviceParams17::ODINN},
        {"ODGroup", &TDeviceParams17::ODGroup},
        {"ODCertFileName", &TDeviceParams17::ODCertFileName},
        {"ODKeyFileName", &TDeviceParams17::ODKeyFileName},
        {"ODSignKeyFileName", &TDeviceParams17::ODSignKeyFileName},
        {"ODKeyName", &TDeviceParams17::ODKeyName}};
    // Flags from their text ("True" in any case, or "1").
    static const std::pair<const char*, bool TDeviceParams17::*> kTextFlags[] = {
        {"EnablePaymentSignPrint", &TDeviceParams17::EnablePaymentSignPrint},
        {"ODEnabled", &TDeviceParams17::ODEnabled}};
    // Flags from the value's own conversion: anything else fails.
    static const std::pair<const char*, bool TDeviceParams17::*> kFlags[] = {
        {"ODTaxOSN", &TDeviceParams17::ODTaxOSN},       {"ODTaxUSND", &TDeviceParams17::ODTaxUSND},
        {"ODTaxUSNDMR", &TDeviceParams17::ODTaxUSNDMR}, {"ODTaxENVD", &TDeviceParams17::ODTaxENVD},
        {"ODTaxESN", &TDeviceParams17::ODTaxESN},       {"ODTaxPSN", &TDeviceParams17::ODTaxPSN}};
    // Names are compared exactly, letter case included. The loops don't stop at a match, which is
    // fine as no name occurs twice; an unknown name runs through all four and the call still
    // succeeds. A value that doesn't convert throws before the assignment, so the field keeps its
    // former content.
    for (const auto& [name, field] : kIntegers)
      if (Name == name) FParams.*field = v.AsInteger();
    for (const auto& [name, field] : kTexts)
      if (Name == name) FParams.*field = v.AsString();
    for (const auto& [name, field] : kTextFlags)
      if (Name == name) FParams.*field = SwitchText1C(v.AsString(), true);
    for (const auto& [name, field] : kFlags)
      if (Name == name) FParams.*field = v.AsBool();
  });
}

VARIANT_BOOL TDriver1Cst22::GetDataKKT(const std::string& DeviceID,
                                       std::string& TableParametersKKT) {
  TableParametersKKT.clear();
  return DeviceOperation(DeviceID, true, {"GetDataKKT " + DeviceID, "GetDataKKT Error", nullptr},
                         [&](TDevice1C& d) {
                           d.GetDataKKT22(TableParametersKKT);
                           // Reached only when the device call didn't throw, so the log shows a
                           // table just for a successful read.
                           FLogger.Debug("TableParametersKKT  " + TableParametersKKT);
                         });
}

VARIANT_BOOL TDriver1Cst22::OperationFN(const std::string& DeviceID, int32_t OperationType,
                                        const std::string& ParametersFiscal) {
  return DeviceOperation(DeviceID, true, {"OperationFN", "OperationFN Error", "OperationFN.end"},
                         [&](TDevice1C& d) { d.OperationFN22(OperationType, ParametersFiscal); });
}

VARIANT_BOOL TDriver1Cst22::OpenShift(const std::string& DeviceID,
                                      const std::string& InputParameters,
                                      std::string& OutputParameters, int32_t& SessionNumber,
                                      int32_t& DocumentNumber) {
  // OutputParameters and both numbers aren't reset first, so they count only when the result is
  // true.
  return DeviceOperation(
      DeviceID, true, {"OpenShift", "OpenShift Error", nullptr}, [&](TDevice1C& d) {
        d.OpenShiftFN22(InputParameters, OutputParameters, SessionNumber, DocumentNumber);
      });
}

VARIANT_BOOL TDriver1Cst22::CloseShift(const std::string& DeviceID,
                                       const std::string& InputParameters,
                                       std::string& OutputParameters, int32_t& SessionNumber,
                                       int32_t& DocumentNumber) {
  // The error and end texts say CloseShiftFN, unlike the entry text, which matters when searching
  // for them.
  return DeviceOperation(
      DeviceID, true, {"CloseShift", "CloseShiftFN Error", "CloseShiftFN.end"}, [&](TDevice1C& d) {
        d.CloseShiftFN22(InputParameters, OutputParameters, SessionNumber, DocumentNumber);
      });
}

VARIANT_BOOL TDriver1Cst22::ProcessCorrectionCheck(const std::string& DeviceID,
                                                   const std::string& CheckCorrectionPackage,
                                                   int32_t& CheckNumber, int32_t& SessionNumber,
                                                   std::string& FiscalSign,
                                                   std::string& AddressSiteInspections) {
  FiscalSign.clear();
  AddressSiteInspections.clear();
  // The package is logged before the device is selected, so it is in the log even when the
  // selection fails. The entry text passed below is empty because this line has taken its place.
  FLogger.Debug("ProcessCorrectionCheck");
  FLogger.Debug("Package: " + CheckCorrectionPackage);
  return DeviceOperation(
      DeviceID, true, {"", "ProcessCorrectionCheck Error", "ProcessCorrectionCheck.end"},
      [&](TDevice1C& d) {
        d.ProcessCheckCorrection22(CheckCorrectionPackage, CheckNumber, SessionNumber, FiscalSign,
                                   AddressSiteInspections);
      });
}

VARIANT_BOOL TDriver1Cst22::ReportCurrentStatusOfSettlements(const std::string& DeviceID,
                                                             const std::string& InputParameters,
                                                             std::string& OutputParameters) {
  return DeviceOperation(
      DeviceID, true,
      {"ReportCurrentStatusOfSettlements " + InputParameters,
       "ReportCurrentStatusOfSettlements Error", "ReportCurrentStatusOfSettlements.end"},
      [&](TDevice1C& d) {
        d.ReportCurrentStatusOfSettelements22(InputParameters, OutputParameters);
      });
}

VARIANT_BOOL TDriver1Cst22::CashInOutcome(const std::string& DeviceID, double Amount,
                                          const std::string& InputParameters) {
  return RunSelected(DeviceID, true,
                     [&](TDevice1C& d) { d.CashInOutcome22(Amount, InputParameters); });
}

VARIANT_BOOL TDriver1Cst22::OpenSessionRegistrationKM(
    const std::string& DeviceID, const std::string& SessionRegistrationParameters) {
  // This class keeps no state for the session: open, check and close each select the device by
  // DeviceID and pass the call on. Nothing here enforces their order, so that rests with the
  // caller and the device.
  return RunSelected(DeviceID, true, [&](TDevice1C& d) {
    d.OpenSessionRegistrationKM(SessionRegistrationParameters);
  });
}

VARIANT_BOOL TDriver1Cst22::ExecuteCheckKM(const std::string& DeviceID,
                                           const std::string& ControlMarks,
                                           std::string& CheckResults) {
  return RunSelected(DeviceID, true,
                     [&](TDevice1C& d) { d.ExecuteCheckKM(ControlMarks, CheckResults); });
}

VARIANT_BOOL TDriver1Cst22::CloseSessionRegistrationKM(const std::string& DeviceID) {
  return RunSelected(DeviceID, true, [&](TDevice1C& d) { d.CloseSessionRegistrationKM(); });
}
