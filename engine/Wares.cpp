// The device's ware base, the fiscal-memory module, the printer status, the
// raw exchange of caller-supplied bytes, the fuel-dispenser members that
// this driver does not support, and the number conversions of the taxpayer,
// serial and registration numbers.

#include <string>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/TextEncoding.h"
#include "foundation/untUtil.h"

namespace {

constexpr int64_t kINNLimit = 100000000000000;  // 10^14
constexpr int64_t kRNMLimit = 1000000000000;    // 10^12
constexpr int kBCDBytes = 6;
constexpr int kPermitCodeBytes = 3;
constexpr int32_t kBinaryHex = 1;

// The whole text as a decimal integer (an optional sign) in [0, Limit),
// else -9 naming the property.
int64_t DecimalPropWithSign(const std::string& Text, int64_t Limit, const std::string& Name) {
  size_t i = 0;
  bool negative = false;
  if (!Text.empty() && (Text[0] == '+' || Text[0] == '-')) {
    negative = Text[0] == '-';
    i = 1;
  }
  if (i >= Text.size()) InvalidProp(Name);
  int64_t v = 0;
  for (; i < Text.size(); ++i) {
    char c = Text[i];
    if (c < '0' || c > '9') InvalidProp(Name);
    v = v * 10 + (c - '0');
    if (v >= Limit) InvalidProp(Name);
  }
  if (negative && v != 0) InvalidProp(Name);
  return v;
}

// Packed BCD, most significant first, zero bytes in front up to Count bytes;
// a longer number keeps all its bytes.
std::string BCDField(int64_t Value, size_t Count) {
  std::string bcd = Int64ToBCDStr2(Value);
  if (bcd.size() < Count) bcd.insert(0, Count - bcd.size(), '\0');
  return bcd;
}

}  // namespace

// --- Ware base ---

int32_t TFiscalPrinter::UpdateWare() {
  return Guarded([&] {
    std::string data = Code(0x4A) + FPassw() + IntToBin(GetWareCode(), 2) + GetPrice();
    data += Code(GetDepartment());
    data += Code(GetTax1()) + Code(GetTax2()) + Code(GetTax3()) + Code(GetTax4());
    // The whole name, neither padded nor cut: the device keeps what it can.
    data += UnicodeToAnsi(GetPrintString(), CP_ACP);
    return Send(data);
  });
}

int32_t TFiscalPrinter::ReadWare() {
  return Guarded([&] { return Send(Code(0x4B) + FPassw() + IntToBin(GetWareCode(), 2)); });
}

int32_t TFiscalPrinter::RemoveWare() {
  return Guarded([&] { return Send(Code(0x4C) + FPassw() + IntToBin(GetWareCode(), 2)); });
}

// --- Printer status ---

int32_t TFiscalPrinter::GetECRPrinterStatus() {
  return SendPlain(*this, 0xF9);
}

// --- Fiscal-memory module ---

int32_t TFiscalPrinter::MFPPrepareActivization() {
  return Guarded([&] { return Send(Code(0xEB) + FPassw() + GetINN()); });
}

int32_t TFiscalPrinter::MFPGetPrepareActivizationResult() {
  return SendPlain(*this, 0xEE);
}

int32_t TFiscalPrinter::MFPActivization() {
  return Guarded([&] {
    std::string inn = GetINN();
    return Send(Code(0xED) + FPassw() + inn + GetRNMBin());
  });
}

int32_t TFiscalPrinter::MFPSetCustomerCode() {
  return Guarded([&] { return Send(Code(0xE9) + FPassw() + Code(GetCustomerCode())); });
}

int32_t TFiscalPrinter::MFPGetCustomerCode() {
  return SendPlain(*this, 0xEF);
}

int32_t TFiscalPrinter::MFPGetPermitActivizationCode() {
  return SendPlain(*this, 0xEA);
}

int32_t TFiscalPrinter::MFPSetPermitActivizationCode() {
  return Guarded([&] {
    std::string bcd = BCDField(GetPermitActivizatonCode(), kPermitCodeBytes);
    return Send(Code(0xEC) + FPassw() + bcd.substr(0, kPermitCodeBytes));
  });
}

int32_t TFiscalPrinter::MFPCloseArchive() {
  return SendPlain(*this, 0xF2);
}

int32_t TFiscalPrinter::GetMFPCode3Status() {
  return SendPlain(*this, 0xD4);
}

// --- Raw exchange ---

int32_t TFiscalPrinter::ExchangeBytes() {
  // Raw bytes carry no service sub-command of ours: the service answer is
  // not decoded as one.
  FECode = 0;
  if (TransferBytes.empty()) {
    try {
      GetDriver()->Sync();
      return ClearResult();
    } catch (...) {
      return HandleException(std::current_exception());
    }
  }
  const bool hex = BinaryConversion == kBinaryHex;
  std::string data = hex ? HexToStr(TransferBytes) : TransferBytes;
  // Text with no hex pair at all is no command.
  if (data.empty()) return InvalidParam("TransferBytes");
  int32_t r = Guarded([&] { return Send(data); });
  if (r == 0) TransferBytes = hex ? StrToHex(FRxData) : FRxData;
  return r;
}

// --- Fuel dispenser and oil sale ---

int32_t TFiscalPrinter::LaunchRK() {
  return NotSupported();
}
int32_t TFiscalPrinter::StopRK() {
  return NotSupported();
}
int32_t TFiscalPrinter::ResetRK() {
  return NotSupported();
}
int32_t TFiscalPrinter::ResetAllTRK() {
  return NotSupported();
}
int32_t TFiscalPrinter::GetRKStatus() {
  return NotSupported();
}
int32_t TFiscalPrinter::SetRKParameters() {
  return NotSupported();
}
int32_t TFiscalPrinter::SetDozeInMilliliters() {
  return NotSupported();
}
int32_t TFiscalPrinter::SetDozeInMoney() {
  return NotSupported();
}
int32_t TFiscalPrinter::DozeOilCheck() {
  return NotSupported();
}
int32_t TFiscalPrinter::SummOilCheck() {
  return NotSupported();
}
int32_t TFiscalPrinter::OilSale() {
  return NotSupported();
}
int32_t TFiscalPrinter::GetLiterSumCounter() {
  return NotSupported();
}

int32_t TFiscalPrinter::GetCloudCashDeskParams() {
  return 0;
}

// --- Number conversions ---

int64_t TFiscalPrinter::GetINNAsInt64() {
  return DecimalPropWithSign(INN, kINNLimit, "INN");
}

std::string TFiscalPrinter::GetINNBCD() {
  return BCDField(GetINNAsInt64(), kBCDBytes);
}

int64_t TFiscalPrinter::GetSerialNumberAsInt64() {
  return DecimalPropWithSign(SerialNumber, kINNLimit, "SerialNumber");
}

std::string TFiscalPrinter::GetSerialNumberBCD() {
  return BCDField(GetSerialNumberAsInt64(), kBCDBytes);
}

int64_t TFiscalPrinter::GetRNMAsInt64() {
  return DecimalPropWithSign(RNM, kRNMLimit, "RNM");
}

std::string TFiscalPrinter::GetRNMBCD() {
  return BCDField(GetRNMAsInt64(), kBCDBytes);
}

std::string TFiscalPrinter::GetRNMBin() {
  return IntToBin(DecimalPropWithSign(RNM, kINNLimit, "RNM"), 6);
}
