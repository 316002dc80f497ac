// Tags of the 3.x device: the primitives that build tag containers, and the
// receipt-level tags of a receipt package.

#include <cmath>
#include <stdexcept>
#include <string>

#include "foundation/DriverTypes.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "onec/Devices1C3.h"
#include "onec/DriverCalls.h"
#include "platform/text/Utf8.h"

namespace {

using drivercalls::Call;
using drivercalls::Put;

using drivercalls::kTagByte;
using drivercalls::kTagString;
using drivercalls::kTagUnixTime;
using drivercalls::kTagVLN;
// A money tag: six bytes of whole kopecks.
constexpr int32_t kCurrencyTagLength = 6;

// FFD version numbers of a device.

std::string SendContext(int32_t Tag) {
  return GetRes("Ошибка отправки тега ") + std::to_string(Tag);
}

// SendTags32 uses this text where it sends a tag itself or through SendByteTag, while SendContext
// serves the tag helpers below, so the message tells which path failed.
std::string PassContext(int32_t Tag) {
  return GetRes("Ошибка передачи тега ") + std::to_string(Tag);
}

}  // namespace

// ---------------------------------------------------------------- primitives

void TDevice1C3::BeginSTLVTag(int32_t Tag) {
  // Tag properties stay in the driver between calls, so the number has to be set before the call
  // that uses it. The Add methods then fill the container, and SendSTLVTag or SendSTLVTagOperation
  // with the same number sends it.
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Check(Call(d, &IVelkor49::FNBeginSTLVTag));
}

// An empty value adds nothing and is no error, so callers can pass optional text fields without
// testing them first.
void TDevice1C3::AddTagStr(int32_t Tag, const std::string& Value) {
  if (Value.empty()) return;
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Put(d, &IVelkor49::Set_TagType, kTagString);
  Put(d, &IVelkor49::Set_TagValueStr, Value);
  Check(Call(d, &IVelkor49::FNAddTag), SendContext(Tag));
}

// Zero is a value here and is added like any other; a caller with an optional byte has to test for
// its presence itself.
void TDevice1C3::AddTagByte(int32_t Tag, int32_t Value) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Put(d, &IVelkor49::Set_TagType, kTagByte);
  Put(d, &IVelkor49::Set_TagValueInt, Value);
  Check(Call(d, &IVelkor49::FNAddTag), SendContext(Tag));
}

// Amount counts in units of 1/kCurrencyScale, so the division leaves hundredths. With a scale of
// 10000, 12.3456 is held as 123456 and goes out as the text 1234.
void TDevice1C3::AddTagCurrency(int32_t Tag, Currency Amount) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Put(d, &IVelkor49::Set_TagType, kTagVLN);
  Put(d, &IVelkor49::Set_TagValueLength, kCurrencyTagLength);
  // Whole kopecks, truncated toward zero.
  Put(d, &IVelkor49::Set_TagValueVLN, std::to_string(Amount / (kCurrencyScale / 100)));
  Check(Call(d, &IVelkor49::FNAddTag), SendContext(Tag));
}

// The value keeps its time of day, unlike the correction date in SendTags32, which is cut to the
// day.
void TDevice1C3::AddTagUnixTime(int32_t Tag, TDateTime Value) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Put(d, &IVelkor49::Set_TagType, kTagUnixTime);
  Put(d, &IVelkor49::Set_TagValueDateTime, Value);
  Check(Call(d, &IVelkor49::FNAddTag), SendContext(Tag));
}

// The number is set again because each Add call has overwritten TagNumber with that of a child;
// without this the driver would be asked to send the last child's number.
void TDevice1C3::SendSTLVTag(int32_t Tag) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Check(Call(d, &IVelkor49::FNSendSTLVTag), SendContext(Tag));
}

// Ends a container begun with BeginSTLVTag as SendSTLVTag does, but through the operation form of
// the driver call. SendTags32 uses the plain form for its own containers.
void TDevice1C3::SendSTLVTagOperation(int32_t Tag) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Check(Call(d, &IVelkor49::FNSendSTLVTagOperation), SendContext(Tag));
}

// Sent even when empty: the industry attribute's four parts always go.
void TDevice1C3::SendTagStrOperation(int32_t Tag, const std::string& Value) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Put(d, &IVelkor49::Set_TagType, kTagString);
  Put(d, &IVelkor49::Set_TagValueStr, Value);
  Check(Call(d, &IVelkor49::FNSendTagOperation), SendContext(Tag));
}

// ---------------------------------------------------------------- receipt tags

void TDevice1C3::SendTags32(const TPositions1C3& Positions, bool IsCorrection) {
  // The blocks below are independent, each with its own condition. The firmware tests for 1125 and
  // 1234 throw late, after the tags above them have gone to the device, and nothing here takes
  // those back.
  IVelkor49& d = GetDriver();
  SendStrTag(1192, Positions.AdditionalAttribute);
  // The test guards the printing: without it an empty attribute would leave a bare label on the
  // receipt.
  if (!Positions.AdditionalAttribute.empty())
    PrintPair(GetRes("ДОП.РЕКВ."), Positions.AdditionalAttribute);

  const Positions1C3::TAgentData& agent = Positions.AgentData;
  // Enabled governs only the seven agent tags. The vendor phone and the agent sign after this
  // block have conditions of their own and can go while the agent data is off.
  if (agent.Enabled) {
    SendStrTag(1044, agent.AgentOperation);
    SendStrTag(1073, agent.AgentPhone);
    SendStrTag(1074, agent.PaymentProcessorPhone);
    SendStrTag(1075, agent.AcquirerOperatorPhone);
    SendStrTag(1026, agent.AcquirerOperatorName);
    SendStrTag(1005, agent.AcquirerOperatorAddress);
    SendStrTag(1016, agent.AcquirerOperatorINN);
  }
  if (Positions.VendorData.Enabled) SendStrTag(1171, Positions.VendorData.VendorPhone);
  if (!Positions.AgentType.empty())
    SendByteTag(1057, AgentSignBit(Positions.AgentType), false, PassContext(1057));

  if (Positions.UserAttribute.Enabled) {
    BeginSTLVTag(1084);
    // Texts over the limits of 64 and 255 are shortened, not refused.
    AddStrTag(1085, std::string(velkor::Utf16Head(Positions.UserAttribute.Name, 64)));
    AddStrTag(1086, std::string(velkor::Utf16Head(Positions.UserAttribute.Value, 255)));
    // TagNumber is set back to the container after its children. The call is made here and not
    // through SendSTLVTag, so a failure carries the PassContext text.
    Put(d, &IVelkor49::Set_TagNumber, 1084);
    Check(Call(d, &IVelkor49::FNSendSTLVTag), PassContext(1084));
  }

  if (IsCorrection) {
    const TCorrectionData& correction = Positions.CorrectionData;
    if (correction.Enabled) {
      SendStrTag(1179, correction.Number);
      SendByteTag(1173, correction.AType, false, PassContext(1173));
    }
    // The date goes whenever it is given: the FN takes the day only.
    if (correction.Date != 0) {
      // TDateTime counts days and holds the time as a fraction, so floor turns 45000.75, which is
      // 18:00, into 45000.0, midnight of the same day.
      Put(d, &IVelkor49::Set_TagNumber, 1178);
      Put(d, &IVelkor49::Set_TagType, kTagUnixTime);
      Put(d, &IVelkor49::Set_TagValueDateTime, std::floor(correction.Date));
      Check(Call(d, &IVelkor49::FNSendTag), PassContext(1178));
    }
  }

  const TCustomerDetail& customer = Positions.CustomerDetail;
  if (customer.Enabled) {
    // The format version decides the shape: kFFD105 sends two separate tags, kFFD12 and later one
    // container with more fields. For a version that meets neither test no customer data is sent.
    if (FFFDVersion == kFFD105) {
      SendStrTag(1227, customer.Info);
      SendStrTag(1228, customer.INN);
    } else if (FFFDVersion >= kFFD12) {
      BeginSTLVTag(1256);
      AddTagStr(1227, customer.Info);
      AddTagStr(1228, customer.INN);
      // A date and a number have no empty form that AddTagStr could drop, so their own flags
      // decide whether they go; the text fields need no such flag.
      if (customer.DateOfBirthEnabled)
        AddTagStr(1243, FormatDateTime("dd.mm.yyyy", customer.DateOfBirth));
      AddTagStr(1244, customer.Citizenship);
      if (customer.DocumentTypeCodeEnabled)
        AddTagStr(1245, std::to_string(customer.DocumentTypeCode));
      AddTagStr(1246, customer.DocumentData);
      AddTagStr(1254, customer.Address);
      SendSTLVTag(1256);
    }
  }

  const TOperationalAttribute& operational = Positions.OperationalAttribute;
  if (operational.Enabled) {
    BeginSTLVTag(1270);
    // The operation ID and the time are added whenever the attribute is enabled; only an empty
    // OperationData is left out.
    AddTagByte(1271, operational.OperationID);
    AddTagStr(1272, operational.OperationData);
    AddTagUnixTime(1273, operational.DateTime);
    SendSTLVTag(1270);
  }

  const TIndustryAttribute& industry = Positions.IndustryAttribute;
  if (industry.Enabled) {
    BeginSTLVTag(1261);
    AddTagStr(1262, industry.IdentifierFOIV);
    AddTagStr(1263, industry.DocumentDate);
    AddTagStr(1264, industry.DocumentNumber);
    AddTagStr(1265, industry.AttributeValue);
    SendSTLVTag(1261);
  }

  // A value given as false is treated like one not given: no tag goes and old firmware raises no
  // error.
  if (Positions.OperationOnline.HasValue && Positions.OperationOnline.Value) {
    if (!FIsReady_2025_09_01)
      throw std::runtime_error(
          GetRes("Прошивка ККТ не поддерживает передачу тега 1125 (признак расчета в интернет). "
                 "Обновите прошивку"));
    SendByteTag(1125, 1, false, PassContext(1125));
  }

  if (!Positions.ElectronicPaymentInfo.empty()) {
    if (!FIsReady_2025_09_01)
      throw std::runtime_error(
          GetRes("Прошивка ККТ не поддерживает передачу тегов сведений о безналичной оплате "
                 "(1234). Обновите прошивку"));
    BeginSTLVTag(1234);
    // The identifier has to be read right after the outer container begins, before the first child
    // changes which container TagID refers to.
    const int32_t outer = drivercalls::Get(d, &IVelkor49::Get_TagID);
    for (const auto& payment : Positions.ElectronicPaymentInfo) {
      // Each record is a child container of the outer one.
      Put(d, &IVelkor49::Set_TagID, outer);
      // The child has no send call of its own; it goes with the outer container. Each part is
      // optional, so a record with none of them still begins a 1235.
      BeginSTLVTag(1235);
      if (payment->Amount.HasValue) AddTagCurrency(1082, payment->Amount.Value);
      if (payment->PaymentMethod.HasValue) AddTagByte(1236, payment->PaymentMethod.Value);
      if (payment->Identifiers.HasValue) AddTagStr(1237, payment->Identifiers.Value);
      if (payment->AdditionInformation.HasValue)
        AddTagStr(1238, payment->AdditionInformation.Value);
    }
    // TagID still refers to the last child here, so it is pointed back to the outer container
    // before sending.
    Put(d, &IVelkor49::Set_TagID, outer);
    SendSTLVTag(1234);
  }
}
