// The marking-code registration session of interface 2.2: the receipt is
// opened ahead, the FN checks each code and the receipt accepts or declines
// it, and the next receipt package is registered in that receipt.

#include "onec/ControlMark.h"
#include "onec/Devices1C.h"
#include "onec/Documents1C.h"
#include "onec/DriverCalls.h"

using drivercalls::Call;
using drivercalls::Get;
using drivercalls::Put;
using drivercalls::TFinally;

namespace {

// Bit 1 of the FN's own check and of the marking server's status: the code
// was found valid.
constexpr int32_t kCodeValid = 0x02;

}  // namespace

void TDevice1C::OpenSessionRegistrationKM(const std::string& SessionRegistrationParameters) {
  FSessionRegOpened = false;
  TSessionRegParametersRec params;
  ParseSessionRegParameters(SessionRegistrationParameters, params);
  int32_t checkNumber = 0;
  int32_t sessionNumber = 0;
  OpenCheckFN(params.CashierName, params.OperationType, true, checkNumber, sessionNumber, false);
  FSessionRegOpened = true;
}

void TDevice1C::ExecuteCheckKM(const std::string& ControlMarks, std::string& CheckResults) {
  TControlMarks marks;
  marks.Load(ControlMarks);
  TCheckResults results;
  if (marks.Count() > 0) {
    LockPort();
    TFinally unlock([this] { UnlockPort(); });
    SetAdminPassword();
    IVelkor49& d = GetDriver();
    for (const auto& mark : marks) {
      Put(d, &IVelkor49::Set_CheckItemMode, 0);
      Put(d, &IVelkor49::Set_ItemStatus, mark->State);
      Put(d, &IVelkor49::Set_BarCode, mark->MarkingCode);
      Check(Call(d, &IVelkor49::FNCheckItemBarcode));
      // The FN's answer decides: its own check, and the server's when it
      // answered (a status of -1 says it did not).
      const int32_t server = Get(d, &IVelkor49::Get_KMServerCheckingStatus);
      const bool saleEnable = (Get(d, &IVelkor49::Get_CheckItemLocalResult) & kCodeValid) != 0 &&
                              (server < 0 || (server & kCodeValid) != 0);
      const int32_t serverError = Get(d, &IVelkor49::Get_KMServerErrorCode);
      results.Add(mark->GUID, saleEnable, Get(d, &IVelkor49::Get_ItemStatus), serverError != 0,
                  std::to_string(serverError));
      Check(
          Call(d, saleEnable ? &IVelkor49::FNAcceptMakringCode : &IVelkor49::FNDeclineMarkingCode));
    }
  }
  CheckResults = results.GetXML();
}

void TDevice1C::CloseSessionRegistrationKM() {}
