// Receipts of interfaces 3.x and 4.x: a CheckPackage formed from start to
// end under the port lock, with the device's taxation mode, time zone and
// print setting as the receipt needs them and put back afterwards, the
// recovery from a device that lost its FN, and the document answered.

#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "onec/Devices1C3.h"
#include "onec/DriverCalls.h"
#include "settings/TimeZoneUtil.h"

namespace {

using drivercalls::Call;
using drivercalls::Get;
using drivercalls::Put;
using drivercalls::TFinally;

// The taxation mode: table 1, row 1, field 6 on the second model family,
// 14 on the others.
constexpr int32_t kTaxModeTable = 1;
constexpr int32_t kTaxModeFieldType2 = 6;
constexpr int32_t kTaxModeField = 14;
// The print setting; 1 keeps the receipt off the paper.
using drivercalls::kPrintSuppressField;
using drivercalls::kPrintTable;
constexpr int32_t kNoPrint = 1;
// The time zone: a field of the fiscal-storage table.
constexpr int32_t kFSTable = 18;
constexpr int32_t kTimeZoneField = 25;
constexpr int32_t kSiteField = 13;

}  // namespace

void TDevice1C3::WriteTimeZone(int32_t Value) {
  GetLogger().Debug("== Write TIME ZONE ==: " + std::to_string(Value));
  if (!IsTimeZoneCorrect(Value))
    throw std::runtime_error(GetRes("Некорректное значение TimeZone: ") + std::to_string(Value));
  if (!FIsReady_2025_09_01)
    throw std::runtime_error(
        GetRes("Прошивка ККТ не поддерживает установку часовой зоны. Обновите прошивку"));
  WriteTableInt(kFSTable, 1, kTimeZoneField, Value);
}

TDocumentOutputParametersRec TDevice1C3::ReadDocumentOutputParameters() {
  IVelkor49& d = GetDriver();
  TDocumentOutputParametersRec r;
  const int32_t number = Get(d, &IVelkor49::Get_DocumentNumber);
  r.AddressSiteInspections = ReadTableStr(kFSTable, 1, kSiteField);
  Check(Call(d, &IVelkor49::GetECRStatus));
  const bool aspd = IsASPDMOdel(Get(d, &IVelkor49::Get_ECRSoftVersion));
  if (aspd) {
    r.DateTime = Get(d, &IVelkor49::Get_Date) + Get(d, &IVelkor49::Get_Time);
    r.CheckNumber = Get(d, &IVelkor49::Get_DocumentNumber);
  }
  Check(Call(d, &IVelkor49::FNGetCurrentSessionParams));
  r.ShiftNumber = Get(d, &IVelkor49::Get_SessionNumber);
  r.ShiftClosingCheckNumber = Get(d, &IVelkor49::Get_ReceiptNumber);
  if (!aspd) {
    Put(d, &IVelkor49::Set_DocumentNumber, number);
    Check(Call(d, &IVelkor49::FNFindDocument));
    r.DateTime = Get(d, &IVelkor49::Get_Date) + Get(d, &IVelkor49::Get_Time);
    r.CheckNumber = Get(d, &IVelkor49::Get_DocumentNumber);
  }
  r.FiscalSign = Get(d, &IVelkor49::Get_FiscalSignAsString);
  r.PrintError = !FPrintedOK;
  return r;
}

void TDevice1C3::RestoreTaxMode() {
  if (FPendingTaxMode < 0) return;
  try {
    WriteTableInt(kTaxModeTable, 1, FPendingTaxModeField, FPendingTaxMode);
    FPendingTaxMode = -1;
  } catch (const std::exception& E) {
    GetLogger().Error(std::string("Error restoring taxation mode: ") + E.what());
  }
}

void TDevice1C3::RestorePrintStatus() {
  if (FPendingPrintStatus < 0) return;
  GetLogger().Debug("Restore printing option");
  try {
    WriteTableInt(kPrintTable, 1, kPrintSuppressField, FPendingPrintStatus);
    FPendingPrintStatus = -1;
  } catch (const std::exception& E) {
    GetLogger().Debug(std::string("Printing option not restored: ") + E.what());
  }
}

void TDevice1C3::ProcessCheck32(bool Electronically, const std::string& CheckPackage,
                                std::string& DocumentOutputParameters, bool IsCorrection) {
  // Before anything goes to the device: no open receipt is cancelled for it.
  RequireReceiptPackage(CheckPackage);
  bool oneStep = false;
  {
    // Another client of a shared port may have a document open: the state
    // is read and cancelled under the lock.
    LockPort();
    TFinally unlock([this] { UnlockPort(); });
    CancelCheckIfOpened();
    FIsOpenedCheck = false;
    oneStep = IsCorrection && GetFFDVersion() == "1.0.5";
  }
  FPrintedOK = false;
  // What a device that lost its FN refused to take back, it takes after
  // the reboot.
  TFinally putBack([this] {
    if (FPendingTaxMode < 0 && FPendingPrintStatus < 0) return;
    LockPort();
    TFinally unlock([this] { UnlockPort(); });
    RestoreTaxMode();
    RestorePrintStatus();
  });
  int attempts = 0;
  std::optional<TLastFNDocument> closed;
  RecoverError47(
      [&] {
        // The repeat after a reboot is always the ordinary receipt run.
        const bool first = attempts++ == 0;
        if (oneStep && first)
          doProcessCheckCorrectionOld(CheckPackage);
        else
          doProcessCheck32(Electronically, CheckPackage, IsCorrection);
      },
      [&](const TLastFNDocument& Last) { closed = Last; });
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetAdminPassword();
  // A receipt the device closed before it lost its FN: its document.
  if (closed) Put(GetDriver(), &IVelkor49::Set_DocumentNumber, closed->DocumentNumber);
  DocumentOutputParameters = DocumentOutputParametersToXML(ReadDocumentOutputParameters());
  GetLogger().Debug("DocumentOutputParameters: " + DocumentOutputParameters);
}

void TDevice1C3::doProcessCheck32(bool Electronically, const std::string& CheckPackage,
                                  bool IsCorrection) {
  TLogger& log = GetLogger();
  log.Debug("ProcessCheck32 Electronically = " + To1Cbool(Electronically) +
            "; IsCorrection = " + To1Cbool(IsCorrection));
  log.Debug("CheckPackage: " + CheckPackage);
  LockPort();
  TFinally unlock([this] {
    FSessionRegOpened = false;
    UnlockPort();
  });
  std::fill(std::begin(TaxValues), std::end(TaxValues), Currency(0));
  SetAdminPassword();
  GetFFDVersion();
  FIsReady_2025_09_01 = IsReady_2025_09_01();

  TPositions1C3 package;
  package.FFDVersion = FFFDVersion;
  package.BPOVersion = GetBPOVersion();
  package.ItemNameLength = FParams.ItemNameLength;
  package.ReadFromXML(CheckPackage, false);
  // No line and a negative price are refused before the tax mode is set or
  // the receipt opens.
  RequireFiscalLine<TFiscalString32>(package);
  RefuseNegativePrices<TFiscalString32>(package);
  const Currency totalTax = package.TotalTaxSum();
  const bool useTaxSum = totalTax > 0;
  // A VAT line without its sum: the device computes the taxes itself.
  const int32_t mode = package.HasNullVatSum() ? 0 : 1;
  log.Debug("Positions.TotalTaxSum = " + CurrencyToStr(totalTax));
  log.Debug("set Check Taxation type " + std::to_string(mode));

  const bool type2 = IsModelType2(GetModelID());
  const int32_t modeField = type2 ? kTaxModeFieldType2 : kTaxModeField;
  FSaveTaxMode = FPendingTaxMode >= 0 ? FPendingTaxMode : ReadTableInt(kTaxModeTable, 1, modeField);
  if (modeField == kTaxModeField) {
    log.Debug("Current Taxmode = " + std::to_string(FSaveTaxMode));
    if (FSaveTaxMode != mode) log.Debug("Set Taxmode to " + std::to_string(mode));
  }
  if (FSaveTaxMode != mode) {
    WriteTableInt(kTaxModeTable, 1, modeField, mode);
    if (!FParams.UseRepeatDocument) {
      FPendingTaxMode = FSaveTaxMode;
      FPendingTaxModeField = modeField;
    }
  }
  TFinally restoreTaxMode([this] { RestoreTaxMode(); });

  switch (FParams.TimeZone) {
    case -2:
      log.Debug("==TIMEZONE (-2) == Использовать часовую зону ккт");
      break;
    case -1: {
      const int32_t zone = GetSystemTimeZone();
      log.Debug("==TIMEZONE (-1) == Использовать часовую зону ОС:");
      log.Debug("Часовая зона ОС: " + std::to_string(zone) + " = " + TimeZoneToStr(zone));
      WriteTimeZone(zone);
      break;
    }
    case 0:
      if (package.TimeZone.HasValue) {
        log.Debug("==TIMEZONE (0) == Использовать переданную часовую зону: " +
                  std::to_string(package.TimeZone.GetValue()));
        WriteTimeZone(package.TimeZone.GetValue());
      }
      break;
    default:
      log.Debug("==TIMEZONE == Использовать выбранную часовую зону: " +
                std::to_string(FParams.TimeZone));
      WriteTimeZone(FParams.TimeZone);
      break;
  }

  if (Electronically && !type2) {
    // Read only once across a reboot: the repeat would find the receipt's own 1.
    const int32_t found = FPendingPrintStatus >= 0
                              ? FPendingPrintStatus
                              : ReadTableInt(kPrintTable, 1, kPrintSuppressField);
    WriteTableInt(kPrintTable, 1, kPrintSuppressField, kNoPrint);
    FPendingPrintStatus = found;
  }
  TFinally restorePrint([this] { RestorePrintStatus(); });

  int32_t checkNumber = 0, sessionNumber = 0;
  OpenCheckFN(package.CashierName, package.OperationType, true, checkNumber, sessionNumber,
              IsCorrection);
  IVelkor49& d = GetDriver();
  double total = 0;
  try {
    if (!package.CustomerPhone.empty()) {
      Put(d, &IVelkor49::Set_CustomerEmail, package.CustomerPhone);
      Check(Call(d, &IVelkor49::FNSendCustomerEmail), GetRes("Ошибка передачи CustomerPhone"));
    }
    if (!package.CustomerEmail.empty()) {
      Put(d, &IVelkor49::Set_CustomerEmail, package.CustomerEmail);
      Check(Call(d, &IVelkor49::FNSendCustomerEmail), GetRes("Ошибка передачи CustomerEmail"));
    }
    if (!package.SenderEmail.empty())
      SetSenderEmail(package.SenderEmail);
    else if (!package.CustomerPhone.empty() || !package.CustomerEmail.empty())
      SetSenderEmail(FSenderEmail);
    SendTags32(package, IsCorrection);
    SetCashierVATIN(package.CashierINN);
    SetAgentData32(package.AgentData);
    SetPurveyorData32(package.VendorData);
    for (const auto& position : package) {
      if (auto* item = dynamic_cast<const TFiscalString32*>(position.get())) {
        total += item->SumWithDiscount;
        PrintFiscalString32(*item, useTaxSum);
      } else if (auto* text = dynamic_cast<const TNonFiscalString32*>(position.get())) {
        PrintNonFiscalString(text->Text);
      } else if (auto* barcode = dynamic_cast<const TBarcode32*>(position.get())) {
        PrintBarCode(barcode->BarcodeType, barcode->Barcode);
      }
    }
  } catch (...) {
    log.Debug("Cancelling check");
    try {
      if (IsPrinterRecOpened()) {
        Check(Call(d, &IVelkor49::CancelCheck));
        WaitForPrinting();
      }
      // Nothing is open on the device any more: the port may go.
      FIsOpenedCheck = false;
    } catch (const std::exception& E) {
      log.Debug(std::string("Error cancelling check: ") + E.what());
    }
    throw;
  }
  const TPayments& pay = package.Payments;
  CloseCheckFN32(CurrencyToDouble(pay.Cash), CurrencyToDouble(pay.ElectronicPayment),
                 CurrencyToDouble(pay.PrePayment), CurrencyToDouble(pay.PostPayment),
                 CurrencyToDouble(pay.Barter), TaxToBin(package.TaxationSystem), total, useTaxSum);
}
