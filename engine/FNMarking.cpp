// Marking codes: the item code of the earlier FFD versions, the FN's own
// marking commands (send, check, accept, decline, states) and the marking-code
// scanner, which gets its key and the FN's last marking status through the
// register.

#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "engine/AnswerFields.h"
#include "engine/DocumentText.h"
#include "engine/FiscalPrinter.h"
#include "engine/ItemTags.h"
#include "fiscal/FormatTLV.h"
#include "fiscal/TagNodes.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/PasswordMask.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextEncoding.h"
#include "foundation/untUtil.h"
#include "services/base/VMCScanner.h"

namespace {

constexpr uint8_t kSendCode = 0x67;
constexpr uint8_t kCheckCode = 0x61;
constexpr uint8_t kCodeDecision = 0x69;
constexpr uint8_t kServerExchangeStatus = 0x68;
constexpr uint8_t kWorkStatus = 0x70;
constexpr uint8_t kLastMCStatus = 0x0B;
constexpr uint8_t kScannerKey = 0x0C;

// Longer codes do not fit the one-byte code length of FF61h and the binding.
constexpr size_t kMaxCheckedCode = 255;
// A code of this length is an EAN-13 without its leading zero.
constexpr size_t kEAN13WithoutZero = 12;
// TLV lengths of FF61h are one byte.
constexpr size_t kMaxCheckTLV = 255;
constexpr uint8_t kCheckWithOSU = 0x80;
constexpr char kOSUSign = '\xFF';
constexpr int kCodeBlockType = 1;

constexpr int32_t kTagItemCode = 1162;
constexpr int32_t kTagQuantity = 1023;
constexpr int32_t kTagFraction = 1291;
constexpr int kNumberBytes = 8;

// The largest number six bytes hold: GTINs and the numeric item codes.
constexpr int64_t kMax48Bits = 0xFFFFFFFFFFFFll;

// Item code types (MarkingType).
constexpr int32_t kTypeDataMatrix = 0x444D;
constexpr int32_t kTypeFur = 2;
constexpr int32_t kTypeTobacco = 3;
constexpr int32_t kTypeShoes = 5;
constexpr int32_t kTypeEGAIS = 0x1520;
constexpr int32_t kTypeUnknown = 0;
constexpr int32_t kTypeEAN8 = 0x4508;
constexpr int32_t kTypeEAN13 = 0x450D;
constexpr int32_t kTypeITF14 = 0x490E;
constexpr int32_t kTypeEGAIS2 = 0xC514;
constexpr int32_t kTypeEGAIS3 = 0xC51E;

// The code as the FN takes it, with the zero of an EAN-13 put back.
std::string MarkingCodeBytes(const std::string& BarCode) {
  if (velkor::CharCount(BarCode) == kEAN13WithoutZero)
    return velkor::answer::AnsiBytes("0" + BarCode);
  return velkor::answer::AnsiBytes(BarCode);
}

std::string BigEndian(uint64_t Value, int Count) {
  std::string s(static_cast<size_t>(Count), '\0');
  for (int i = Count - 1; i >= 0; --i) {
    s[static_cast<size_t>(i)] = static_cast<char>(Value & 0xFF);
    Value >>= 8;
  }
  return s;
}

// A decimal number that six bytes hold, else invalid property Name; text
// that is no number at all fails as a conversion when Strict is off.
int64_t Number48(const std::string& Text, const std::string& Name, bool Strict) {
  int64_t value = 0;
  if (Strict) {
    try {
      value = TFiscalPrinter::StrToInteger64(Text, Name);
    } catch (const EConvertError&) {
      InvalidProp(Name);
    }
  } else {
    value = TFiscalPrinter::StrToInteger64(Text, Name);
  }
  if (value < 0 || value > kMax48Bits) InvalidProp(Name);
  return value;
}

std::string Cut(const std::string& Text, size_t Count) {
  return velkor::FirstChars(Text, Count);
}

std::string CutAndPad(const std::string& Text, size_t Count) {
  std::string s = velkor::FirstChars(Text, Count);
  s.append(Count - velkor::CharCount(s), ' ');
  return s;
}

TMCScannerInfo ScannerInfo(const TVMCDeviceInfoRec& Rec) {
  return {Rec.FirmwareVer, Rec.HardwareVer, Rec.DeviceType, Rec.DeviceName()};
}

// The scanner on its serial port, through the scanner link.
class TSerialScanner : public IMCScanner {
 public:
  explicit TSerialScanner(std::unique_ptr<TVMCScanner> Scanner) : FScanner(std::move(Scanner)) {}
  TMCScannerInfo GetDeviceInfo() override { return ScannerInfo(FScanner->GetDeviceInfo()); }
  std::string ReadKey() override { return FScanner->ReadKey(); }
  void SendMCStatus(const std::string& Status) override { FScanner->SendMCStatus(Status); }

 private:
  std::unique_ptr<TVMCScanner> FScanner;
};

TMCScannerLink SerialScannerLink() {
  TMCScannerLink link;
  link.Open = [](int32_t ComNumber) -> std::unique_ptr<IMCScanner> {
    return std::make_unique<TSerialScanner>(NewVMCScanner(ComNumber));
  };
  link.Search = [](int32_t& ComNumber, TMCScannerInfo& Info) {
    TVMCDeviceInfoRec rec;
    if (!SearchVMCScanner(ComNumber, rec)) return false;
    Info = ScannerInfo(rec);
    return true;
  };
  return link;
}

TMCScannerLink& ScannerLink() {
  static TMCScannerLink link = SerialScannerLink();
  return link;
}

std::unique_ptr<IMCScanner> OpenScanner(int32_t ComNumber) {
  const TMCScannerLink link = GetMCScannerLink();
  if (link.Open == nullptr) RaiseError(E_NOTSUPPORTED, GetRes(SNotSupported));
  std::unique_ptr<IMCScanner> scanner = link.Open(ComNumber);
  if (!scanner) RaiseError(E_NOTSUPPORTED, GetRes(SNotSupported));
  return scanner;
}

}  // namespace

TMCScannerLink GetMCScannerLink() {
  return ScannerLink();
}

void SetMCScannerLink(TMCScannerLink Link) {
  ScannerLink() = Link;
}

// --- The item code ---

// A scanner's FNC1 as E8h or U+241D would reach the FN as "?" in the code
// page, a NUL or another control character as a byte no code holds.
bool TFiscalPrinter::IsMarkingCodeText(const std::string& Code) {
  for (const char c : Code) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 || b > 0x7E) && b != 0x1D) return false;
  }
  return true;
}

void TFiscalPrinter::CheckMarkingCode() {
  if (!IsMarkingCodeText(BarCode)) InvalidProp("BarCode");
}

// The item code of the earlier FFD versions goes to the FN in CP866 as it
// is: the FN stores it unchecked, and a code the register could not identify
// (type 0) is whatever the scanner read. Only a NUL, which no code holds, is
// refused.
void TFiscalPrinter::CheckItemCodeText() {
  CheckNoNul(BarCode, "BarCode");
}

int32_t TFiscalPrinter::FNSendItemCodeData() {
  return Guarded([&] {
    ClearResult();
    const auto type = static_cast<uint16_t>(MarkingType);
    std::string value;
    switch (MarkingType) {
      case kTypeDataMatrix:
      case kTypeTobacco:
      case kTypeShoes:
      case kTypeEGAIS: {
        if (GTIN.empty()) InvalidProp("GTIN");
        const int64_t gtin = Number48(GTIN, "GTIN", true);
        if (SerialNumber.empty()) InvalidProp("SerialNumber");
        CheckNoNul(SerialNumber, "SerialNumber");
        if (MarkingType == kTypeTobacco) SerialNumber = CutAndPad(SerialNumber, 13);
        if (MarkingType == kTypeShoes) SerialNumber = Cut(SerialNumber, 24);
        value = "DM" + BigEndian(static_cast<uint64_t>(gtin), 6) +
                TFormatTLV::ASCII2ValueTLV(SerialNumber);
        break;
      }
      case kTypeFur:
        if (SerialNumber.empty()) InvalidProp("SerialNumber");
        CheckNoNul(SerialNumber, "SerialNumber");
        SerialNumber = CutAndPad(SerialNumber, 20);
        value = "RF" + TFormatTLV::ASCII2ValueTLV(SerialNumber);
        break;
      case kTypeUnknown:
        CheckItemCodeText();
        value = std::string(2, '\0') + TFormatTLV::ASCII2ValueTLV(Cut(BarCode, 30));
        break;
      case kTypeEAN8:
      case kTypeEAN13:
      case kTypeITF14:
        // Six bytes on the wire: a larger number would reach the FN cut.
        value = BigEndian(type, 2) +
                BigEndian(static_cast<uint64_t>(Number48(BarCode, "BarCode", false)), 6);
        break;
      case kTypeEGAIS2:
        CheckItemCodeText();
        value = BigEndian(type, 2) + TFormatTLV::ASCII2ValueTLV(Cut(BarCode, 23));
        break;
      case kTypeEGAIS3:
        CheckItemCodeText();
        value = BigEndian(type, 2) + TFormatTLV::ASCII2ValueTLV(Cut(BarCode, 14));
        break;
      default:
        CheckItemCodeText();
        value = BigEndian(type, 2) + TFormatTLV::ASCII2ValueTLV(BarCode);
        break;
    }
    TLVData =
        AnsiToUnicode(TLVHeader(kTagItemCode, static_cast<int64_t>(value.size())) + value, CP_ACP);
    return FNSendTLVOperation();
  });
}

// --- Codes sent to the FN ---

int32_t TFiscalPrinter::HandOverMCStatus() {
  if (!MCScannerAutoSendMCStatus) return 0;
  const int32_t r = MCScannerGetLastMCStatus();
  if (r != 0) return r;
  return MCScannerSendMCStatus();
}

void TFiscalPrinter::CheckSentMarkingCode() {
  CheckMarkingCode();
  if (velkor::CharCount(BarCode) > kMaxSentMarkingCode) InvalidProp("Barcode");
}

int32_t TFiscalPrinter::FNSendItemBarcode() {
  return Guarded([&] {
    CheckSentMarkingCode();
    const std::string code = MarkingCodeBytes(BarCode);
    std::string command =
        FNHead(kSendCode) + FPassw() + Code(static_cast<uint8_t>(code.size())) + code;
    if (MCOSUSign) command += kOSUSign;
    const int32_t r = Send(command);
    if (r != 0) return r;
    return HandOverMCStatus();
  });
}

int32_t TFiscalPrinter::FNBindMarkingItem() {
  return Guarded([&] {
    CheckMarkingCode();
    if (velkor::CharCount(BarCode) > kMaxCheckedCode) InvalidProp("BarCode");
    const std::string code = velkor::answer::AnsiBytes(BarCode);
    const int32_t r = LoadBarcodeData(kCodeBlockType, code, "BarCode");
    if (r != 0) return r;
    return Send(FNHead(kSendCode) + FPassw() + Code(static_cast<uint8_t>(code.size())));
  });
}

namespace {

uint8_t CheckModeByte(const TFiscalPrinter& P) {
  return static_cast<uint8_t>((P.CheckItemMode & 0xFF) | (P.MCCheckWithOSU ? kCheckWithOSU : 0));
}

std::string CheckCommand(TFiscalPrinter& P, const std::string& ItemTLV) {
  const std::string code = MarkingCodeBytes(P.BarCode);
  return FNHead(kCheckCode) + P.FPassw() + Code(static_cast<uint8_t>(P.ItemStatus)) +
         Code(CheckModeByte(P)) + Code(static_cast<uint8_t>(code.size())) +
         Code(static_cast<uint8_t>(ItemTLV.size())) + code + ItemTLV;
}

}  // namespace

int32_t TFiscalPrinter::FNCheckItemBarcode() {
  return Guarded([&] {
    CheckMarkingCode();
    if (velkor::CharCount(BarCode) > kMaxCheckedCode) InvalidProp("BarCode");
    if ((ItemStatus < 1 || ItemStatus > 6) && ItemStatus != 255) InvalidProp("ItemStatus");
    if (CheckItemMode != 0) InvalidProp("CheckItemMode");
    // The length goes in one byte: more would make the FN read the rest as
    // something else.
    const std::string tlv = velkor::answer::AnsiBytes(TLVData);
    if (tlv.size() > kMaxCheckTLV) InvalidProp("TLVData");
    const int32_t r = Send(CheckCommand(*this, tlv));
    if (r != 0) return r;
    return HandOverMCStatus();
  });
}

int32_t TFiscalPrinter::FNCheckItemBarcode2() {
  return Guarded([&] {
    CheckMarkingCode();
    if (velkor::CharCount(BarCode) > kMaxCheckedCode) InvalidProp("BarCode");
    if ((ItemStatus < 1 || ItemStatus > 4) && ItemStatus != 255) InvalidProp("ItemStatus");
    if (CheckItemMode != 0) InvalidProp("CheckItemMode");
    std::string numerator;
    std::string denominator;
    if (DivisionalQuantity) {
      numerator = IntToBin(StrToInteger64(Numerator, "Numerator"), kNumberBytes);
      const int64_t parts = StrToInteger64(Denominator, "Denominator");
      if (parts == 0) InvalidProp("Denominator");
      denominator = IntToBin(parts, kNumberBytes);
    }
    std::string tlv;
    if (ItemStatus == 2 || ItemStatus == 4) {
      TTagNode root;
      root.AddTag(kTagMeasureUnit, ttByte)->SetIntValue(MeasureUnit);
      TTagNode* quantity = root.AddTag(kTagQuantity, ttFVLND);
      quantity->SetValueLength(kNumberBytes);
      quantity->SetFVLNDValue(DivisionalQuantity ? 1.0 : Quantity);
      if (DivisionalQuantity) {
        TTagNode* fraction = root.AddTag(kTagFraction, ttSTLV);
        for (const auto& [tag, bytes] :
             {std::pair{kTagNumerator, numerator}, std::pair{kTagDenominator, denominator}}) {
          TTagNode* part = fraction->AddTag(tag, ttVLN);
          part->SetValueLength(kNumberBytes);
          part->SetBinValue(bytes);
        }
      }
      tlv = root.GetValue();
    }
    const int32_t r = Send(CheckCommand(*this, tlv));
    if (r != 0) return r;
    return HandOverMCStatus();
  });
}

int32_t TFiscalPrinter::FNAcceptMakringCode() {
  return Guarded([&] { return Send(FNHead(kCodeDecision) + FPassw() + Code(0x01)); });
}

int32_t TFiscalPrinter::FNDeclineMarkingCode() {
  return Guarded([&] { return Send(FNHead(kCodeDecision) + FPassw() + Code(0x00)); });
}

int32_t TFiscalPrinter::FNMarkingClearBuffer() {
  return Guarded([&] { return Send(FNHead(kCodeDecision) + FPassw() + Code(0x02)); });
}

int32_t TFiscalPrinter::FNGetKMServerExchangeStatus() {
  return Guarded([&] { return Send(FNHead(kServerExchangeStatus) + FPassw()); });
}

int32_t TFiscalPrinter::FNGetMarkingCodeWorkStatus() {
  return Guarded([&] { return Send(FNHead(kWorkStatus) + FPassw()); });
}

int32_t TFiscalPrinter::FNCheckItemBarcodeCrpt() {
  return 0;
}

// --- The scanner ---

int32_t TFiscalPrinter::MCScannerSearchDevice() {
  GetLogger().Debug("MCScannerSearchDevice");
  return Guarded([&] {
    ClearResult();
    const TMCScannerLink link = GetMCScannerLink();
    if (link.Search == nullptr) return NotSupported();
    int32_t number = 0;
    TMCScannerInfo info;
    if (!link.Search(number, info)) RaiseError(E_NOHARDWARE, GetRes(SNoHardware));
    MCScannerComNumber = number;
    MCScannerDeviceType = info.DeviceType;
    MCScannerFirmwareVersion = info.FirmwareVer;
    MCScannerHardwareVersion = info.HardwareVer;
    MCScannerDeviceName = info.DeviceName;
    return 0;
  });
}

int32_t TFiscalPrinter::MCScannerReadDeviceStatus() {
  GetLogger().Debug("MCScannerReadDeviceStatus");
  return Guarded([&] {
    ClearResult();
    const TMCScannerInfo info = OpenScanner(MCScannerComNumber)->GetDeviceInfo();
    MCScannerDeviceType = info.DeviceType;
    MCScannerFirmwareVersion = info.FirmwareVer;
    MCScannerHardwareVersion = info.HardwareVer;
    return 0;
  });
}

int32_t TFiscalPrinter::MCScannerReadKey() {
  GetLogger().Debug("MCScannerReadKey");
  return Guarded([&] {
    ClearResult();
    MCScannerKeyHex = StrToHex(OpenScanner(MCScannerComNumber)->ReadKey());
    return 0;
  });
}

int32_t TFiscalPrinter::MCScannerKeyAgreement() {
  GetLogger().Debug("MCScannerKeyAgreement");
  // The key is the secret: the command's dumps and display show none of it.
  TSecretExchange secret;
  return Guarded([&] {
    FECode = kScannerKey;
    return Send(ServiceHead(kScannerKey) + HexToStr(MCScannerKeyHex));
  });
}

int32_t TFiscalPrinter::MCScannerGetLastMCStatus() {
  GetLogger().Debug("MCScannerGetLastMCStatus");
  return Guarded([&] {
    FECode = kLastMCStatus;
    return Send(ServiceCommand(kLastMCStatus));
  });
}

int32_t TFiscalPrinter::MCScannerSendMCStatus() {
  GetLogger().Debug("MCScannerSendMCStatus " + MCScannerStatusHex);
  return Guarded([&] {
    ClearResult();
    OpenScanner(MCScannerComNumber)->SendMCStatus(HexToStr(MCScannerStatusHex));
    return 0;
  });
}
