// Marking codes of interface 3.x: the FN checks a code, the result waits on
// the device until the host asks for it, and the host accepts or declines
// the code. Codes not to be sent to the marking server (special accounting)
// are only remembered, for the item that sells them.

#include <fmt/format.h>

#include <string>

#include "fiscal/TLVLookup.h"
#include "foundation/BinUtils.h"
#include "onec/Devices1C3.h"
#include "onec/DriverCalls.h"
#include "onec/Positions1C3.h"

namespace {

using drivercalls::B;
using drivercalls::Call;
using drivercalls::Get;
using drivercalls::Put;
using drivercalls::TFinally;

// The FN's answer tag with the item's state as the marking server saw it.
constexpr int32_t kTagItemStatus = 2109;
// RequestKM stores this type itself for a code not sent to the server, and ConfirmKM also skips a
// code for which the driver reported it.
constexpr int32_t kOSUMarkingType = 255;

// The value of tag 2109 in the FN's answer, when it holds one.
bool FindItemStatus(const std::string& TLVHex, int32_t& Value) {
  // The search runs over the decoded bytes, not the hex text. Value stays untouched when the tag
  // is not found.
  int64_t v = 0;
  if (!FindTLVInteger(HexToStr(TLVHex), kTagItemStatus, v)) return false;
  Value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

std::string TDevice1C3::TProcessingKMResult::ToXML() const {
  return ProcessingKMResultToXML(GUID, Res, ResultCode, HasStatusInfo, StatusInfo, HandleCode);
}

// Creates the list on first use, so callers may add to it or clear it without a null test.
std::vector<std::string>& TDevice1C3::GetOSUCodes() {
  if (!FOSUCodes) FOSUCodes = std::make_unique<std::vector<std::string>>();
  return *FOSUCodes;
}

// Checks one code and leaves the outcome in FProcessingKMResult, where GetProcessingKMResult and
// ConfirmKM pick it up. A new request overwrites the one before, so each code should be fetched
// and confirmed before the next is requested.
void TDevice1C3::RequestKM(const std::string& ARequestKM, std::string& ARequestKMResult) {
  TLogger& log = GetLogger();
  if (FParams.KgKKTEnabled) {
    log.Debug("KgKKT RequestKM");
    return;
  }
  TRequestKM request;
  request.Load(ARequestKM);
  log.Debug("RequestKM " + ARequestKM);
  TProcessingKMResult& result = FProcessingKMResult;
  result.isOSU = request.NotSendToServer;
  // This branch ends before LockPort and talks to no device: the result is made up as a success,
  // and the code is kept for IsOSUCode to find when the item is sold.
  if (request.NotSendToServer) {
    log.Debug("Признак ОСУ " + request.MarkingCode);
    GetOSUCodes().push_back(request.MarkingCode);
    result.GUID = request.GUID;
    result.Res = true;
    result.ResultCode = 0;
    result.HasStatusInfo = false;
    result.HandleCode = 0;
    result.MarkingType2 = kOSUMarkingType;
    return;
  }

  LockPort();
  // Set up right after the lock, so the port is released on every way out, including an exception
  // from Check.
  TFinally unlock([this] { UnlockPort(); });
  IVelkor49& d = GetDriver();
  SetAdminPassword();
  Put(d, &IVelkor49::Set_MeasureUnit, request.MeasureOfQuantity);
  // A request without a quantity is checked as one piece.
  Put(d, &IVelkor49::Set_Quantity, request.HasQuantity ? request.Quantity : 1.0);
  Put(d, &IVelkor49::Set_MeasureUnit, request.HasMeasureOfQuantity ? request.MeasureOfQuantity : 0);
  Put(d, &IVelkor49::Set_DivisionalQuantity, B(request.FractionalQuantity));
  if (request.FractionalQuantity) {
    Put(d, &IVelkor49::Set_Numerator, std::to_string(request.Numerator));
    Put(d, &IVelkor49::Set_Denominator, std::to_string(request.Denominator));
  }
  Put(d, &IVelkor49::Set_ItemStatus, request.PlannedStatus);
  Put(d, &IVelkor49::Set_BarcodeHex, StrToHex(request.MarkingCode));
  Put(d, &IVelkor49::Set_CheckItemMode, 0);
  Check(Call(d, &IVelkor49::FNCheckItemBarcode2));

  result.MarkingType2 = Get(d, &IVelkor49::Get_MarkingType2);
  const int32_t local = Get(d, &IVelkor49::Get_CheckItemLocalResult);
  // The two lowest bits are separate flags: 1 gives checking without a positive result, 3 gives
  // both.
  const bool checking = (local & 1) != 0;
  const bool checkingResult = (local & 2) != 0;
  result.GUID = request.GUID;
  const int32_t status = Get(d, &IVelkor49::Get_KMServerCheckingStatus);
  // Bit 1 carries the verdict: a status of 1 gives false, 3 gives true. The whole status is kept
  // beside it as ResultCode.
  result.Res = (status & 2) != 0;
  result.ResultCode = status;
  result.RequestStatus = status >= 0 ? 0 : 2;
  int32_t itemStatus = 0;
  result.HasStatusInfo = FindItemStatus(Get(d, &IVelkor49::Get_TLVDataHex), itemStatus);
  // Without tag 2109 the old StatusInfo stays in place, so it may be read only together with
  // HasStatusInfo.
  if (result.HasStatusInfo) result.StatusInfo = itemStatus;

  ARequestKMResult = RequestKMResultToXML(checking, checkingResult);
  log.Debug("RequestKM: " + ARequestKMResult);
}

// Hands out the stored result without touching the port. Nothing is cleared, so asking again gives
// the same answer until the next RequestKM.
void TDevice1C3::GetProcessingKMResult(std::string& ProcessingKMResult, int32_t& RequestStatus) {
  TLogger& log = GetLogger();
  if (FParams.KgKKTEnabled) {
    log.Debug("KgKKT GetProcessingKMResult");
    return;
  }
  log.Debug("GetProcessingKMResult");
  RequestStatus = FProcessingKMResult.RequestStatus;
  ProcessingKMResult = FProcessingKMResult.ToXML();
  log.Debug("RequestStatus: " + std::to_string(RequestStatus));
  log.Debug("GetProcessingKMResult: " + ProcessingKMResult);
}

// The first argument is ignored: the decision applies to the code of the last RequestKM. A special
// accounting code never went to the FN, so there is nothing to accept or decline.
void TDevice1C3::ConfirmKM(const std::string&, int32_t ConfirmationType) {
  TLogger& log = GetLogger();
  if (FParams.ODEnabled) {
    log.Debug("OD ConfirmKM " + std::to_string(ConfirmationType));
    return;
  }
  log.Debug("ConfirmKM " + std::to_string(ConfirmationType));
  if (FProcessingKMResult.isOSU) {
    log.Debug("OSU, skip");
    return;
  }
  if (FProcessingKMResult.MarkingType2 == kOSUMarkingType) {
    log.Debug("MarkingType2 = 255, skip");
    return;
  }
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetAdminPassword();
  IVelkor49& d = GetDriver();
  // Only 0 accepts; any other value declines the code.
  Check(ConfirmationType == 0 ? Call(d, &IVelkor49::FNAcceptMakringCode)
                              : Call(d, &IVelkor49::FNDeclineMarkingCode));
}

// Forgets the special accounting codes of the previous session, so that they do not mark items
// sold in this one.
void TDevice1C3::OpenSessionRegistrationKM3() {
  GetLogger().Debug("OpenSessionRegistrationKM");
  GetOSUCodes().clear();
}

// The remembered codes stay until the next session opens, so BindTags32 can still find them after
// this call.
void TDevice1C3::CloseSessionRegistrationKM3() {
  GetLogger().Debug("CloseSessionRegistrationKM");
}
