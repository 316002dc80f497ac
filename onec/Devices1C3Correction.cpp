// The correction receipt of an FFD 1.05 device: the FN builds it in one call
// from the payment totals and the tax sums by rate, with no item lines.

#include <cmath>
#include <string>

#include "foundation/DriverTypes.h"
#include "onec/Devices1C3.h"
#include "onec/DriverCalls.h"

namespace {

using drivercalls::Call;
using drivercalls::Put;
using drivercalls::TFinally;

using drivercalls::kTagUnixTime;
constexpr int32_t kTaxCount = 10;
constexpr int32_t kFirstTaxSumm = 7;

}  // namespace

void TDevice1C3::doProcessCheckCorrectionOld(const std::string& CheckPackage) {
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  GetLogger().Debug("ProcessCheckCorrectionOld: " + CheckPackage);
  IVelkor49& d = GetDriver();
  try {
    TPositions1C3 package;
    package.FFDVersion = FFFDVersion;
    package.BPOVersion = GetBPOVersion();
    package.ItemNameLength = FParams.ItemNameLength;
    package.ReadFromXML(CheckPackage, false);
    // Tax amounts only, whatever the rate: the FN takes no turnover here.
    // Rate n's sum goes to Summ(6 + n); one that does not fit is refused
    // before the FN hears of the correction.
    Currency taxes[kTaxCount] = {};
    for (const auto& position : package) {
      const auto* line = dynamic_cast<const TFiscalString32*>(position.get());
      if (line == nullptr || line->Tax < 1 || line->Tax > kTaxCount) continue;
      const std::string property = "Summ" + std::to_string(kFirstTaxSumm + line->Tax - 1);
      taxes[line->Tax - 1] =
          MoneySum(taxes[line->Tax - 1], Money(line->TaxSumm, property), property);
    }
    const TPayments& p = package.Payments;
    Currency total = 0;
    for (Currency payment : {p.Cash, p.ElectronicPayment, p.PrePayment, p.PostPayment, p.Barter})
      total = MoneySum(total, payment, "Summ1");

    SetCashierPassword(package.CashierName);
    Check(Call(d, &IVelkor49::FNBeginCorrectionReceipt));
    SetCashierVATIN(package.CashierINN);
    const TCorrectionData& correction = package.CorrectionData;
    GetLogger().Debug("Correction description: " + correction.Description);
    SendStrTag(1177, correction.Description);
    SendStrTag(1179, correction.Number);
    if (correction.Enabled) {
      Put(d, &IVelkor49::Set_TagNumber, 1178);
      Put(d, &IVelkor49::Set_TagType, kTagUnixTime);
      Put(d, &IVelkor49::Set_TagValueDateTime, std::floor(correction.Date));
      Check(Call(d, &IVelkor49::FNSendTag));
    }
    Put(d, &IVelkor49::Set_CorrectionType, correction.AType);
    Put(d, &IVelkor49::Set_CalculationSign, package.OperationType);

    Put(d, &IVelkor49::Set_Summ1, total);
    Put(d, &IVelkor49::Set_Summ2, p.Cash);
    Put(d, &IVelkor49::Set_Summ3, p.ElectronicPayment);
    Put(d, &IVelkor49::Set_Summ4, p.PrePayment);
    Put(d, &IVelkor49::Set_Summ5, p.PostPayment);
    Put(d, &IVelkor49::Set_Summ6, p.Barter);
    HRESULT(IVelkor49::*const kTaxSumms[kTaxCount])
    (Currency) = {&IVelkor49::Set_Summ7,  &IVelkor49::Set_Summ8,  &IVelkor49::Set_Summ9,
                  &IVelkor49::Set_Summ10, &IVelkor49::Set_Summ11, &IVelkor49::Set_Summ12,
                  &IVelkor49::Set_Summ13, &IVelkor49::Set_Summ14, &IVelkor49::Set_Summ15,
                  &IVelkor49::Set_Summ16};
    for (int i = 0; i < kTaxCount; ++i) Put(d, kTaxSumms[i], taxes[i]);
    Put(d, &IVelkor49::Set_TaxType, static_cast<int32_t>(TaxToBin(package.TaxationSystem)));

    // The rates 5, 7, 5/105 and 7/107 need the newer building command.
    const bool newRates = taxes[6] != 0 || taxes[7] != 0 || taxes[8] != 0 || taxes[9] != 0;
    const int32_t result = newRates ? Call(d, &IVelkor49::FNBuildCorrectionReceipt3)
                                    : Call(d, &IVelkor49::FNBuildCorrectionReceipt2);
    FPrintedOK = result == 0;
    Check(result);
  } catch (...) {
    // The FN must not be left with the begun correction; the first failure
    // is the one reported.
    try {
      Call(d, &IVelkor49::FNCancelDocument);
    } catch (...) {
    }
    throw;
  }
  WaitForPrinting();
}
