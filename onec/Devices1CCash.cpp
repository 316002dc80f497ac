// Cash deposits and withdrawals of interface 2.2.

#include "onec/Devices1C.h"
#include "onec/Documents1C.h"

void TDevice1C::CashInOutcome22(double Amount, const std::string& InputParameters) {
  // In this mode the call only logs and returns normally, without parsing the package.
  if (FParams.KgKKTEnabled) {
    GetLogger().Debug("KgKKT data CashInOutcome");
    return;
  }
  if (Switched("CashInOutcome")) return;
  GetLogger().Debug("InputParameters: " + InputParameters);
  TInputParametersRec input;
  // A refused package throws here, before CashInOutcomeBy is reached.
  ParseInputParameters(InputParameters, input);
  CashInOutcomeBy(Amount, &input.CashierName);
}
