#pragma once
// The devices a 1C driver object opened, all sharing the object's one
// private automation object (the main driver). A device never talks to the
// hardware: it sets the main driver's properties, calls its members and
// turns every result code into an EDriverError with Check.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/VelkorInterfaces.h"
#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/PrinterTypes.h"
#include "foundation/untLogger.h"
#include "onec/Positions1C.h"
#include "platform/com/Dispatch.h"
#include "platform/com/OleVariant.h"
#include "platform/com/Unknown.h"

class TDevice1C;

// The time the device waits run on: the readiness wait, the reconnection,
// the repeats of a busy device and the pause after a QR code.
class TDeviceClock {
 public:
  virtual ~TDeviceClock() = default;
  // Milliseconds from any fixed start.
  virtual uint64_t Ticks() = 0;
  virtual void Sleep(uint32_t Milliseconds) = 0;
};

// The wall clock.
class TSystemDeviceClock : public TDeviceClock {
 public:
  uint64_t Ticks() override;
  void Sleep(uint32_t Milliseconds) override;
};

// A clock that runs Scale times faster than the wall clock: real time
// counts Scale times over and a pause sleeps 1/Scale of its length.
class TScaledDeviceClock : public TDeviceClock {
 public:
  explicit TScaledDeviceClock(uint32_t Scale);
  uint64_t Ticks() override;
  void Sleep(uint32_t Milliseconds) override;

 private:
  uint32_t FScale;
  uint64_t FStart;
};

// The settings record of a device (also that of the driver objects of
// interfaces 1.7 and later, which copy it whole into a new device).
struct TDeviceParams17 {
  int32_t ConnectionType = 0;
  int32_t ProtocolType = 0;
  int32_t Port = 0;
  int32_t Baudrate = 0;  // bit/s, 2400 to 921600
  int32_t Timeout = 0;   // ms; also the TCP connection timeout
  std::string IPAddress;
  std::string ComputerName;
  int32_t TCPPort = 0;
  int32_t AdminPassword = 0;  // the password of every device operation
  bool LogEnabled = false;
  std::string LogFileName;
  bool CloseSession = false;
  std::string Paynames[3];  // payment types 2..4
  int32_t BarcodeFirstLine = 0;
  int32_t QRCodeHeight = 0;
  bool EnablePaymentSignPrint = false;
  int32_t QRCodeDotWidth = 0;  // module size of printed QR codes, 3..8
  bool ODEnabled = false;
  std::string ODServerURL;
  std::string ODINN;
  std::string ODGroup;
  std::string ODCertFileName;
  std::string ODKeyFileName;
  std::string ODSignKeyFileName;
  std::string ODKeyName;
  int32_t ODRetryCount = 0;
  int32_t ODRetryTimeout = 0;
  int32_t ItemNameLength = 0;
  int32_t CheckFontNumber = 0;  // font of receipt text lines and of the line length
  int32_t ODFFDVersion = 0;
  bool ODTaxOSN = false;
  bool ODTaxUSND = false;
  bool ODTaxUSNDMR = false;
  bool ODTaxENVD = false;
  bool ODTaxESN = false;
  bool ODTaxPSN = false;
  bool EnableNonFiscalHeader = false;
  bool EnableNonFiscalFooter = false;
  int32_t FormatVersion = 0;
  bool DisablePrintReports = false;
  bool CheckClock = false;
  bool ODKKTRetailDelivery = false;
  std::string ODKKTSerialNumber;
  std::string ODKKTRNM;
  std::string ODKKTFNSerialNumber;
  bool ODIsOffline = false;
  bool ODIsEncrypted = false;
  bool ODIsService = false;
  bool ODIsExcisable = false;
  bool ODIsGambling = false;
  bool ODIsLottery = false;
  bool ODBSOSing = false;
  bool ODIsOnline = false;
  bool ODIsAutomaticPrinter = false;
  bool ODIsAutomatic = false;
  bool ODIsMarking = false;
  bool ODIsPawnshop = false;
  bool ODIsAssurance = false;
  std::string ODAutomaticNumber;
  std::string ODSaleAddress;
  std::string ODSaleLocation;
  bool KgKKTEnabled = false;
  std::string KgKKTUrl;
  bool UseRepeatDocument = false;
  int32_t TimeZone = 0;
};

// The link settings and the administrator password, which every 1C
// settings setter takes by name (letter case counts); false for another
// name. Value is dereferenced.
bool SetLinkParam(TDeviceParams17& Params, const std::string& Name, const OleVariant& Value);
// A 1C switch sent as text: "True" in any letter case, or "1" where AllowOne.
bool SwitchText1C(const std::string& Text, bool AllowOne);

class TDevices1C {
 public:
  // An empty list holding its own reference to the main driver, with the
  // wall clock.
  explicit TDevices1C(IVelkor49* ADriver);
  ~TDevices1C();
  TDevices1C(const TDevices1C&) = delete;
  TDevices1C& operator=(const TDevices1C&) = delete;

  // Frees the devices, first one first.
  void Clear();
  // A new device owned by the list, with the smallest free ID.
  TDevice1C* Add();
  int32_t GetFreeID() const;
  bool IsFreeID(int32_t ID) const;
  // nullptr when no device has the ID.
  TDevice1C* ItemByID(int32_t ID) const;
  int32_t GetCount() const { return static_cast<int32_t>(FList.size()); }
  TDevice1C* GetItem(int32_t Index) const { return FList.at(Index); }

  IVelkor49* GetDriver() const { return FDriver.Get(); }
  int32_t GetBPOVersion() const { return FBPOVersion; }
  void SetBPOVersion(int32_t Value) { FBPOVersion = Value; }
  TDeviceClock& Clock() const { return *FClock; }
  void SetClock(std::shared_ptr<TDeviceClock> Clock);

 private:
  friend class TDevice1C;
  void InsertItem(TDevice1C* Device);
  void RemoveItem(TDevice1C* Device);

  int32_t FBPOVersion = 0;
  std::vector<TDevice1C*> FList;  // owned
  ComPtr<IVelkor49> FDriver;
  std::shared_ptr<TDeviceClock> FClock;
};

class TDevice1C {
 public:
  // One of the device's parameterless operations calling one main-driver
  // member and answering its result code.
  using TOperation = int32_t (TDevice1C::*)();

  explicit TDevice1C(TDevices1C* AOwner);
  // Disconnects the main driver (result ignored) and leaves the list.
  virtual ~TDevice1C();
  TDevice1C(const TDevice1C&) = delete;
  TDevice1C& operator=(const TDevice1C&) = delete;

  // Frame.
  void SetOwner(TDevices1C* AOwner);
  TDevices1C* GetOwner() const { return FOwner; }
  TLogger& GetLogger();
  IVelkor49& GetDriver() const;
  TDeviceClock& Clock() const;
  int32_t GetID() const { return FID; }
  std::string GetName() const { return std::to_string(FID); }
  TDeviceParams17& Params() { return FParams; }
  const TDeviceParams17& Params() const { return FParams; }
  void SetParams(const T1CDriverParams& Params);
  void SetParam(const std::string& Name, const OleVariant& Value);
  void Assign(const TDevice1C& Device);
  void ApplyDeviceParams();
  // The speed code of the main driver for a speed in bit/s; -9 for others.
  static int32_t SpeedToBaudrate(int32_t Speed);

  void LockPort();
  void UnlockPort();

  void Check(int32_t Code, const std::string& Prefix = "");
  void CheckCustom(int32_t Code, const std::string& Description, const std::string& Prefix = "");
  // Money for a currency property of the main driver: Value currency units
  // in ten-thousandths, ties to even. An amount whose fixed-point form does
  // not fit 64 bits is refused as the main driver refuses one beyond its
  // field, before it goes anywhere: -9 naming Property, after Prefix as
  // Check puts it.
  Currency Money(double Value, const std::string& Property, const std::string& Prefix = "");
  // Kopecks as money, and the sum of two amounts, refused the same way.
  Currency MoneyOfKopecks(int64_t Kopecks, const std::string& Property,
                          const std::string& Prefix = "");
  Currency MoneySum(Currency A, Currency B, const std::string& Property,
                    const std::string& Prefix = "");
  // An item's price as money: never negative, refused the same way naming
  // Price.
  Currency ItemPrice(double Value, const std::string& Prefix);
  // A line of type TLine in Package with a negative price, refused before
  // anything of the receipt goes out.
  template <class TLine, class TPackage>
  void RefuseNegativePrices(const TPackage& Package) {
    for (const auto& position : Package)
      if (auto* line = dynamic_cast<const TLine*>(position.get()))
        ItemPrice(line->PriceWithDiscount, GetRes("Ошибка FNOperation"));
  }
  // A receipt package holding no line of the types TLines would close a
  // receipt with nothing sold: refused before anything of it goes out.
  template <class... TLines, class TPackage>
  static void RequireFiscalLine(const TPackage& Package) {
    for (const auto& position : Package)
      if ((dynamic_cast<const TLines*>(position.get()) || ...)) return;
    RaiseNoFiscalLine();
  }
  [[noreturn]] static void RaiseNoFiscalLine();
  // Any other value of Property the device would refuse, refused the same way.
  [[noreturn]] void RefuseValue(const std::string& Property, const std::string& Prefix = "");
  std::string GetResultCodeDescription(int32_t Code);
  static int32_t CheckGetPassword(const std::string& Value, const std::string& Name);
  void SetAdminPassword();
  void SetUserPassword();

  void SaveToReg();
  void LoadFromReg();

  int32_t ReadTableInt(int32_t Table, int32_t Row, int32_t Field);
  std::string ReadTableStr(int32_t Table, int32_t Row, int32_t Field);
  void WriteTableInt(int32_t Table, int32_t Row, int32_t Field, int32_t Value);
  int32_t CorrectTableNumber(int32_t Table);

  int32_t ReadModelParamInt(int32_t Param);
  bool ReadModelParamBool(int32_t Param);
  int32_t GetModelID();
  static int32_t GetModelType(int32_t ModelID);
  std::string GetFFDVersion();
  int32_t GetBPOVersion() const;
  bool CapVazuRovo();
  bool CapCut();

  int32_t GetStatus();
  bool IsPrinterRecOpened();
  bool IsSessionOpened();
  void CheckReceiptOpened();
  void CheckReceiptClosed();
  void CheckPrinterRecOpened();

  // Opening, testing, closing.
  void Open(IDispatch* ValuesArray);
  void Open2();
  void Open3();
  static T1CDriverParams ReadValuesArray(IDispatch* ValuesArray);
  static T1CDriverParams ReadLogoValuesArray(IDispatch* ValuesArray);
  void DeviceTest(IDispatch* ValuesArray, std::string& AdditionalDescription,
                  std::string& DemoModeIsActivated);
  void DeviceTest2(IDispatch* ValuesArray, std::string& AdditionalDescription,
                   std::string& DemoModeIsActivated);
  void LoadLogo(IDispatch* ValuesArray, const std::string& LogoFileName, bool CenterLogo,
                int32_t& LogoSize, std::string& AdditionalDescription);
  void Close();
  void Disconnect();

  // Waits.
  void CheckStatus();
  void WaitForConnect();
  void RebootECR();
  void PrintAndWait(TOperation Operation, bool AWaitError);
  void CheckPrintingStatus();
  void ContinuePrinting();
  void FeedAndCut();
  void WaitForPrinting();
  void SetCashierPassword(const std::string& CashierName);
  void SetCashierVATIN(const std::string& VATIN);
  void ProgramPayNames();
  void ReadTaxNames();
  void ReadDepartments();

  // Classic receipts.
  void OpenCheck(bool IsFiscalCheck, bool IsReturnCheck, bool CancelOpenedCheck,
                 int32_t& CheckNumber, int32_t& SessionNumber, bool AOpenNonFiscal);
  void OpenCheckFN(const std::string& ACashierName, int32_t CheckType, bool CancelOpenedCheck,
                   int32_t& CheckNumber, int32_t& SessionNumber, bool IsCorrection);
  void SafeOpenCheck();
  void PrintFiscalString(const std::string& AName, double AQuantity, double APrice, double AAmount,
                         int32_t ADepartment, float ATax);
  void PrintFiscalString2(const std::string& AName, double AQuantity, double APrice, double AAmount,
                          int32_t ADepartment, int32_t ATax1, int32_t ATax2, int32_t ATax3,
                          int32_t ATax4);
  int32_t CheckTaxOld(float ATax);
  void PrintText(const std::string& Text, bool Wrap);
  void PrintNonFiscalString(const std::string& TextString);
  void PrintText2(const std::string& Text, bool Wrap);
  void PrintStringWithWrap(const std::string& Text);
  static std::string ReplaceDelimeter(const std::string& Text);
  // A "&discount;" or "&charge;" line after its prefix: the amount in the
  // format settings' number form, four tax groups, the text. Missing fields
  // are 0 or empty; an amount or a group that is not a number raises
  // EConvertError.
  struct TAmountLine {
    Currency Amount = 0;
    int32_t Tax[4] = {};
    std::string Text;
  };
  static TAmountLine ParseAmountLine(const std::string& Fields);
  // A text line cut into printed lines of at most LineLength UTF-16 units
  // (an empty text is one blank; LineLength below 1: the whole text).
  static std::vector<std::string> LinePieces(const std::string& Text, int32_t LineLength);
  bool PrintDiscount(const std::string& Text);
  bool PrintCharge(const std::string& Text);
  void CloseCheck(double Cash, double PayByCard, double PayByCredit, double PayBySertificate,
                  double DiscountOnCheck, bool ACloseNonfiscal);
  void CancelCheck();
  void CancelAnyCheck();
  void CancelReceipt();

  // Operation wrappers.
  int32_t DrvSale();
  int32_t DrvReturnSale();
  int32_t DrvDiscount();
  int32_t DrvCharge();
  int32_t DrvCloseCheck();
  int32_t DrvCashIncome();
  int32_t DrvCashOutcome();
  int32_t DrvSysAdminCancelCheck();
  int32_t DrvPrintDocumentTitle();
  int32_t DrvPrintXReport();
  int32_t DrvPrintZReport();
  int32_t DrvOpenShift();
  int32_t DrvPrintString();
  int32_t DrvFinishDocument();

  // Reports, cash, drawer, barcodes, raw exchange.
  void PrintXReport();
  void PrintZReport();
  void OpenSession();
  void OpenShift();
  void CashInOutcome(double Amount);
  void OpenCashDrawer(int32_t CashDrawerID);
  // TxData and RxData are the bytes themselves, one character a byte.
  void DeviceControl(const std::string& TxData, std::string& RxData);
  int32_t GetLineLength();
  void PrintBarCode(const std::string& BarcodeType, const std::string& Barcode);
  void PrintDepartmentReport();
  void PrintTaxReport();

  // State read by the driver objects and tests.
  bool IsOpenedCheck() const { return FIsOpenedCheck; }
  bool IsFiscalCheck() const { return FIsFiscalCheck; }
  bool IsReturnCheck() const { return FIsReturnCheck; }
  bool OldKKT() const { return FOldKKT; }
  int32_t LineLength() const { return FLineLength; }
  int32_t NonFiscalCheckNumber() const { return FNonFiscalCheckNumber; }
  void SetNonFiscalCheckNumber(int32_t Value) { FNonFiscalCheckNumber = Value; }
  const std::string& SerialNumber() const { return FSerialNumber; }
  bool UseAdminPassword() const { return FUseAdminPassword; }
  bool PrintLogo() const { return FPrintLogo; }
  int32_t LogoSize() const { return FLogoSize; }
  float Tax(int32_t Index) const { return FTax[Index - 1]; }
  const std::string& TaxName(int32_t Index) const { return FTaxNames[Index - 1]; }
  const std::string& Department(int32_t Index) const { return FDepartments[Index - 1]; }
  int32_t FFDVersion() const { return FFFDVersion; }
  const std::string& AddressSiteInspections() const { return FAddressSiteInspections; }
  const std::string& SenderEmail() const { return FSenderEmail; }
  bool SessionRegOpened() const { return FSessionRegOpened; }
  void SetSessionRegOpened(bool Value) { FSessionRegOpened = Value; }

  // The bounds of the repeats on a busy device.
  static constexpr int kBusyRepeats = 600;
  static constexpr uint32_t kBusyRepeatPause = 50;
  static constexpr int kWaitForPrintingRepeats = 10;

  // The FFD versions as FFDVersion gives them.
  static constexpr int32_t kFFD105 = 2;
  static constexpr int32_t kFFD11 = 3;
  static constexpr int32_t kFFD12 = 4;
  // Sums closer than this are taken as equal.
  static constexpr double kTolerance = 1e-8;
  // A fiscal operation while a non-fiscal receipt is open (error 2001).
  static constexpr const char* kNonFiscalOpened = "Открыт нефискальный чек - операция невозможна";

 protected:
  // The class the logger's lines are named after.
  virtual const char* ClassName() const { return "TDevice1C"; }

  bool FSessionRegOpened = false;
  int32_t FID = 0;
  std::unique_ptr<TLogger> FLogger;
  TDevices1C* FOwner = nullptr;
  TDeviceParams17 FParams;
  int32_t FFFDVersion = 0;
  int32_t fRecType = 0;
  int32_t FLineLength = 40;
  bool FIsOpenedCheck = false;
  bool FIsFiscalCheck = false;
  bool FIsReturnCheck = false;
  bool FPayProgrammed = false;
  bool FPrintLogo = false;
  int32_t FNonFiscalCheckNumber = 0;
  int32_t FLogoSize = 0;
  std::string FSerialNumber;
  std::string FAddressSiteInspections;
  std::string FSenderEmail;
  std::string FTaxNames[6];
  bool FUseAdminPassword = false;
  float FTax[4] = {};
  bool FOldKKT = false;
  std::string FDepartments[16];

 private:
  void ReadLineLength(int32_t Font);
  // The steps of the 1.0 and 1.1 opens after the settings are taken.
  void OpenWithSettings(bool TwoPayNames);
  // Steps 2 to 6 of an item line; SetTaxes sets the main driver's four tax groups.
  void PrintItem(const std::string& AName, double AQuantity, double APrice, double AAmount,
                 int32_t ADepartment, const std::function<void()>& SetTaxes);
  void SetTaxes(int32_t Tax1, int32_t Tax2, int32_t Tax3, int32_t Tax4);
  void PrintReport(TOperation Report);
  void PrintShiftReport(const char* Name, TOperation Report);
  int32_t DrvPrintDepartmentReport();
  int32_t DrvPrintTaxReport();
  void WriteSerialNumber(IDispatch* ValuesArray);
  void DeviceTestSteps(std::string& AdditionalDescription);
  // Body(main driver) connected with the device's settings and the port
  // locked; disconnected afterwards (a test, a logo load, an action's report).
  template <class F>
  void OnTestConnection(bool Admin, F&& Body);
  void CheckFontMetrics(IVelkor49& D);
  bool PrintAmountLine(const std::string& Text, const std::string& Prefix, TOperation Operation);
  bool Switched(const char* Operation);

#include "onec/Devices1CDocuments.inc"
#include "onec/Devices1CFN.inc"

#include "onec/Devices1CCash.inc"
};
