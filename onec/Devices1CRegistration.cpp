// Registration data and the FN life cycle of interfaces 1.7 and 2.2: the
// registration data read from the FN table, registration, change of the
// registration parameters and closing of the fiscal mode; and the codings
// of taxation systems and agent signs between device masks and 1C's lists.

#include <fmt/format.h>

#include <exception>
#include <optional>

#include "foundation/DriverError.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "onec/Devices1C.h"
#include "onec/Documents1C.h"
#include "onec/DriverCalls.h"
#include "onec/XmlUtils.h"

namespace {

using drivercalls::Call;
using drivercalls::Get;
using drivercalls::ModelParamUnchecked;
using drivercalls::Put;
using drivercalls::TFinally;

using drivercalls::kEmbeddedTableNumber;
using drivercalls::kFSTableNumber;
using drivercalls::kModelAgentTag;
using drivercalls::kModelID;
// Row 1, field 1 of this table holds the automatic device's number.
constexpr int32_t kAutomatTable = 24;

// Bits of the work-mode byte, with the same values as WorkModeBits in Documents1C.h; the two sets
// have to stay in step.
constexpr uint8_t kDataEncryption = 0x01;
constexpr uint8_t kOfflineMode = 0x02;
constexpr uint8_t kAutomaticMode = 0x04;
constexpr uint8_t kServiceSign = 0x08;
constexpr uint8_t kBSOSign = 0x10;
constexpr uint8_t kCalcOnlineSign = 0x20;

// Lists the numbers of the set bits, lowest first, looking only at the low Bits bits: mask 0x05
// with 6 bits gives "0,2". A mask with none of them set gives an empty string.
std::string Joined(int32_t Mask, int Bits) {
  std::string out;
  for (int i = 0; i < Bits; ++i) {
    if ((Mask >> i & 1) == 0) continue;
    if (!out.empty()) out += ',';
    out += std::to_string(i);
  }
  return out;
}

// The registration data both interfaces report.
struct TRegistrationData {
  bool Fiscal = false;
  std::string KKTSerialNumber, VATIN, KKTNumber, FNSerialNumber, TaxVariant;
  std::string OrganizationName, AddressSettle, OFDOrganizationName, OFDVATIN;
  std::string FNSWebSite, PlaceSettle, SenderEmail;
  int32_t WorkMode = 0;
  int32_t Agent = 0;
  std::string AutomaticNumber;
  std::string DocumentNumber, DateTime, FFDVersion;
};

}  // namespace

// A zero mask is reported as "0" and not as an empty list, so masks 0 and 1 read the same in the
// result.
std::string TDevice1C::GetTaxVariant(int32_t Mask) {
  if (Mask == 0) return "0";
  return Joined(Mask, 6);
}

// The reverse direction for a single system: number 3 gives 0x08. A number outside 0 to 6 gives 0,
// which sets no bit.
uint8_t TDevice1C::TaxToBin(int32_t TaxNumber) {
  if (TaxNumber < 0 || TaxNumber > 6) return 0;
  return static_cast<uint8_t>(1 << TaxNumber);
}

// Unlike the tax list, a zero mask stays an empty string here; 0x41 gives "0,6".
std::string TDevice1C::EncodeAgentSign(int32_t Mask) {
  return Joined(Mask, 8);
}

// Agent signs go through the same list reader as taxation systems, so a change to ParseTaxSystem
// changes both.
uint8_t TDevice1C::ParseAgent(const std::string& Text) {
  return ParseTaxSystem(Text);
}

// The driver takes the cell's address and value as properties and WriteTable acts on whatever they
// hold, so all four are set each time. Callers hold the port lock and have set the password
// beforehand.
void TDevice1C::WriteTableStr(int32_t Table, int32_t Row, int32_t Field, const std::string& Value) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TableNumber, Table);
  Put(d, &IVelkor49::Set_RowNumber, Row);
  Put(d, &IVelkor49::Set_FieldNumber, Field);
  Put(d, &IVelkor49::Set_ValueOfFieldString, Value);
  Check(Call(d, &IVelkor49::WriteTable));
}

namespace {

// The registration data from the FN state, the FN table, the automatic
// device's number and the fiscalisation result. Interface 2.2 (Is22) also
// reads the web site, place, sender and agent signs (not on Model 16), and
// the automatic number from the table of model parameter 75.
TRegistrationData ReadRegistrationData(TDevice1C& Device, IVelkor49& D, bool Is22, int32_t Model) {
  // Both callers have locked the port and set the admin password before coming here; nothing below
  // does either.
  TRegistrationData r;
  Device.Check(Call(D, &IVelkor49::FNGetStatus));
  // Only bit 1 of the life state counts as fiscal: state 3 gives true, state 1 gives false.
  r.Fiscal = (Get(D, &IVelkor49::Get_FNLifeState) & 0x02) != 0;
  const int32_t table = ModelParamUnchecked(D, kFSTableNumber);
  r.KKTSerialNumber = Device.ReadTableStr(table, 1, 1);
  r.VATIN = Device.ReadTableStr(table, 1, 2);
  r.KKTNumber = Device.ReadTableStr(table, 1, 3);
  r.FNSerialNumber = Device.ReadTableStr(table, 1, 4);
  r.TaxVariant = TDevice1C::GetTaxVariant(Device.ReadTableInt(table, 1, 5));
  if (Is22) {
    r.FNSWebSite = Device.ReadTableStr(table, 1, 13);
    r.PlaceSettle = Device.ReadTableStr(table, 1, 14);
    r.SenderEmail = Device.ReadTableStr(table, 1, 15);
    // The skipped model leaves the mask at 0, which RegistrationXml turns into an empty
    // SignOfAgent.
    r.Agent = Model == kModelAgentTag ? 0 : Device.ReadTableInt(table, 1, 16);
  }
  r.WorkMode = Device.ReadTableInt(table, 1, 6);
  r.OrganizationName = Device.ReadTableStr(table, 1, 7);
  r.AddressSettle = Device.ReadTableStr(table, 1, 9);
  r.OFDOrganizationName = Device.ReadTableStr(table, 1, 10);
  r.OFDVATIN = Device.ReadTableStr(table, 1, 12);
  // Without the automatic-mode bit the table is not read, and AutomaticNumber goes out as an empty
  // attribute.
  if ((r.WorkMode & kAutomaticMode) != 0) {
    Put(D, &IVelkor49::Set_TableNumber,
        Is22 ? Device.ReadModelParamInt(kEmbeddedTableNumber) : kAutomatTable);
    Put(D, &IVelkor49::Set_RowNumber, 1);
    Put(D, &IVelkor49::Set_FieldNumber, 1);
    Call(D, &IVelkor49::ReadTable);
    Call(D, &IVelkor49::ReadTable);
    r.AutomaticNumber = Get(D, &IVelkor49::Get_ValueOfFieldString);
  }
  const int32_t result = Call(D, &IVelkor49::FNGetFiscalizationResult);
  // An FN not yet registered answers 1 or 2.
  if (result != 1 && result != 2) Device.Check(result);
  // Number, date and time are taken before anything else is asked of the device, because driver
  // results share properties: FNGetStatus, for one, fills DocumentNumber too.
  r.DocumentNumber = std::to_string(Get(D, &IVelkor49::Get_DocumentNumber));
  r.DateTime =
      DateToStr(Get(D, &IVelkor49::Get_Date)) + " " + TimeToStr(Get(D, &IVelkor49::Get_Time));
  r.FFDVersion = Device.GetFFDVersion();
  return r;
}

// Builds one Parameters element whose attributes follow the order of the calls below. Data read
// only for interface 2.2 is written only under Is22, so this flag has to match the one given to
// ReadRegistrationData.
std::string RegistrationXml(const TRegistrationData& r, bool Is22) {
  pugi::xml_document doc;
  NewXmlDocument(doc);
  pugi::xml_node p = doc.append_child("Parameters");
  auto attr = [&p](const char* Name, const std::string& Value) {
    p.append_attribute(Name).set_value(Value.c_str());
  };
  // Tests one work-mode bit: with WorkMode 0x06 OfflineMode and AutomaticMode are reported as set
  // and the other flags as clear.
  auto flag = [&](const char* Name, uint8_t Bit) { attr(Name, Bool1C((r.WorkMode & Bit) != 0)); };
  attr("KKTNumber", r.KKTNumber);
  attr("KKTSerialNumber", r.KKTSerialNumber);
  attr("Fiscal", Bool1C(r.Fiscal));
  attr("DocumentNumber", r.DocumentNumber);
  attr("DateTime", r.DateTime);
  attr("FNSerialNumber", r.FNSerialNumber);
  attr("OrganizationName", r.OrganizationName);
  attr("VATIN", r.VATIN);
  attr("AddressSettle", r.AddressSettle);
  attr("TaxVariant", r.TaxVariant);
  // One version value serves both the FN and the device attribute.
  attr("FFDVersionFN", r.FFDVersion);
  attr("FFDVersionKKT", r.FFDVersion);
  attr("AutomaticNumber", r.AutomaticNumber);
  flag("OfflineMode", kOfflineMode);
  flag("AutomaticMode", kAutomaticMode);
  flag("ServiceSign", kServiceSign);
  flag("BSOSign", kBSOSign);
  if (Is22) {
    flag("DataEncryption", kDataEncryption);
    flag("CalcOnlineSign", kCalcOnlineSign);
  }
  attr("OFDOrganizationName", r.OFDOrganizationName);
  attr("OFDVATIN", r.OFDVATIN);
  if (Is22) {
    attr("FNSWebSite", r.FNSWebSite);
    attr("SenderEmail", r.SenderEmail);
    attr("PlaceSettle", r.PlaceSettle);
    attr("SignOfAgent", TDevice1C::EncodeAgentSign(r.Agent));
  }
  return XmlToText(doc);
}

}  // namespace

// The model is passed as 0 because ReadRegistrationData looks at it only for interface 2.2.
// TableParameters is assigned last, so a failed read leaves the caller's string as it was.
void TDevice1C::GetDataKKT(std::string& TableParameters) {
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetAdminPassword();
  TableParameters = RegistrationXml(ReadRegistrationData(*this, GetDriver(), false, 0), false);
}

void TDevice1C::GetDataKKT22(std::string& TableParameters) {
  // In this mode the device is not contacted and TableParameters keeps what the caller put there.
  if (FParams.KgKKTEnabled) {
    GetLogger().Debug("KgKKT GetDataKKT22");
    return;
  }
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetAdminPassword();
  const int32_t model = GetModelID();
  TableParameters = RegistrationXml(ReadRegistrationData(*this, GetDriver(), true, model), true);
}

void TDevice1C::OperationFN(int32_t OperationType, const std::string& CashierName,
                            const std::string& FiscalParameters) {
  (void)CashierName;  // the 1.7 host's cashier is not registered here
  if (Switched("OperationFN")) return;
  TFiscalParametersRec p;
  // Parsed before LockPort, so the port is not held while the text is read.
  ParseFiscalParameters(FiscalParameters, p);
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetAdminPassword();
  IVelkor49& d = GetDriver();
  // 1 registers, 2 changes the registration parameters, 3 closes the fiscal mode. Another value
  // takes the lock, sets the password and does nothing more.
  if (OperationType == 1 || OperationType == 2) {
    const int32_t table = ModelParamUnchecked(d, kFSTableNumber);
    // Fields 7, 9, 10 and 12 are the ones ReadRegistrationData reads back, so the numbers must
    // agree in both places.
    WriteTableStr(table, 1, 9, p.AddressSettle);
    WriteTableStr(table, 1, 10, p.OFDOrganizationName);
    WriteTableStr(table, 1, 12, p.OFDVATIN);
    WriteTableStr(table, 1, 7, p.OrganizationName);
    // These values are not written to a table; they stay in driver properties for the report call
    // below.
    Put(d, &IVelkor49::Set_INN, p.INN);
    Put(d, &IVelkor49::Set_KKTRegistrationNumber, p.KKTNumber);
    Put(d, &IVelkor49::Set_TaxType, static_cast<int32_t>(p.Tax));
    Put(d, &IVelkor49::Set_WorkMode, static_cast<int32_t>(p.WorkMode));
    if (OperationType == 2)
      Put(d, &IVelkor49::Set_RegistrationReasonCode, static_cast<int32_t>(p.ReasonCode));
    if ((p.WorkMode & kAutomaticMode) != 0) WriteTableStr(kAutomatTable, 1, 1, p.AutomatNumber);
    const int32_t r = OperationType == 1 ? Call(d, &IVelkor49::FNBuildRegistrationReport)
                                         : Call(d, &IVelkor49::FNBuildReregistrationReport);
    // The text is saved now because FNCancelDocument below is a driver call with a result of its
    // own. RaiseError then reports the first refusal with its own description.
    const std::string description = Get(d, &IVelkor49::Get_ResultCodeDescription);
    // A refused report leaves the FN document begun: it is cancelled
    // before the refusal is reported, whatever the sign of its code.
    if (r != 0) {
      Check(Call(d, &IVelkor49::FNCancelDocument));
      if (r > 0) RaiseError(r, description);
      Check(r);
    }
    WaitForPrinting();
  } else if (OperationType == 3) {
    Check(Call(d, &IVelkor49::FNCloseFiscalMode));
    WaitForPrinting();
  }
}

namespace {

// Copies the parsed record into the form WriteRegistrationValues takes; VATIN arrives there as
// INN. OperationFN22 has it run before the registration report is begun.
void WriteFiscalParams(TDevice1C& Device, const TFiscalParametersRec22& P) {
  TDevice1C::TRegistrationValues v;
  v.SaleAddress = P.AddressSettle;
  v.OFDName = P.OFDOrganizationName;
  v.OFDVATIN = P.OFDVATIN;
  v.CompanyName = P.OrganizationName;
  v.FNSURL = P.FNSWebSite;
  v.SaleLocation = P.PlaceSettle;
  v.SenderEmail = P.SenderEmail;
  v.Agent = P.Agent;
  v.AutomaticNumber = P.AutomaticNumber;
  v.INN = P.VATIN;
  v.KKTNumber = P.KKTNumber;
  v.Tax = P.Tax;
  v.WorkMode = P.WorkMode;
  Device.WriteRegistrationValues(v);
}

// The tag goes into the FN document that is open at that moment, so FNBeginRegistrationReport must
// have succeeded first.
void SendFlagTag(TDevice1C& Device, IVelkor49& D, int32_t Tag, int32_t Value) {
  Put(D, &IVelkor49::Set_TagNumber, Tag);
  Put(D, &IVelkor49::Set_TagType, 0);
  Put(D, &IVelkor49::Set_TagValueInt, Value);
  Device.Check(Call(D, &IVelkor49::FNSendTag));
}

void WriteFiscalTags(TDevice1C& Device, IVelkor49& D, const TFiscalParametersRec22& P) {
  // This model gets the agent mask as a tag, while WriteRegistrationValues writes it to field 16
  // on the others. The two tests are opposites, so the mask travels by one way only; change them
  // together.
  if (Device.ReadModelParamInt(kModelID) == kModelAgentTag) SendFlagTag(Device, D, 1057, P.Agent);
  // A flag that is false is left out of the document and not sent as 0.
  if (P.SaleExcisableGoods) SendFlagTag(Device, D, 1207, 1);
  if (P.SignOfGambling) SendFlagTag(Device, D, 1193, 1);
  if (P.SignOfLottery) SendFlagTag(Device, D, 1126, 1);
  Device.SetCashierVATIN(P.CashierVATIN);
  Device.SendStrTag(1117, P.SenderEmail);
}

}  // namespace

// Stores the table fields first and then loads the properties that the report calls use. It
// neither locks the port nor starts a report; RunFNOperation goes on from here.
void TDevice1C::WriteRegistrationValues(const TRegistrationValues& V) {
  IVelkor49& d = GetDriver();
  const int32_t model = ReadModelParamInt(kModelID);
  const int32_t table = ModelParamUnchecked(d, kFSTableNumber);
  WriteTableStr(table, 1, 9, V.SaleAddress);
  WriteTableStr(table, 1, 10, V.OFDName);
  WriteTableStr(table, 1, 12, V.OFDVATIN);
  WriteTableStr(table, 1, 7, V.CompanyName);
  WriteTableStr(table, 1, 13, V.FNSURL);
  WriteTableStr(table, 1, 14, V.SaleLocation);
  WriteTableStr(table, 1, 15, V.SenderEmail);
  // Field 16 is numeric, so it is written through ValueOfFieldInteger and not through
  // WriteTableStr.
  if (model != kModelAgentTag) {
    Put(d, &IVelkor49::Set_TableNumber, table);
    Put(d, &IVelkor49::Set_RowNumber, 1);
    Put(d, &IVelkor49::Set_FieldNumber, 16);
    Put(d, &IVelkor49::Set_ValueOfFieldInteger, V.Agent);
    Check(Call(d, &IVelkor49::WriteTable));
  }
  if ((V.WorkMode & kAutomaticMode) != 0) WriteTableStr(kAutomatTable, 1, 1, V.AutomaticNumber);
  Put(d, &IVelkor49::Set_INN, V.INN);
  Put(d, &IVelkor49::Set_KKTRegistrationNumber, V.KKTNumber);
  Put(d, &IVelkor49::Set_TaxType, V.Tax);
  Put(d, &IVelkor49::Set_WorkMode, V.WorkMode);
}

void TDevice1C::OperationFN22(int32_t OperationType, const std::string& ParametersFiscal) {
  if (Switched("OperationFN22")) return;
  TFiscalParametersRec22 p;
  ParseFiscalParameters22(ParametersFiscal, p);
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetAdminPassword();
  SetCashierPassword(p.CashierName);
  IVelkor49& d = GetDriver();
  // The callbacks capture p and d by reference. That holds because RunFNOperation calls them
  // before it returns and does not keep them.
  RunFNOperation(
      OperationType, p.CashierVATIN, [&] { WriteFiscalParams(*this, p); },
      [&] { WriteFiscalTags(*this, d, p); },
      [&] { Put(d, &IVelkor49::Set_RegistrationReasonCode, p.ReasonCode); });
}

// Runs an FN operation whose data comes from callbacks. For types 1 and 2 the order is fixed:
// write the values, begin the report, send the tags into it, then build it. The port must already
// be locked.
void TDevice1C::RunFNOperation(int32_t OperationType, const std::string& CashierVATIN,
                               const std::function<void()>& WriteParams,
                               const std::function<void()>& WriteTags,
                               const std::function<void()>& SetReason) {
  IVelkor49& d = GetDriver();
  if (OperationType == 1 || OperationType == 2) {
    // The try also covers WriteParams, so a failed table write leads to a cancel although no
    // report was begun. A cancel that fails is therefore only logged.
    try {
      WriteParams();
      // The report type is not the operation number: operation 1 is sent as 0 and operation 2 as
      // 2.
      Put(d, &IVelkor49::Set_ReportTypeInt, OperationType == 1 ? 0 : 2);
      Check(Call(d, &IVelkor49::FNBeginRegistrationReport));
      WriteTags();
      if (OperationType == 1) {
        Check(Call(d, &IVelkor49::FNBuildRegistrationReport));
      } else {
        // The reason is set last, right before the build call, and only when parameters are
        // changed.
        SetReason();
        Check(Call(d, &IVelkor49::FNBuildReregistrationReport));
      }
      WaitForPrinting();
    } catch (...) {
      // The first failure is the one reported.
      try {
        if (Call(d, &IVelkor49::FNCancelDocument) != 0) GetLogger().Error("Cancel document error");
      } catch (const std::exception& e) {
        GetLogger().Error(std::string("Cancel document error: ") + e.what());
      }
      // The inner handler has ended by now, so this rethrows the exception that started the
      // cancel.
      throw;
    }
  } else if (OperationType == 3) {
    // The cashier's VATIN belongs to the closing document, so it is sent between the begin call
    // and the call that completes it.
    Check(Call(d, &IVelkor49::FNBeginCloseFiscalMode));
    SetCashierVATIN(CashierVATIN);
    Check(Call(d, &IVelkor49::FNCloseFiscalMode));
    WaitForPrinting();
  }
}
