#include "services/CashProtocol.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <stdexcept>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/text/Utf8.h"

namespace {

std::vector<uint32_t> CodePoints(const std::string& Text) {
  std::vector<uint32_t> out;
  for (size_t pos = 0; pos < Text.size();) out.push_back(velkor::NextCodePoint(Text, pos));
  return out;
}

// The UTF-16 units of the code points from the Index-th (from 0) on.
uint8_t XorOfUnits(const std::vector<uint32_t>& Points, size_t From) {
  uint8_t crc = 0;
  for (size_t i = From; i < Points.size(); ++i) {
    uint32_t c = Points[i];
    if (c >= 0x10000) {
      c -= 0x10000;
      crc ^= static_cast<uint8_t>((0xD800 + (c >> 10)) & 0xFF);
      crc ^= static_cast<uint8_t>((0xDC00 + (c & 0x3FF)) & 0xFF);
    } else {
      crc ^= static_cast<uint8_t>(c & 0xFF);
    }
  }
  return crc;
}

std::string Hex2(uint8_t B) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[B >> 4], kDigits[B & 0x0F]};
}

// N (0 to 9999) as Width decimal digits, zeros first.
void AppendDigits(std::string& Out, int N, int Width) {
  char digits[4];
  for (int i = Width - 1; i >= 0; --i, N /= 10) digits[i] = static_cast<char>('0' + N % 10);
  Out.append(digits, static_cast<size_t>(Width));
}

// A frame's text as it goes out: each character to CP1251 ("?" when it has
// none), then to CP866; and the low byte of the UTF-16 unit each CP866 byte
// reads as, every byte of that code page being one character of the basic
// plane. Built once from the foundation's conversions: a field whose every
// character is in the table goes through it, any other through the
// conversion itself, which composes a letter typed as a base and its marks
// and drops the format characters no code page carries, as for the device.
struct TFrameCodePage {
  // The table's end; the CP1251 characters are all below it.
  static constexpr char32_t kLimit = 0x2200;
  // 100h | the byte, for the characters that have one.
  std::array<uint16_t, kLimit> Bytes{};
  std::array<uint8_t, 256> UnitLowBytes{};

  TFrameCodePage() {
    auto add = [&](const std::string& Ansi) {
      const std::string text = AnsiToUnicode(Ansi, 1251);
      size_t pos = 0;
      const char32_t c = velkor::NextCodePoint(text, pos);
      // The first byte of a character wins, as the conversion's own table.
      if (c < kLimit && Bytes[c] == 0)
        Bytes[c] = static_cast<uint16_t>(0x100 | static_cast<uint8_t>(Str1251To866(Ansi)[0]));
    };
    for (int b = 0; b < 256; ++b) add(std::string(1, static_cast<char>(b)));
    for (int b = 0; b < 256; ++b) {
      const std::string c = AnsiToUnicode(std::string(1, static_cast<char>(b)), 866);
      UnitLowBytes[static_cast<size_t>(b)] = XorOfUnits(CodePoints(c), 0);
    }
  }
  // Appends the bytes of Text at Out[N]; Out has room for one byte for each
  // byte of Text, more than the conversion ever gives.
  void Append(const std::string& Text, std::string& Out, size_t& N) const {
    const size_t start = N;
    for (size_t pos = 0; pos < Text.size();) {
      const char32_t c = velkor::NextCodePoint(Text, pos);
      if (c >= kLimit || Bytes[c] == 0) {
        N = start;
        for (const char b : Str1251To866(UnicodeToAnsi(Text, 1251))) Out[N++] = b;
        return;
      }
      Out[N++] = static_cast<char>(Bytes[c]);
    }
  }
};

const TFrameCodePage& FrameCodePage() {
  static const TFrameCodePage table;
  return table;
}

}  // namespace

size_t CodeUnitLength(const std::string& Text) {
  size_t n = 0;
  for (uint32_t c : CodePoints(Text)) n += c >= 0x10000 ? 2 : 1;
  return n;
}

// --- Frame text ---

std::string TCashControlFrame::AmountToStr(double X) {
  return fmt::format("{:.2f}", X);
}

std::string TCashControlFrame::QuantityToStr(double X) {
  return fmt::format("{:.3f}", X);
}

std::string TCashControlFrame::DateToCash(TDateTime T) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDate(T, y, mo, d);
  DecodeTime(T, h, mi, s, ms);
  // Outside its fields' widths a value is written whole, as "%.2d" does.
  if (y < 0 || y > 9999 || mo < 0 || mo > 99 || d < 0 || d > 99 || h < 0 || h > 99 || mi < 0 ||
      mi > 99 || s < 0 || s > 99)
    return fmt::format("{:02d}{:02d}{:04d}{:02d}{:02d}{:02d}", d, mo, y, h, mi, s);
  std::string text;
  text.reserve(14);
  AppendDigits(text, d, 2);
  AppendDigits(text, mo, 2);
  AppendDigits(text, y, 4);
  AppendDigits(text, h, 2);
  AppendDigits(text, mi, 2);
  AppendDigits(text, s, 2);
  return text;
}

TDateTime TCashControlFrame::CashToDate(const std::string& Text) {
  if (Text.size() < 14) throw EConvertError("'" + Text + "' is not a valid date and time");
  auto part = [&](size_t pos, size_t len) {
    int v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      if (Text[i] < '0' || Text[i] > '9')
        throw EConvertError("'" + Text + "' is not a valid date and time");
      v = v * 10 + (Text[i] - '0');
    }
    return v;
  };
  return EncodeDate(part(4, 4), part(2, 2), part(0, 2)) +
         EncodeTime(part(8, 2), part(10, 2), part(12, 2), 0);
}

double TCashControlFrame::StrToDbl(const std::string& Text) {
  size_t used = 0;
  double v = 0;
  try {
    v = std::stod(Text, &used);
  } catch (...) {
    used = 0;
  }
  if (used == 0 || used != Text.size())
    throw EConvertError("'" + Text + "' is not a valid floating point value");
  return v;
}

uint8_t TCashControlFrame::GetCRC(const std::string& Text) {
  return XorOfUnits(CodePoints(Text), 6);
}

std::string TCashControlFrame::Encode() const {
  const TFrameCodePage& cp = FrameCodePage();
  size_t size = FParams.size() + 4;
  for (const auto& p : FParams) size += p.size();
  // A character is never fewer bytes of UTF-8 than it goes out as.
  std::string bytes(size, '\0');
  size_t n = 0;
  for (size_t i = 0; i < FParams.size(); ++i) {
    if (i > 0) bytes[n++] = ';';
    cp.Append(FParams[i], bytes, n);
  }
  bytes[n++] = '*';
  bytes.resize(n);
  // The checksum counts what goes out: a character neither code page
  // carries is counted as the substitute that replaces it. Each byte is one
  // character, so the 7th character is the 7th byte.
  uint8_t crc = 0;
  for (size_t i = 6; i < bytes.size(); ++i) crc ^= cp.UnitLowBytes[static_cast<uint8_t>(bytes[i])];
  bytes += Hex2(crc);
  bytes += "\r\n";
  return bytes;
}

void TCashControlFrame::Decode(const std::string& Frame) {
  if (Frame.size() < 5 || Frame.compare(Frame.size() - 2, 2, "\r\n") != 0 ||
      Frame[Frame.size() - 5] != '*' ||
      Hex2(GetCRC(AnsiToUnicode(Frame.substr(0, Frame.size() - 4), 866))) !=
          Frame.substr(Frame.size() - 4, 2))
    throw std::runtime_error("Invalid frame CRC.");
  FParams.clear();
  const std::string body = AnsiToUnicode(Frame.substr(0, Frame.size() - 5), 866);
  size_t start = 0;
  for (;;) {
    size_t end = body.find(';', start);
    std::string field =
        body.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
      field = field.substr(1, field.size() - 2);
    FParams.push_back(field);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// --- Protocol base ---

void TCashProtocol::AfterCommand(int32_t Code) {
  if (FDriver.ResultCode == 0 && Code == 0x1E) WriteTable();
}

void TCashProtocol::WriteTable() {
  if (FDriver.TableNumber == 2 && FDriver.FieldNumber == 2)
    SetOperatorName(FDriver.RowNumber, FDriver.ValueOfFieldString);
}

void TCashProtocol::SetOperatorName(int32_t Number, const std::string& Name) {
  FOperatorNames[Number] = Name;
}

std::string TCashProtocol::GetOperatorName() {
  const int32_t number = FDriver.OperatorNumber;
  auto it = FOperatorNames.find(number);
  if (it != FOperatorNames.end()) return it->second;
  std::string name;
  if (ReadOperatorName(number, name)) {
    SetOperatorName(number, name);
    return name;
  }
  return {};
}

bool TCashProtocol::ReadOperatorName(int32_t Number, std::string& Name) {
  if (FDriver.OperatorNumber < 1 || FDriver.OperatorNumber > 30) return false;
  const int32_t saved = FDriver.FPassword;
  bool ok = false;
  try {
    FDriver.FPassword = Params.Password;
    FDriver.TableNumber = 2;
    FDriver.FieldNumber = 2;
    FDriver.RowNumber = Number;
    if (FDriver.ReadTable() == 0) {
      Name = FDriver.ValueOfFieldString;
      ok = true;
    }
  } catch (...) {
    FDriver.FPassword = saved;
    throw;
  }
  FDriver.FPassword = saved;
  return ok;
}

// --- Receipts of the Cash Control protocols ---

bool TCashReceiptProtocol::GetSubTotal() {
  return FDriver.CheckSubTotal() == 0;
}

TDateTime TCashReceiptProtocol::GetDateTime() {
  return FECRBeginTime + (Now() - FPCBeginTime);
}

void TCashReceiptProtocol::OpenReceipt() {
  if (FDriver.ResultCode != 0 || FReceipt.Opened) return;
  NewDocument();
  FReceipt.Open();
}

void TCashReceiptProtocol::KeepPrintedLine() {
  if (FPrintedLines.size() < kMaxPrintedLines) FPrintedLines.push_back(FDriver.StringForPrinting);
}

void TCashReceiptProtocol::StartDocumentClock() {
  FPCBeginTime = Now();
  FECRBeginTime = FDriver.FECRDate + FDriver.FECRTime;
}

// --- Shared rules ---

int32_t CashDocumentType(uint8_t ModeStatus) {
  switch (ModeStatus) {
    case 0:
    case 3:
      return 1;
    case 1:
    case 2:
      return 2;
    default:
      return -1;
  }
}

double CashSumm(TFiscalPrinter& Driver, double Value) {
  // Taken to four decimals first, as a currency amount.
  const double v = static_cast<double>(Round2(Value * 10000)) / 10000;
  if (Driver.GetSummFactor() == 1) return static_cast<double>(Round2(v));
  return static_cast<double>(Round2(v * 100)) / 100;
}

double CashQuantity(TFiscalPrinter& Driver) {
  return static_cast<double>(Round2(Driver.Quantity * 1000000.0 / Driver.GetQuantityFactor())) /
         1000;
}

std::string CashWareName(const TCashParamRec& Params, bool ReceiptOpened,
                         const std::vector<std::string>& PrintedLines, const std::string& OwnText) {
  if (!Params.UseTextAsWareName) return OwnText;
  int32_t line = Params.WareNameLineNumber;
  if (!ReceiptOpened) line += Params.HeaderLineCount;
  if (line > 0 && PrintedLines.size() >= static_cast<size_t>(line))
    return PrintedLines[static_cast<size_t>(line - 1)];
  return OwnText;
}
