// Correction receipts of interfaces 1.7 and 2.2: the FN builds the receipt
// from twelve sums; 2.2 sends the correction basis first.

#include <cmath>
#include <string>

#include "foundation/DriverTypes.h"
#include "onec/Devices1C.h"
#include "onec/Documents1C.h"
#include "onec/DriverCalls.h"

namespace {

using drivercalls::Call;
using drivercalls::Get;
using drivercalls::Put;
using drivercalls::TFinally;

using drivercalls::kTagString;
using drivercalls::kTagUnixTime;

// The correction receipt built from its type, settlement sign, Summ1 to
// Summ12 and tax system, checked.
void BuildCorrection(TDevice1C& Device, IVelkor49& D, int32_t CorrectionType, int32_t PaymentType,
                     const Currency (&Sums)[12], int32_t TaxNumber) {
  HRESULT(IVelkor49::*const kSumms[12])
  (Currency) = {&IVelkor49::Set_Summ1,  &IVelkor49::Set_Summ2,  &IVelkor49::Set_Summ3,
                &IVelkor49::Set_Summ4,  &IVelkor49::Set_Summ5,  &IVelkor49::Set_Summ6,
                &IVelkor49::Set_Summ7,  &IVelkor49::Set_Summ8,  &IVelkor49::Set_Summ9,
                &IVelkor49::Set_Summ10, &IVelkor49::Set_Summ11, &IVelkor49::Set_Summ12};
  Put(D, &IVelkor49::Set_CorrectionType, CorrectionType);
  Put(D, &IVelkor49::Set_CalculationSign, PaymentType);
  for (int i = 0; i < 12; ++i) Put(D, kSumms[i], Sums[i]);
  Put(D, &IVelkor49::Set_TaxType, static_cast<int32_t>(TDevice1C::TaxToBin(TaxNumber)));
  Device.Check(Call(D, &IVelkor49::FNBuildCorrectionReceipt2));
}

void SendStringTag(TDevice1C& Device, IVelkor49& D, int32_t Tag, const std::string& Value) {
  if (Value.empty()) return;
  Put(D, &IVelkor49::Set_TagNumber, Tag);
  Put(D, &IVelkor49::Set_TagType, kTagString);
  Put(D, &IVelkor49::Set_TagValueStr, Value);
  Device.Check(Call(D, &IVelkor49::FNSendTag));
}

// The shift the correction goes into, as a receipt's opening reports it:
// the status names the last closed one.
int32_t OpenShiftNumber(TDevice1C& Device, IVelkor49& D) {
  Device.Check(Call(D, &IVelkor49::GetECRStatus));
  return Get(D, &IVelkor49::Get_SessionNumber) + 1;
}

// The outputs of both corrections once the FN built the receipt.
void ReadOutputs(IVelkor49& D, int32_t Shift, int32_t& CheckNumber, int32_t& SessionNumber,
                 std::string& FiscalSign) {
  SessionNumber = Shift;
  CheckNumber = Get(D, &IVelkor49::Get_DocumentNumber);
  FiscalSign = std::to_string(static_cast<uint32_t>(Get(D, &IVelkor49::Get_FiscalSign)));
}

}  // namespace

void TDevice1C::ProcessCheckCorrection(const std::string& CashierName,
                                       const std::string& CheckCorrectionPackage,
                                       int32_t& CheckNumber, int32_t& SessionNumber,
                                       std::string& FiscalSign,
                                       std::string& AddressSiteInspections) {
  GetLogger().Debug("ProcessCheckCorrection: " + CheckCorrectionPackage);
  // A malformed package fails before anything goes to the device.
  TCheckCorrectionParamsRec p;
  ParseCheckCorrection(CheckCorrectionPackage, p);
  // Sums that do not fit are refused before anything is sent.
  const Currency cashless =
      MoneySum(MoneySum(p.CashLessType1, p.CashLessType2, "Summ3"), p.CashLessType3, "Summ3");
  const Currency sums[12] = {MoneySum(p.Cash, cashless, "Summ1"), p.Cash, cashless};
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetCashierPassword(CashierName);
  IVelkor49& d = GetDriver();
  const int32_t shift = OpenShiftNumber(*this, d);
  // The FN builds a correction receipt only once one is begun; a refused
  // one is cancelled so that the FN is not left with it.
  Check(Call(d, &IVelkor49::FNBeginCorrectionReceipt));
  try {
    BuildCorrection(*this, d, 0, p.PaymentType, sums, p.TaxType);
  } catch (...) {
    Call(d, &IVelkor49::FNCancelDocument);
    throw;
  }
  WaitForPrinting();
  ReadOutputs(d, shift, CheckNumber, SessionNumber, FiscalSign);
  AddressSiteInspections.clear();
}

void TDevice1C::ProcessCheckCorrection22(const std::string& CheckCorrectionPackage,
                                         int32_t& CheckNumber, int32_t& SessionNumber,
                                         std::string& FiscalSign,
                                         std::string& AddressSiteInspections) {
  if (FParams.KgKKTEnabled) {
    GetLogger().Debug("KgKKT ProcessCheckCorrection22 Data: " + CheckCorrectionPackage);
    return;
  }
  GetLogger().Debug("ProcessCheckCorrection: " + CheckCorrectionPackage);
  TCheckCorrectionParamsRec22 p;
  ParseCheckCorrection22(CheckCorrectionPackage, p);
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetCashierPassword(p.CashierName);
  IVelkor49& d = GetDriver();
  const int32_t shift = OpenShiftNumber(*this, d);
  Check(Call(d, &IVelkor49::FNBeginCorrectionReceipt));
  try {
    SetCashierVATIN(p.CashierVATIN);
    SendStringTag(*this, d, 1177, p.CorrectionBaseName);
    SendStringTag(*this, d, 1179, p.CorrectionBaseNumber);
    if (p.CorrectionBaseDate != 0) {
      Put(d, &IVelkor49::Set_TagNumber, 1178);
      Put(d, &IVelkor49::Set_TagType, kTagUnixTime);
      Put(d, &IVelkor49::Set_TagValueDateTime, std::floor(p.CorrectionBaseDate));
      Check(Call(d, &IVelkor49::FNSendTag));
    }
    const Currency sums[12] = {p.Sum,     p.Cash,          p.ElectronicPayment, p.AdvancePayment,
                               p.Credit,  p.CashProvision, p.SumTAX18,          p.SumTAX10,
                               p.SumTAX0, p.SumTAXNone,    p.SumTAX118,         p.SumTAX110};
    BuildCorrection(*this, d, p.CorrectionType, p.PaymentType, sums, p.TaxVariant);
  } catch (...) {
    Call(d, &IVelkor49::FNCancelDocument);
    throw;
  }
  WaitForPrinting();
  ReadOutputs(d, shift, CheckNumber, SessionNumber, FiscalSign);
  AddressSiteInspections = FAddressSiteInspections;
}
