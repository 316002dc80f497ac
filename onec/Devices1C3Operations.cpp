// The service operations of the interface-3.x device: current status,
// reports, shift closing, a text document, cash in and out, registration
// and closing of the FN from a ParametersFiscal document, a receipt copy and
// the equipment test. Each takes the port for the whole of its exchange.

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"
#include "foundation/untUtil.h"
#include "onec/Devices1C3.h"
#include "onec/DriverCalls.h"
#include "onec/XmlUtils.h"

using drivercalls::Call;
using drivercalls::Get;
using drivercalls::Put;
using drivercalls::TFinally;

namespace {

using drivercalls::kModelAgentTag;

// The back-end an operation goes to instead of the device; with one
// selected the operation is only logged.
enum class TBackEnd { Device, KgKKT, OrangeData };

// KgKKT is tested first, so it wins when both settings are on. Any result other than Device means
// the caller has to return before it takes the port or calls the driver.
TBackEnd SelectedBackEnd(TDevice1C3& Device, const std::string& Operation) {
  if (Device.Params().KgKKTEnabled) {
    Device.GetLogger().Debug("KgKKT " + Operation);
    return TBackEnd::KgKKT;
  }
  if (Device.Params().ODEnabled) {
    Device.GetLogger().Debug("Orange data " + Operation);
    return TBackEnd::OrangeData;
  }
  return TBackEnd::Device;
}

// The back-end switch of a status-type operation: Orange Data answers the
// fixed output, KgKKT leaves the output as it is.
bool SwitchedStatus(TDevice1C3& Device, const std::string& Operation,
                    std::string& OutputParameters) {
  const TBackEnd backEnd = SelectedBackEnd(Device, Operation);
  if (backEnd == TBackEnd::OrangeData)
    OutputParameters = Device.OutputParametersToXML(TDevice1C3::ReadOutputParametersOD());
  // True means the operation has been dealt with and the caller must return at once.
  // OutputParameters then holds either the fixed Orange Data answer or, for KgKKT, whatever the
  // caller passed in.
  return backEnd != TBackEnd::Device;
}

// The settlements report and the shift closing: the back-end switch, the
// input read before anything is touched, the port taken, a document left
// open cancelled, the cashier registered; Begin (when given), then Print
// with printing switched as the input asks (put back however it ends) and
// its wait; then the shift and FN state answered.
void ShiftDocument(TDevice1C3& Device, const std::string& Name, const std::string& InputParameters,
                   std::string& OutputParameters,
                   const std::function<void(const TDevice1C3::TInputParametersRec&)>& Begin,
                   const std::function<void()>& Print) {
  if (SwitchedStatus(Device, Name, OutputParameters)) return;
  TLogger& log = Device.GetLogger();
  log.Debug(Name);
  log.Debug(InputParameters);
  const TDevice1C3::TInputParametersRec input = Device.XMLToInputParameters(InputParameters);
  Device.LockPort();
  // The guard follows the lock directly, so an error in any later step still gives the port back.
  TFinally unlock([&Device] { Device.UnlockPort(); });
  Device.CancelCheckIfOpened();
  Device.SetCashierPassword(input.CashierName);
  // The settlements report passes no Begin. For a shift closing this step starts the document in
  // the FN, and it must come after CancelCheckIfOpened, which would otherwise cancel the document
  // just begun.
  if (Begin) Begin(input);
  {
    Device.SuppressNextDocumentPrintIfNeeded(input);
    // Made only after the call above has saved the old setting. If that call fails while reading
    // the setting, nothing is put back, because the saved value would still be that of an earlier
    // document.
    TFinally restore([&] { Device.RestoreNextDocumentPrintIfNeeded(input); });
    Print();
    // The wait belongs inside this block: the print setting may go back only when the document has
    // finished printing.
    Device.WaitForPrinting();
  }
  // Read after the print setting is back but with the port still held, so the answer describes the
  // state this operation left and not that of another client's document.
  OutputParameters = Device.OutputParametersToXML(Device.ReadOutputParameters());
  log.Debug(OutputParameters);
}

// A document number as 1C sends it: decimal, blanks before it allowed.
bool TryStrToInt64(const std::string& Text, int64_t& Value) {
  // Gives the number in Value and true, or false for an empty or blank text, a blank after the
  // digits, any other stray character, or a number too large for 64 bits. For example "  15" gives
  // 15, while "15 " is refused because parsing stops before the end of the text.
  const size_t b = Text.find_first_not_of(' ');
  if (b == std::string::npos) return false;
  const char* first = Text.data() + b;
  const char* last = Text.data() + Text.size();
  // std::from_chars takes a minus but no plus, so a leading plus is stepped over here. "+15" gives
  // 15; "+-5" and a lone "+" keep their plus and are therefore refused.
  if (*first == '+' && last - first > 1 && first[1] != '-') ++first;
  const auto [ptr, ec] = std::from_chars(first, last, Value, 10);
  return ec == std::errc() && ptr == last;
}

// The registration's values into the device, and its extra work modes.
void WriteFiscalParams(TDevice1C3& Device, IVelkor49& D, const TTableParametersRec& P) {
  TDevice1C::TRegistrationValues v;
  v.SaleAddress = P.SaleAddress;
  v.OFDName = P.OFDCompany;
  v.OFDVATIN = P.OFDCompanyINN;
  v.CompanyName = P.CompanyName;
  v.FNSURL = P.FNSURL;
  v.SaleLocation = P.SaleLocation;
  v.SenderEmail = P.SenderEmail;
  v.Agent = P.Agent;
  v.AutomaticNumber = P.AutomaticNumber;
  v.INN = P.INN;
  v.KKTNumber = P.KKTNumber;
  v.Tax = P.Tax;
  v.WorkMode = P.WorkMode;
  Device.WriteRegistrationValues(v);
  // The extra modes are not among the registration values above, so they go to the driver as a
  // property of their own.
  Put(D, &IVelkor49::Set_WorkModeEx, static_cast<int32_t>(P.WorkModeEx));
}

// What goes into the registration report once it is begun.
void WriteFiscalTags(TDevice1C3& Device, IVelkor49& D, const TTableParametersRec& P) {
  const int32_t model = Device.GetModelID();
  // This model gets the agent mask as tag 1057 sent to the FN. ReadTableParameters makes the
  // matching exception and does not read the agent field of the table for it.
  if (model == kModelAgentTag) {
    Put(D, &IVelkor49::Set_TagNumber, 1057);
    Put(D, &IVelkor49::Set_TagType, 0);
    Put(D, &IVelkor49::Set_TagValueInt, P.Agent);
    Device.Check(Call(D, &IVelkor49::FNSendTag));
  }
  // Field 22 holds the reason codes as a bit mask, one bit for each code; ReadTableParameters
  // turns it back into the list RegistrationLabelCodes. The second model family is not given this
  // write.
  if (!IsModelType2(model)) Device.WriteTableInt(18, 1, 22, P.RegistrationReasonCodeEx);
  Device.SetCashierVATIN(P.CashierINN);
  Device.SendStrTag(1117, P.SenderEmail);
}

}  // namespace

// Unlike ShiftDocument, this cancels no open document and registers no cashier, so a status
// request does not disturb a receipt in progress.
void TDevice1C3::GetCurrentStatus32(const std::string& InputParameters,
                                    std::string& OutputParameters) {
  if (SwitchedStatus(*this, "Get current status", OutputParameters)) return;
  GetLogger().Debug("GetCurrentStatus32");
  GetLogger().Debug(InputParameters);
  // Read for its errors only: the status needs no cashier.
  XMLToInputParameters(InputParameters);
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  OutputParameters = OutputParametersToXML(ReadOutputParameters());
  GetLogger().Debug(OutputParameters);
}

// The report is made by a single driver call, so there is no Begin step; the rest of the sequence
// is that of ShiftDocument.
void TDevice1C3::ReportCurrentStatusOfSettlements32(const std::string& InputParameters,
                                                    std::string& OutputParameters) {
  ShiftDocument(*this, "ReportCurrentStatusOfSettlements32", InputParameters, OutputParameters,
                nullptr,
                [this] { Check(Call(GetDriver(), &IVelkor49::FNBuildCalculationStateReport)); });
}

// Does not go through ShiftDocument: there is no answer to fill, an open document is not cancelled
// and the print setting is not touched. Only the cashier's name is used from the input, so a print
// request in it has no effect here.
void TDevice1C3::PrintXReport32(const std::string& InputParameters) {
  if (SelectedBackEnd(*this, "PrintXReport32") != TBackEnd::Device) return;
  GetLogger().Debug("PrintXReport");
  GetLogger().Debug(InputParameters);
  const TInputParametersRec input = XMLToInputParameters(InputParameters);
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetCashierPassword(input.CashierName);
  Check(Call(GetDriver(), &IVelkor49::PrintReportWithoutCleaning));
  WaitForPrinting();
}

// The closing takes two driver calls with the cashier's VATIN sent between them, while the
// document is begun but not yet finished. If a step fails after the first call, an FN document may
// stay open; CancelCheckIfOpened clears it at the start of the next shift operation.
void TDevice1C3::CloseShiftFN32(const std::string& InputParameters, std::string& OutputParameters) {
  ShiftDocument(
      *this, "CloseShiftFN32", InputParameters, OutputParameters,
      [this](const TInputParametersRec& Input) {
        Check(Call(GetDriver(), &IVelkor49::FNBeginCloseSession));
        SetCashierVATIN(Input.CashierVATIN);
      },
      [this] { Check(Call(GetDriver(), &IVelkor49::PrintReportWithCleaning)); });
}

void TDevice1C3::PrintTextDocument32(const std::string& TextPackage) {
  if (SelectedBackEnd(*this, "PrintTextDocument") != TBackEnd::Device) return;
  GetLogger().Debug("PrintTextDocument: " + TextPackage);
  // Read before the document opens: a package that cannot be read leaves
  // no document open and the port free.
  TPositions1C3 package;
  package.ReadFromXML(TextPackage, true);
  PrintNonFiscalDocument(true, FParams.EnableNonFiscalHeader, FParams.EnableNonFiscalFooter, [&] {
    // Lines and barcodes come out in the order of the package. A position of another type is
    // passed over without an error.
    for (const auto& position : package) {
      if (const auto* text = dynamic_cast<const TNonFiscalString32*>(position.get()))
        PrintNonFiscalString(text->Text);
      else if (const auto* barcode = dynamic_cast<const TBarcode32*>(position.get()))
        PrintBarCode(barcode->BarcodeType, barcode->Barcode);
    }
  });
}

// The sign of Amount chooses the direction and its absolute value is the sum. For example -150
// pays out 150, 150 pays in 150, and 0 counts as a payment in.
void TDevice1C3::CashInOutcome32(double Amount, const std::string& InputParameters) {
  if (SelectedBackEnd(*this, "CashInOutcome") != TBackEnd::Device) return;
  GetLogger().Debug(InputParameters);
  const TInputParametersRec input = XMLToInputParameters(InputParameters);
  // Converted before the port is taken, so a sum that cannot be converted stops the operation
  // before the device is involved.
  const Currency amount = Money(std::fabs(Amount), "Summ1");
  SetAdminPassword();
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  WaitForPrinting();
  CheckReceiptClosed();
  SetCashierPassword(input.CashierName);
  Put(GetDriver(), &IVelkor49::Set_Summ1, amount);
  SuppressNextDocumentPrintIfNeeded(input);
  // Guards run in reverse order of their making: the print setting is put back first and the port
  // released after it, so the write to the device still happens under the lock.
  TFinally restore([&] { RestoreNextDocumentPrintIfNeeded(input); });
  PrintAndWait(Amount >= 0 ? &TDevice1C::DrvCashIncome : &TDevice1C::DrvCashOutcome, false);
  WaitForPrinting();
}

// The result is true whenever the call returns, also when another back-end is selected; a failure
// reaches the caller as an exception.
bool TDevice1C3::OperationFN32(int32_t OperationType, const std::string& ParametersFiscal) {
  if (SelectedBackEnd(*this, "OperationFN22") != TBackEnd::Device) return true;
  GetLogger().Debug("OperationFN");
  GetLogger().Debug(ParametersFiscal);
  SetAdminPassword();
  // Parsed before the lock, so a document that cannot be read never holds the port.
  const TTableParametersRec p = XMLToTableParameters(ParametersFiscal);
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetCashierPassword(p.CashierName);
  IVelkor49& d = GetDriver();
  // The three parts of the data are handed over as callbacks, to be written at the step of the
  // exchange that needs them. They refer to p and d in this scope, so they must not be kept beyond
  // this call.
  RunFNOperation(
      OperationType, p.CashierINN, [&] { WriteFiscalParams(*this, d, p); },
      [&] { WriteFiscalTags(*this, d, p); },
      [&] {
        Put(d, &IVelkor49::Set_RegistrationReasonCode, p.RegistrationReasonCode);
        Put(d, &IVelkor49::Set_RegistrationReasonCodeEx, p.RegistrationReasonCodeEx);
      });
  return true;
}

// Reads the attributes into a record and then derives from them the numeric masks the device works
// with: reason codes, tax systems, agent and the two work modes. A text without the
// ParametersFiscal root is refused with EXmlError.
TTableParametersRec TDevice1C3::XMLToTableParameters(const std::string& ParametersFiscal) {
  pugi::xml_document doc;
  LoadXmlText(doc, ParametersFiscal);
  const pugi::xml_node p = FindXmlRoot(doc, "ParametersFiscal");
  if (!p) throw EXmlError("Wrong XML parameters Table");
  using R = TTableParametersRec;
  // Pairs an attribute name with the field it fills, so a further text attribute needs only a new
  // row here.
  static const std::pair<const char*, std::string R::*> kTexts[] = {
      {"KKTNumber", &R::KKTNumber},
      {"KKTSerialNumber", &R::KKTSerialNumber},
      {"FirmwareVersion", &R::FirmwareVersion},
      {"FFDVersionFN", &R::FFDVersionFN},
      {"FFDVersionKKT", &R::FFDVersionKKT},
      {"FNSerialNumber", &R::FNSerialNumber},
      {"DocumentNumber", &R::DocumentNumber},
      {"CompanyName", &R::CompanyName},
      {"INN", &R::INN},
      {"SaleAddress", &R::SaleAddress},
      {"SaleLocation", &R::SaleLocation},
      {"TaxationSystems", &R::TaxationSystems},
      {"AgentTypes", &R::AgentTypes},
      {"AutomaticNumber", &R::AutomaticNumber},
      {"OFDCompany", &R::OFDCompany},
      {"OFDCompanyINN", &R::OFDCompanyINN},
      {"FNSURL", &R::FNSURL},
      {"SenderEmail", &R::SenderEmail},
      {"CashierName", &R::CashierName},
      {"CashierINN", &R::CashierINN},
      {"RegistrationLabelCodes", &R::RegistrationLabelCodes}};
  // The order of these rows carries no meaning. Bit positions are set by the two arrays further
  // down.
  static const std::pair<const char*, bool R::*> kFlags[] = {
      {"Fiscal", &R::Fiscal},
      {"IsOffline", &R::IsOffline},
      {"IsEncrypted", &R::IsEncrypted},
      {"IsService", &R::IsService},
      {"IsExcisable", &R::IsExcisable},
      {"IsGambling", &R::IsGambling},
      {"IsLottery", &R::IsLottery},
      {"BSOSing", &R::BSOSing},
      {"IsOnlineOnly", &R::IsOnlineOnly},
      {"IsAutomaticPrinter", &R::IsAutomaticPrinter},
      {"IsAutomatic", &R::IsAutomatic},
      {"IsOnline", &R::IsOnline},
      {"IsMarking", &R::IsMarking},
      {"IsPawnshop", &R::IsPawnshop},
      {"IsAssurance", &R::IsAssurance}};
  R r;
  for (const auto& [name, field] : kTexts) r.*field = LoadString(p, name, false);
  for (const auto& [name, field] : kFlags) r.*field = LoadBool(p, name, false);
  // An empty date is no date.
  if (!LoadString(p, "DateTime", false).empty()) r.DateTime = LoadDateTime(p, "DateTime", false);
  r.RegistrationReasonCode = LoadIntegerDef(p, "RegistrationReasonCode", false, 0);

  // The textual lists are kept in the record next to their masks. The list "1,3", for example,
  // gives the mask 2 + 8 = 10.
  r.RegistrationReasonCodeEx = ParseReasonCodes(r.RegistrationLabelCodes);
  r.Tax = ParseTaxSystem(r.TaxationSystems);
  r.Agent = ParseAgent(r.AgentTypes);
  // The index in the array is the bit number, in the order ReadTableParameters uses to decode the
  // same mask, so the two must be changed together. Offline and service together give 2 + 8 = 10.
  // Either of the two online flags sets bit 5, which is 32.
  const bool workMode[] = {r.IsEncrypted, r.IsOffline, r.IsAutomatic,
                           r.IsService,   r.BSOSing,   r.IsOnlineOnly || r.IsOnline};
  // The second mask, numbered from bit 0 again: excisable goods and marking together give 1 + 16 =
  // 17.
  const bool workModeEx[] = {r.IsExcisable, r.IsGambling, r.IsLottery,  r.IsAutomaticPrinter,
                             r.IsMarking,   r.IsPawnshop, r.IsAssurance};
  for (size_t i = 0; i < std::size(workMode); ++i)
    if (workMode[i]) r.WorkMode |= static_cast<uint8_t>(1u << i);
  for (size_t i = 0; i < std::size(workModeEx); ++i)
    if (workModeEx[i]) r.WorkModeEx |= static_cast<uint8_t>(1u << i);
  return r;
}

// Refuses a malformed number and one outside the 32-bit range with different errors, both before
// the port is taken. UseRepeatDocument then chooses between repeating the last FN document and
// printing through the driver's DBPrintDocument.
void TDevice1C3::PrintCheckCopy(const std::string& ACheckNumber) {
  GetLogger().Debug("PrintCheckCopy (" + ACheckNumber + ")");
  int64_t number = 0;
  if (!TryStrToInt64(ACheckNumber, number))
    throw std::runtime_error(GetRes("Некорректный формат номера документа"));
  // FN document numbers are 32-bit and unsigned: no other number names one.
  if (number < 0 || number > std::numeric_limits<uint32_t>::max())
    RaiseError(E_DOCUMENTNOTFOUND, GetRes(SDocumentNotFound));
  // The driver's property is a signed 32-bit integer, so the upper half of the range is carried as
  // a negative number with the same bits: 4294967295 becomes -1. The comparison with the driver's
  // own number below works on this form.
  const auto documentNumber = static_cast<int32_t>(static_cast<uint32_t>(number));
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  IVelkor49& d = GetDriver();
  if (FParams.UseRepeatDocument) {
    GetLogger().Debug("Use repeat document");
    // Fills the driver's DocumentNumber with that of the last FN document, which is compared next.
    Check(Call(d, &IVelkor49::FNGetStatus));
    // The device repeats only the FN's last document; another number is
    // reported, not passed over in silence.
    if (Get(d, &IVelkor49::Get_DocumentNumber) != documentNumber)
      RaiseError(E_DOCUMENTNOTFOUND, GetRes(SDocumentNotFound));
    Check(Call(d, &IVelkor49::RepeatDocument));
    Call(d, &IVelkor49::WaitForPrinting);
    return;
  }
  // No comparison with the last document is made on this path. The number goes to DBPrintDocument
  // as it is, and its checked result reports a failure.
  Put(d, &IVelkor49::Set_DocumentNumber, documentNumber);
  Put(d, &IVelkor49::Set_SerialNumber, std::string());
  Put(d, &IVelkor49::Set_DBFilePath, std::string());
  Check(Call(d, &IVelkor49::DBPrintDocument));
}

void TDevice1C3::EquipmentTest(const std::string& /*EquipmentType*/, std::string& Description,
                               std::string& DemoModeIsActivated) {
  // Comes back empty whether the test succeeds or fails.
  DemoModeIsActivated.clear();
  try {
    LockPort();
    // Being inside the try block, this guard releases the port before the handler below runs.
    TFinally unlock([this] { UnlockPort(); });
    IVelkor49& d = GetDriver();
    SetUserPassword();
    CheckStatus();
    Check(Call(d, &IVelkor49::GetDeviceMetrics));
    // The description is put together in two steps, the model's name first and the serial number
    // after the sign, as in "Model № 123". An error on the way replaces the unfinished text.
    Description = fmt::format("{} №", Trim2(Get(d, &IVelkor49::Get_UDescription)));
    // Run only for its result: nothing the FN answers goes into the description, but an FN that
    // fails makes the test fail.
    Check(Call(d, &IVelkor49::FNGetStatus));
    Check(Call(d, &IVelkor49::ReadSerialNumber));
    Description = fmt::format("{} {}", Description, Get(d, &IVelkor49::Get_SerialNumber));
    SetAdminPassword();
    Put(d, &IVelkor49::Set_FontType, 1);
    // The font metrics are not used either; the call checks that the device answers a request made
    // with the administrator's password.
    Check(Call(d, &IVelkor49::GetFontMetrics));
  } catch (const std::exception& e) {
    // The host shows the description; the driver object reports the failure.
    Description = std::string("Error: ") + e.what();
    throw;
  }
}
