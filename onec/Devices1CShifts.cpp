// Shifts of a device with an FN for interfaces 1.7 and 2.2: opening and
// closing with their output documents, the current status with the OFD
// backlog, and the report on the current state of settlements.

#include <stdexcept>

#include "foundation/BinUtils.h"
#include "foundation/LangUtils.h"
#include "onec/Devices1C.h"
#include "onec/Documents1C.h"
#include "onec/DriverCalls.h"

using drivercalls::Call;
using drivercalls::Get;
using drivercalls::TFinally;

namespace {

// FNWarningFlags: the OFD has not confirmed a document in time.
constexpr int32_t kOFDTimeoutWarning = 0x08;

}  // namespace

// Folds the device mode into the three states reported to the host: modes 2, 8, 13 and 14 give 2,
// mode 3 gives 3, and everything else gives 1, so mode 4 gives 1.
int32_t TDevice1C::SessionStateOfMode(int32_t ECRMode) {
  switch (ECRMode) {
    case 2:
    case 8:
    case 13:
    case 14:
      return 2;
    case 3:
      return 3;
    default:
      return 1;
  }
}

void TDevice1C::GetCurrentStatus(int32_t& CheckNumber, int32_t& SessionNumber,
                                 int32_t& SessionState, std::string& StatusParameters) {
  // When the operation is switched, no device call is made here. With KgKKTEnabled the outputs
  // stay untouched; otherwise fixed values go back: state 2 and shift 1.
  if (Switched("Get current status")) {
    if (FParams.KgKKTEnabled) return;
    SessionState = 2;
    SessionNumber = 1;
    StatusParameters = StatusParametersToXML(0, 0, Now());
    return;
  }
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetAdminPassword();
  IVelkor49& d = GetDriver();
  Check(Call(d, &IVelkor49::GetECRStatus));
  SessionState = SessionStateOfMode(Get(d, &IVelkor49::Get_ECRMode));
  Check(Call(d, &IVelkor49::FNGetStatus));
  // Must be read before FNGetInfoExchangeStatus, which puts the number of the first backlog
  // document into the same property.
  CheckNumber = Get(d, &IVelkor49::Get_DocumentNumber);
  Check(Call(d, &IVelkor49::FNGetCurrentSessionParams));
  SessionNumber = Get(d, &IVelkor49::Get_SessionNumber);
  Check(Call(d, &IVelkor49::FNGetInfoExchangeStatus));
  StatusParameters = GetXMLStatusParameters();
}

void TDevice1C::OpenShiftFN(const std::string& CashierName, int32_t& SessionNumber,
                            int32_t& DocumentNumber) {
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetCashierPassword(CashierName);
  IVelkor49& d = GetDriver();
  Check(Call(d, &IVelkor49::OpenSession));
  WaitForPrinting();
  // The status is asked for once the opening has printed. If the last closed shift was 41, the
  // caller gets 42.
  Check(Call(d, &IVelkor49::GetECRStatus));
  // The device reports the last closed shift.
  SessionNumber = Get(d, &IVelkor49::Get_SessionNumber) + 1;
  // A second query is needed because the document number comes from the FN status.
  Check(Call(d, &IVelkor49::FNGetStatus));
  DocumentNumber = Get(d, &IVelkor49::Get_DocumentNumber);
}

void TDevice1C::CloseShiftFN(const std::string& /*CashierName*/, int32_t& SessionNumber,
                             int32_t& DocumentNumber) {
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetAdminPassword();
  IVelkor49& d = GetDriver();
  Check(Call(d, &IVelkor49::PrintReportWithCleaning));
  WaitForPrinting();
  Check(Call(d, &IVelkor49::GetECRStatus));
  // No 1 is added here, unlike in OpenShiftFN: after the Z report the last closed shift is the one
  // just closed.
  SessionNumber = Get(d, &IVelkor49::Get_SessionNumber);
  Check(Call(d, &IVelkor49::FNGetStatus));
  DocumentNumber = Get(d, &IVelkor49::Get_DocumentNumber);
}

// True tells the caller to return at once. The numbers and the placeholder document are filled in
// only without KgKKTEnabled; with it the outputs keep the caller's values.
bool TDevice1C::SwitchedShift(const char* Operation, const std::string& Placeholder,
                              std::string& OutputParameters, int32_t& SessionNumber,
                              int32_t& DocumentNumber) {
  if (!Switched(Operation)) return false;
  if (!FParams.KgKKTEnabled) {
    SessionNumber = 1;
    DocumentNumber = 1;
    OutputParameters = Placeholder;
  }
  return true;
}

// Refreshes the FN status as a side effect, and both shift methods of interface 2.2 rely on that:
// they read DocumentNumber right after this call. Flags 0x0A give true, 0x03 false.
bool TDevice1C::FNTimeoutWarning() {
  IVelkor49& d = GetDriver();
  Check(Call(d, &IVelkor49::FNGetStatus));
  return (Get(d, &IVelkor49::Get_FNWarningFlags) & kOFDTimeoutWarning) != 0;
}

void TDevice1C::OpenShiftFN22(const std::string& InputParameters, std::string& OutputParameters,
                              int32_t& SessionNumber, int32_t& DocumentNumber) {
  if (SwitchedShift("OpenShiftFN22", EncodeOutputParametersOpenSession22({}), OutputParameters,
                    SessionNumber, DocumentNumber))
    return;
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetAdminPassword();
  // Checked before FNBeginOpenSession, so an already open shift is refused without starting an FN
  // document.
  if (IsSessionOpened()) throw std::runtime_error(GetRes("Смена уже открыта"));
  GetLogger().Debug("OpenSession input params: " + InputParameters);
  TInputParametersRec input;
  ParseInputParameters(InputParameters, input);
  SetCashierPassword(input.CashierName);
  IVelkor49& d = GetDriver();
  // The begin call opens the document, the cashier's VATIN goes into it, and OpenSession completes
  // it; the VATIN has no place outside these two calls.
  Check(Call(d, &IVelkor49::FNBeginOpenSession));
  SetCashierVATIN(input.CashierVATIN);
  Check(Call(d, &IVelkor49::OpenSession));
  WaitForPrinting();
  TOpenSessionOutputParamsRec output;
  output.OFDtimeout = FNTimeoutWarning();
  OutputParameters = EncodeOutputParametersOpenSession22(output);
  // This is the number from the FNGetStatus made inside FNTimeoutWarning. It has to be taken
  // before the next query.
  DocumentNumber = Get(d, &IVelkor49::Get_DocumentNumber);
  Check(Call(d, &IVelkor49::FNGetCurrentSessionParams));
  // The FN's session parameters already give the open shift, so nothing is added, unlike in
  // OpenShiftFN.
  SessionNumber = Get(d, &IVelkor49::Get_SessionNumber);
}

// Sets the cashier's password and collects the figures for the closing document and the
// settlements report. The caller holds the port lock. Input is filled as well, since
// CloseShiftFN22 needs the cashier's VATIN later.
void TDevice1C::ReadShiftCounters(const std::string& InputParameters, TInputParametersRec& Input,
                                  TCloseSessionOutputParamsRec& Rec, int32_t& SessionNumber) {
  ParseInputParameters(InputParameters, Input);
  SetCashierPassword(Input.CashierName);
  IVelkor49& d = GetDriver();
  Check(Call(d, &IVelkor49::FNGetCurrentSessionParams));
  SessionNumber = Get(d, &IVelkor49::Get_SessionNumber);
  Rec.NumberOfChecks = Get(d, &IVelkor49::Get_ReceiptNumber);
  // One document more than the receipts: 12 receipts give 13.
  Rec.NumberOfDocuments = Rec.NumberOfChecks + 1;
  Check(Call(d, &IVelkor49::FNGetInfoExchangeStatus));
  Rec.BacklogDocumentsCounter = Get(d, &IVelkor49::Get_MessageCount);
  // The driver returns a signed number; the cast brings values above 2147483647 back, so -1
  // becomes 4294967295.
  Rec.BacklogDocumentFirstNumber = static_cast<uint32_t>(Get(d, &IVelkor49::Get_DocumentNumber));
  // Date and time come separately; their sum is a single TDateTime with days in the whole part and
  // the time of day in the fraction.
  Rec.BacklogDocumentFirstDateTime = Get(d, &IVelkor49::Get_Date) + Get(d, &IVelkor49::Get_Time);
}

void TDevice1C::CloseShiftFN22(const std::string& InputParameters, std::string& OutputParameters,
                               int32_t& SessionNumber, int32_t& DocumentNumber) {
  if (SwitchedShift("CloseShiftFN22", EncodeOutputParametersCloseSession22({}), OutputParameters,
                    SessionNumber, DocumentNumber))
    return;
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  // The counts and the backlog are those of the shift being closed.
  TInputParametersRec input;
  TCloseSessionOutputParamsRec output;
  // Has to run before the shift is closed. SessionNumber is set here too, so it is already filled
  // if a later step fails.
  ReadShiftCounters(InputParameters, input, output, SessionNumber);
  IVelkor49& d = GetDriver();
  Check(Call(d, &IVelkor49::FNBeginCloseSession));
  SetCashierVATIN(input.CashierVATIN);
  Check(Call(d, &IVelkor49::PrintReportWithCleaning));
  WaitForPrinting();
  // The counts date from before the closing, but the warning flag and the document number below
  // are read after it, so that they include the closing report.
  output.OFDTimeout = FNTimeoutWarning();
  DocumentNumber = Get(d, &IVelkor49::Get_DocumentNumber);
  Check(Call(d, &IVelkor49::FNGetCurrentSessionParams));
  OutputParameters = EncodeOutputParametersCloseSession22(output);
}

// Returns the raw result code without checking it. It is a member of its own so that PrintAndWait
// can take it by pointer, while the 2.2 method passes the code to Check itself.
int32_t TDevice1C::DrvFNBuildCalculationStateReport() {
  return Call(GetDriver(), &IVelkor49::FNBuildCalculationStateReport);
}

void TDevice1C::ReportCurrentStatusOfSettelements() {
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  GetLogger().Debug("ReportCurrentStatusOfSettelements");
  SetAdminPassword();
  PrintAndWait(&TDevice1C::DrvFNBuildCalculationStateReport, false);
  WaitForPrinting();
}

void TDevice1C::ReportCurrentStatusOfSettelements22(const std::string& InputParameters,
                                                    std::string& OutputParameters) {
  if (Switched("ReportCurrentStatusOfSettelements22")) {
    // The report shares the output document of a shift closing, here with default values.
    if (!FParams.KgKKTEnabled) OutputParameters = EncodeOutputParametersCloseSession22({});
    return;
  }
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  TInputParametersRec input;
  TCloseSessionOutputParamsRec output;
  // ReadShiftCounters needs somewhere to put the shift number, but this method has no output for
  // it.
  int32_t sessionNumber = 0;
  ReadShiftCounters(InputParameters, input, output, sessionNumber);
  Check(DrvFNBuildCalculationStateReport());
  WaitForPrinting();
  output.OFDTimeout = FNTimeoutWarning();
  OutputParameters = EncodeOutputParametersCloseSession22(output);
}
