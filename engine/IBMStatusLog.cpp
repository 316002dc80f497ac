// The debug log of the IBM printer status bytes.

#include <array>
#include <string>

#include <fmt/format.h>

#include "engine/FiscalPrinter.h"
#include "foundation/FormatSettings.h"

namespace {

using TBitTexts = std::array<const char*, 8>;

// Writes the IBM status bytes and the flags byte to the debug log as readable lines. In each text
// table the index is the bit number, lowest bit first, and BitLine joins a bit's state to its
// text. LogIBMStatusBytes pairs the bytes with the tables by position, so the two arrays in it
// must stay in the same order. It sends no command itself: the log shows what the engine's fields
// hold at the time of the call.
constexpr TBitTexts kByte1 = {"Command complete",         "Cash receipt right home position",
                              "Left home position",       "Document right home position",
                              "Reserved. Always 0",       "Ribbon cover open",
                              "Cash receipt print error", "Command reject"};
// The order is the bit order, so no text may be moved: a byte of 0x09 marks "Document ready" (bit
// 0) and the reserved bit 3.
constexpr TBitTexts kByte2 = {"Document ready",
                              "Document present under the front sensor",
                              "Document present under the top sensor",
                              "Reserved. Always equals 1",
                              "Print buffer held",
                              "Open throat position",
                              "Buffer empty",
                              "Buffer Full"};
// Eight texts are needed: a shorter list would still compile and leave null pointers, which
// BitLine must not be given.
constexpr TBitTexts kByte3 = {"Memory sector is full",
                              "Home error",
                              "Document error",
                              "Flash EPROM load error or MCT load error",
                              "Reserved. Always equals 0",
                              "User flash storage sector is full",
                              "Firmware error",
                              "Command complete"};
constexpr TBitTexts kByte5 = {"Printer ID Request Address command",
                              "EC Level",
                              "MICR Read",
                              "MCT Read",
                              "User flash read",
                              "Reserved. Defaults to 1",
                              "Reserved",
                              "Reserved"};
// The station selection is split between bit 0 and bit 6, so its two lines are read together: 0x41
// marks both, 0x40 the high order bit alone.
constexpr TBitTexts kByte7 = {"Station selection low order bit",
                              "Reserved",
                              "Reserved",
                              "Cash drawer status",
                              "Print key pressed",
                              "Reserved. Defaults to 1",
                              "Station Selection high order bit",
                              "Document feed error"};
constexpr TBitTexts kByte8 = {"Fiscal offline mode",
                              "Fiscal offline mode",
                              "Fiscal offline mode",
                              "Reserved",
                              "Reserved",
                              "Reserved",
                              "Reserved",
                              "Reserved"};

// The shift brings the wanted bit to the lowest place: 0x82 with Bit 7 gives 1 and " [+] ". Bit
// must be 0 to 7.
std::string BitLine(uint8_t Value, int Bit, const char* Text) {
  return std::string((Value >> Bit) & 1 ? " [+] " : " [ ] ") + Text;
}

}  // namespace

void TFiscalPrinter::LogIBMStatusBytes(bool ShortForm) {
  TLogger& log = GetLogger();
  if (!ShortForm) {
    log.Debug("IBM Date: " + DateToStr(FECRDate));
    log.Debug("IBM Time: " + TimeToStr(FECRTime));
    log.Debug(fmt::format("IBM Session Number: {}", SessionNumber));
    log.Debug(fmt::format("IBM Doc Number: {}", FIBMDocumentNumber));
    log.Debug(fmt::format("IBM Sale rec number: {}", FIBMLastSaleReceiptNumber));
    log.Debug(fmt::format("IBM Buy rec number: {}", FIBMLastBuyReceiptNumber));
    log.Debug(fmt::format("IBM Return sale rec number: {}", FIBMLastReturnSaleReceiptNumber));
    log.Debug(fmt::format("IBM Return buy rec number: {}", FIBMLastReturnBuyReceiptNumber));
    const TECRDateTime& s = FIBMSessionDate;
    log.Debug(fmt::format("IBM Open session Date: {:02d}.{:02d}.{:02d}", s.Day, s.Month, s.Year));
    log.Debug(fmt::format("IBM Open session Time: {:02d}:{:02d}:{:02d}", s.Hour, s.Min, s.Sec));
    // The cast comes before the division, so the fraction is kept even if both operands are
    // integers.
    log.Debug(fmt::format("IBM cash total{:.2f}", static_cast<double>(Summ1) / kCurrencyScale));
  }
  const std::array<uint8_t, 8> bytes = {FIBMStatusByte1, FIBMStatusByte2, FIBMStatusByte3,
                                        FIBMStatusByte4, FIBMStatusByte5, FIBMStatusByte6,
                                        FIBMStatusByte7, FIBMStatusByte8};
  // A null entry means the byte has no bit texts: bytes 4 and 6 get the hexadecimal line alone.
  const std::array<const TBitTexts*, 8> texts = {&kByte1, &kByte2, &kByte3, nullptr,
                                                 &kByte5, nullptr, &kByte7, &kByte8};
  for (int i = 0; i < 8; ++i) {
    log.Debug(fmt::format("IBM Status byte {} = {:02x}", i + 1, bytes[i]));
    if (texts[i] == nullptr) continue;
    for (int bit = 0; bit < 8; ++bit) log.Debug(BitLine(bytes[i], bit, (*texts[i])[bit]));
  }
  log.Debug(fmt::format("IBM Flags = {:02x}", FIBMFlags));
  if (ShortForm) {
    // Bit 0 has another text in the short form than in the long one, where it is "Serialized".
    log.Debug(BitLine(FIBMFlags, 0, "Print buffer empty"));
    return;
  }
  static constexpr const char* kFlags[] = {"Serialized", "Fiscalized", "Activated",
                                           "Session opened", "24 hours finished"};
  // The bound must match the length of kFlags. 0x0B marks "Serialized", "Fiscalized" and "Session
  // opened"; bits 5 to 7 show up in the hexadecimal value alone.
  for (int bit = 0; bit < 5; ++bit) log.Debug(BitLine(FIBMFlags, bit, kFlags[bit]));
}
