#include "onec/Devices1C.h"

#include <chrono>
#include <thread>

#include "foundation/DriverError.h"

// Bodies still to come.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wreturn-type"

namespace {

[[noreturn]] void NotBuilt() {
  RaiseError(-12, "not built yet");
}

uint64_t SteadyMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

uint64_t TSystemDeviceClock::Ticks() {
  return SteadyMs();
}
void TSystemDeviceClock::Sleep(uint32_t Milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

TScaledDeviceClock::TScaledDeviceClock(uint32_t Scale)
    : FScale(Scale ? Scale : 1), FStart(SteadyMs()) {}
uint64_t TScaledDeviceClock::Ticks() {
  return (SteadyMs() - FStart) * FScale;
}
void TScaledDeviceClock::Sleep(uint32_t Milliseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(uint64_t{Milliseconds} * 1000 / FScale));
}

TDevices1C::TDevices1C(IVelkor49* ADriver)
    : FDriver(ADriver), FClock(std::make_shared<TSystemDeviceClock>()) {}
TDevices1C::~TDevices1C() {
  Clear();
}
void TDevices1C::Clear() {
  while (!FList.empty()) delete FList.front();
}
TDevice1C* TDevices1C::Add() {
  return new TDevice1C(this);
}
int32_t TDevices1C::GetFreeID() const {
  int32_t id = 1;
  while (!IsFreeID(id)) ++id;
  return id;
}
bool TDevices1C::IsFreeID(int32_t ID) const {
  return ItemByID(ID) == nullptr;
}
TDevice1C* TDevices1C::ItemByID(int32_t ID) const {
  for (TDevice1C* d : FList)
    if (d->GetID() == ID) return d;
  return nullptr;
}
void TDevices1C::SetClock(std::shared_ptr<TDeviceClock> Clock) {
  if (Clock) FClock = std::move(Clock);
}
void TDevices1C::InsertItem(TDevice1C* Device) {
  FList.push_back(Device);
}
void TDevices1C::RemoveItem(TDevice1C* Device) {
  std::erase(FList, Device);
}

TDevice1C::TDevice1C(TDevices1C* AOwner) {
  SetOwner(AOwner);
  if (AOwner) FID = AOwner->GetFreeID();
}
TDevice1C::~TDevice1C() {
  if (FOwner) {
    int32_t r = 0;
    FOwner->GetDriver()->Disconnect(&r);
  }
  SetOwner(nullptr);
}
void TDevice1C::SetOwner(TDevices1C* AOwner) {
  if (AOwner == FOwner) return;
  if (FOwner) FOwner->RemoveItem(this);
  FOwner = AOwner;
  if (FOwner) FOwner->InsertItem(this);
}
TLogger& TDevice1C::GetLogger() {
  if (!FLogger) FLogger = std::make_unique<TLogger>("TDevice1C");
  return *FLogger;
}
IVelkor49& TDevice1C::GetDriver() const {
  return *FOwner->GetDriver();
}
TDeviceClock& TDevice1C::Clock() const {
  return FOwner->Clock();
}

void TDevice1C::SetParams(const T1CDriverParams& Params) {
  NotBuilt();
}
void TDevice1C::SetParam(const std::string& Name, const OleVariant& Value) {
  NotBuilt();
}
void TDevice1C::Assign(const TDevice1C& Device) {
  NotBuilt();
}
void TDevice1C::ApplyDeviceParams() {
  NotBuilt();
}
int32_t TDevice1C::SpeedToBaudrate(int32_t Speed) {
  NotBuilt();
}
void TDevice1C::LockPort() {
  NotBuilt();
}
void TDevice1C::UnlockPort() {
  NotBuilt();
}
void TDevice1C::Check(int32_t Code, const std::string& Prefix) {
  NotBuilt();
}
void TDevice1C::CheckCustom(int32_t Code, const std::string& Description,
                            const std::string& Prefix) {
  NotBuilt();
}
std::string TDevice1C::GetResultCodeDescription(int32_t Code) {
  NotBuilt();
}
int32_t TDevice1C::CheckGetPassword(const std::string& Value, const std::string& Name) {
  NotBuilt();
}
void TDevice1C::SetAdminPassword() {
  NotBuilt();
}
void TDevice1C::SetUserPassword() {
  NotBuilt();
}
void TDevice1C::SaveToReg() {
  NotBuilt();
}
void TDevice1C::LoadFromReg() {
  NotBuilt();
}
int32_t TDevice1C::ReadTableInt(int32_t Table, int32_t Row, int32_t Field) {
  NotBuilt();
}
std::string TDevice1C::ReadTableStr(int32_t Table, int32_t Row, int32_t Field) {
  NotBuilt();
}
void TDevice1C::WriteTableInt(int32_t Table, int32_t Row, int32_t Field, int32_t Value) {
  NotBuilt();
}
int32_t TDevice1C::CorrectTableNumber(int32_t Table) {
  NotBuilt();
}
int32_t TDevice1C::ReadModelParamInt(int32_t Param) {
  NotBuilt();
}
bool TDevice1C::ReadModelParamBool(int32_t Param) {
  NotBuilt();
}
int32_t TDevice1C::GetModelID() {
  NotBuilt();
}
int32_t TDevice1C::GetModelType(int32_t ModelID) {
  NotBuilt();
}
std::string TDevice1C::GetFFDVersion() {
  NotBuilt();
}
int32_t TDevice1C::GetBPOVersion() const {
  NotBuilt();
}
bool TDevice1C::CapVazuRovo() {
  NotBuilt();
}
bool TDevice1C::CapCut() {
  NotBuilt();
}
int32_t TDevice1C::GetStatus() {
  NotBuilt();
}
bool TDevice1C::IsPrinterRecOpened() {
  NotBuilt();
}
bool TDevice1C::IsSessionOpened() {
  NotBuilt();
}
void TDevice1C::CheckReceiptOpened() {
  NotBuilt();
}
void TDevice1C::CheckReceiptClosed() {
  NotBuilt();
}
void TDevice1C::CheckPrinterRecOpened() {
  NotBuilt();
}
void TDevice1C::Open(IDispatch* ValuesArray) {
  NotBuilt();
}
void TDevice1C::Open2() {
  NotBuilt();
}
void TDevice1C::Open3() {
  NotBuilt();
}
T1CDriverParams TDevice1C::ReadValuesArray(IDispatch* ValuesArray) {
  NotBuilt();
}
T1CDriverParams TDevice1C::ReadLogoValuesArray(IDispatch* ValuesArray) {
  NotBuilt();
}
void TDevice1C::DeviceTest(IDispatch* ValuesArray, std::string& AdditionalDescription,
                           std::string& DemoModeIsActivated) {
  NotBuilt();
}
void TDevice1C::DeviceTest2(IDispatch* ValuesArray, std::string& AdditionalDescription,
                            std::string& DemoModeIsActivated) {
  NotBuilt();
}
void TDevice1C::LoadLogo(IDispatch* ValuesArray, const std::string& LogoFileName, bool CenterLogo,
                         int32_t& LogoSize, std::string& AdditionalDescription) {
  NotBuilt();
}
void TDevice1C::Close() {
  NotBuilt();
}
void TDevice1C::Disconnect() {
  NotBuilt();
}
void TDevice1C::CheckStatus() {
  NotBuilt();
}
void TDevice1C::WaitForConnect() {
  NotBuilt();
}
void TDevice1C::RebootECR() {
  NotBuilt();
}
void TDevice1C::PrintAndWait(TOperation Operation, bool AWaitError) {
  NotBuilt();
}
void TDevice1C::CheckPrintingStatus() {
  NotBuilt();
}
void TDevice1C::ContinuePrinting() {
  NotBuilt();
}
void TDevice1C::FeedAndCut() {
  NotBuilt();
}
void TDevice1C::WaitForPrinting() {
  NotBuilt();
}
void TDevice1C::SetCashierPassword(const std::string& CashierName) {
  NotBuilt();
}
void TDevice1C::SetCashierVATIN(const std::string& VATIN) {
  NotBuilt();
}
void TDevice1C::ProgramPayNames() {
  NotBuilt();
}
void TDevice1C::ReadTaxNames() {
  NotBuilt();
}
void TDevice1C::ReadDepartments() {
  NotBuilt();
}
void TDevice1C::OpenCheck(bool IsFiscalCheck, bool IsReturnCheck, bool CancelOpenedCheck,
                          int32_t& CheckNumber, int32_t& SessionNumber, bool AOpenNonFiscal) {
  NotBuilt();
}
void TDevice1C::OpenCheckFN(const std::string& ACashierName, int32_t CheckType,
                            bool CancelOpenedCheck, int32_t& CheckNumber, int32_t& SessionNumber,
                            bool IsCorrection) {
  NotBuilt();
}
void TDevice1C::SafeOpenCheck() {
  NotBuilt();
}
void TDevice1C::PrintFiscalString(const std::string& AName, double AQuantity, double APrice,
                                  double AAmount, int32_t ADepartment, float ATax) {
  NotBuilt();
}
void TDevice1C::PrintFiscalString2(const std::string& AName, double AQuantity, double APrice,
                                   double AAmount, int32_t ADepartment, int32_t ATax1,
                                   int32_t ATax2, int32_t ATax3, int32_t ATax4) {
  NotBuilt();
}
int32_t TDevice1C::CheckTaxOld(float ATax) {
  NotBuilt();
}
void TDevice1C::PrintText(const std::string& Text, bool Wrap) {
  NotBuilt();
}
void TDevice1C::PrintNonFiscalString(const std::string& TextString) {
  NotBuilt();
}
void TDevice1C::PrintText2(const std::string& Text, bool Wrap) {
  NotBuilt();
}
void TDevice1C::PrintStringWithWrap(const std::string& Text) {
  NotBuilt();
}
std::string TDevice1C::ReplaceDelimeter(const std::string& Text) {
  NotBuilt();
}
bool TDevice1C::PrintDiscount(const std::string& Text) {
  NotBuilt();
}
bool TDevice1C::PrintCharge(const std::string& Text) {
  NotBuilt();
}
void TDevice1C::CloseCheck(double Cash, double PayByCard, double PayByCredit,
                           double PayBySertificate, double DiscountOnCheck, bool ACloseNonfiscal) {
  NotBuilt();
}
void TDevice1C::CancelCheck() {
  NotBuilt();
}
void TDevice1C::CancelAnyCheck() {
  NotBuilt();
}
void TDevice1C::CancelReceipt() {
  NotBuilt();
}
int32_t TDevice1C::DrvSale() {
  NotBuilt();
}
int32_t TDevice1C::DrvReturnSale() {
  NotBuilt();
}
int32_t TDevice1C::DrvDiscount() {
  NotBuilt();
}
int32_t TDevice1C::DrvCharge() {
  NotBuilt();
}
int32_t TDevice1C::DrvCloseCheck() {
  NotBuilt();
}
int32_t TDevice1C::DrvCashIncome() {
  NotBuilt();
}
int32_t TDevice1C::DrvCashOutcome() {
  NotBuilt();
}
int32_t TDevice1C::DrvSysAdminCancelCheck() {
  NotBuilt();
}
int32_t TDevice1C::DrvPrintDocumentTitle() {
  NotBuilt();
}
int32_t TDevice1C::DrvPrintXReport() {
  NotBuilt();
}
int32_t TDevice1C::DrvPrintZReport() {
  NotBuilt();
}
int32_t TDevice1C::DrvOpenShift() {
  NotBuilt();
}
int32_t TDevice1C::DrvPrintString() {
  NotBuilt();
}
int32_t TDevice1C::DrvFinishDocument() {
  NotBuilt();
}
void TDevice1C::PrintXReport() {
  NotBuilt();
}
void TDevice1C::PrintZReport() {
  NotBuilt();
}
void TDevice1C::OpenSession() {
  NotBuilt();
}
void TDevice1C::OpenShift() {
  NotBuilt();
}
void TDevice1C::CashInOutcome(double Amount) {
  NotBuilt();
}
void TDevice1C::OpenCashDrawer(int32_t CashDrawerID) {
  NotBuilt();
}
void TDevice1C::DeviceControl(const std::string& TxData, std::string& RxData) {
  NotBuilt();
}
int32_t TDevice1C::GetLineLength() {
  NotBuilt();
}
void TDevice1C::PrintBarCode(const std::string& BarcodeType, const std::string& Barcode) {
  NotBuilt();
}
void TDevice1C::PrintDepartmentReport() {
  NotBuilt();
}
void TDevice1C::PrintTaxReport() {
  NotBuilt();
}
void TDevice1C::ReadLineLength(int32_t Font) {
  NotBuilt();
}
void TDevice1C::WriteSerialNumber(IDispatch* ValuesArray) {
  NotBuilt();
}
void TDevice1C::DeviceTestSteps(std::string& AdditionalDescription) {
  NotBuilt();
}
bool TDevice1C::PrintAmountLine(const std::string& Text, const std::string& Prefix,
                                TOperation Operation) {
  NotBuilt();
}
bool TDevice1C::Switched(const char* Operation) {
  NotBuilt();
}
