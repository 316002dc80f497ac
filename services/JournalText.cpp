// The line texts of the receipt journal.

#include <fmt/format.h>

#include <cmath>
#include <string_view>

#include "foundation/BinUtils.h"
#include "platform/text/Utf8.h"
#include "services/DBReceiptFilePlugin.h"

namespace journaltext {

namespace {

// The first Count characters of Text (all of it when shorter).
std::string Head(const std::string& Text, size_t Count) {
  // NextCodePoint moves pos past one whole character, so the byte cut at pos cannot fall inside a
  // multi-byte UTF-8 sequence.
  size_t pos = 0;
  for (size_t n = 0; n < Count && pos < Text.size(); ++n) velkor::NextCodePoint(Text, pos);
  return Text.substr(0, pos);
}

// A count of zero or below gives no blanks; without the test, the cast to size_t would turn -1
// into a huge length.
std::string Blanks(int64_t Count) {
  return Count > 0 ? std::string(static_cast<size_t>(Count), ' ') : std::string();
}

// "%.4d": at least four digits after the sign.
std::string Digits4(int32_t Value) {
  // Widened first, because the negation of INT32_MIN does not fit in 32 bits. The sign is put on
  // apart from the padding: -7 gives "-0007", where "{:04d}" alone would count the sign and give
  // "-007".
  const int64_t v = Value;
  return v < 0 ? "-" + fmt::format("{:04d}", -v) : fmt::format("{:04d}", v);
}

double Amount(Currency Value) {
  return static_cast<double>(Value) / kCurrencyScale;
}

}  // namespace

// Counts code points, not bytes: "ККМ" is 3 here though it takes 6 bytes in UTF-8.
size_t Length(const std::string& Text) {
  size_t count = 0;
  for (size_t pos = 0; pos < Text.size(); ++count) velkor::NextCodePoint(Text, pos);
  return count;
}

std::string AmountToStr(double Value) {
  // No "-0.00" for a tiny negative remainder.
  return fmt::format("{:.2f}", std::fabs(Value) < 0.005 ? 0.0 : Value);
}

std::string QuantityToStr(double Value) {
  return fmt::format("{:.3f}", std::fabs(Value) < 0.0005 ? 0.0 : Value);
}

std::string Summ2Str(double Value) {
  return "=" + AmountToStr(Value);
}

// Wraps Text into pieces of W characters, each ended by CR LF: ten characters at W = 4 give lines
// of 4, 4 and 2. An empty Text gives no line at all, not a blank one, and the test on W keeps the
// loop from standing still at a width of zero.
std::string Line(const std::string& Text, int W) {
  if (Text.empty() || W <= 0) return {};
  std::string out;
  size_t pos = 0;
  while (pos < Text.size()) {
    const size_t start = pos;
    for (int n = 0; n < W && pos < Text.size(); ++n) velkor::NextCodePoint(Text, pos);
    out += Text.substr(start, pos - start) + "\r\n";
  }
  return out;
}

// Keeps both texts whole. At W = 10, lengths 4 and 3 share a line with 3 blanks between; 7 and 5
// do not fit, so Left gets its own line and Right follows after 5 blanks, at the right edge.
// Lengths that add up to exactly W stand together with no blank.
std::string Pair(const std::string& Left, const std::string& Right, int W) {
  const auto left = static_cast<int64_t>(Length(Left));
  const auto right = static_cast<int64_t>(Length(Right));
  if (left + right > W) return Line(Left, W) + Line(Blanks(W - right) + Right, W);
  return Line(Left + Blanks(W - left - right) + Right, W);
}

// Unlike Pair, gives one line at most and drops Right unless a blank can part the two: lengths 6
// and 4 at W = 10 leave a gap of 0, so Left stays alone, cut to W.
std::string FittedPair(const std::string& Left, const std::string& Right, int W) {
  if (W <= 0) return {};
  const auto gap = static_cast<int64_t>(W) - static_cast<int64_t>(Length(Left)) -
                   static_cast<int64_t>(Length(Right));
  if (gap > 0) return Line(Left + Blanks(gap) + Right, W);
  return Line(Head(Left, static_cast<size_t>(W)), W);
}

std::string MeasureUnitToStr(int32_t Unit) {
  switch (Unit) {
    case 0:
      return "шт.";
    case 10:
      return "г";
    case 11:
      return "кг";
    case 12:
      return "т";
    case 20:
      return "см";
    case 21:
      return "дм";
    case 22:
      return "м";
    case 30:
      return "кв. см";
    case 31:
      return "кв. дм";
    case 32:
      return "кв. м";
    case 40:
      return "мл";
    case 41:
      return "л";
    case 42:
      return "куб. м";
    case 50:
      return "кВт * ч";
    case 51:
      return "Гкал";
    case 70:
      return "сутки";
    case 71:
      return "час";
    case 72:
      return "мин";
    case 73:
      return "с";
    case 80:
      return "Кбайт";
    case 81:
      return "Мбайт";
    case 82:
      return "Гбайт";
    case 83:
      return "Тбайт";
    default:
      return {};
  }
}

// The bits are tried from 0 to 5 and a later hit overwrites an earlier one, so the highest set bit
// gives the name: 5 has bits 0 and 2 and gives "УСНДМР". With none of the six set, the number
// itself stays as the text.
std::string TaxSystemToStr(int32_t TaxType) {
  static const char* const kNames[] = {"ОСН", "УСНД", "УСНДМР", "ЕНВД", "ЕСН", "ПСН"};
  std::string text = std::to_string(TaxType);
  for (int bit = 0; bit < 6; ++bit)
    if (TestBit(TaxType, bit)) text = kNames[bit];
  return text;
}

// A zero or negative value ends the list, while one above 4 is skipped and those after it still
// count: 2, 5, 1, 0 gives "_БА", and 0, 1, 2, 3 gives an empty string.
std::string TaxLetters(int32_t Tax1, int32_t Tax2, int32_t Tax3, int32_t Tax4) {
  static const char* const kLetters[] = {"А", "Б", "В", "Г"};
  std::string letters;
  for (int32_t tax : {Tax1, Tax2, Tax3, Tax4}) {
    if (tax <= 0) break;
    if (tax <= 4) letters += kLetters[tax - 1];
  }
  return letters.empty() ? std::string() : "_" + letters;
}

int32_t GetNextNumber(int32_t Number) {
  return Number >= 9999 ? 1 : Number + 1;
}

int32_t DefaultPrintWidth(int32_t UModel) {
  switch (UModel) {
    case 0:
    case 1:
    case 4:
    case 8:
      return 36;
    case 6:
      return 32;
    case 7:
    case 14:
      return 50;
    case 9:
      return 48;
    default:
      return 40;
  }
}

std::string XZReportText(const TXReportRec& R, int W) {
  const auto amount = [W](const std::string& Text, Currency Value) {
    return Pair(Text, Summ2Str(Amount(Value)), W);
  };
  static const char* const kTitles[] = {"ЧЕКОВ ПРИХОДА", "ЧЕКОВ РАСХОДА", "ЧЕКОВ ВОЗВРАТОВ ПРИХОДА",
                                        "ЧЕКОВ ВОЗВРАТОВ РАСХОДА"};
  static const char* const kVoided[] = {"ПРИХОДА", "РАСХОДА", "ВОЗВР.ПРИХОДА", "ВОЗВР.РАСХОДА"};
  std::string out;
  // The titles here and in kVoided are matched with the records by index alone, so their order
  // must follow that of Receipts and VoidedReceipts.
  for (size_t i = 0; i < 4; ++i) {
    const TReceiptRec& r = R.Receipts[i];
    out += Pair(kTitles[i], Digits4(r.Number), W);
    out += amount(Digits4(r.Count), r.Total);
    for (const TPaymentRec& p : r.Payments) out += amount(" " + p.Text, p.Amount);
  }
  out += Pair("ВНЕСЕНИЙ", Digits4(R.CashIn.Number), W);
  out += amount(Digits4(R.CashIn.Count), R.CashIn.Total);
  out += Pair("ВЫПЛАТ", Digits4(R.CashOut.Number), W);
  out += amount(Digits4(R.CashOut.Count), R.CashOut.Total);
  out += Pair("АННУЛИРОВАННЫХ ЧЕКОВ", Digits4(R.VoidCount), W);
  out += Line(Digits4(R.DayVoidCount), W);
  for (size_t i = 0; i < 4; ++i)
    out += amount(Digits4(R.VoidedReceipts[i].Count) + " " + kVoided[i], R.VoidedReceipts[i].Total);
  out += amount("НАЛ. В КАССЕ", R.CashInDrawer);
  out += amount("ВЫРУЧКА", R.Income);
  out += Line("НЕОБНУЛ. СУММЫ НА НАЧ СМЕНЫ", W);
  out += amount(" ПРИХОДА", R.SalesAmountBefore);
  out += amount(" РАСХОДА", R.BuyAmountBefore);
  out += amount(" ВОЗВРАТ ПРИХОДА", R.ReturnSalesBefore);
  out += amount(" ВОЗВРАТ РАСХОДА", R.ReturnBuyBefore);
  out += Line("НЕОБНУЛ. СУММЫ", W);
  out += amount(" ПРИХОДА", R.SalesAmount);
  out += amount(" РАСХОДА", R.BuyAmount);
  out += amount(" ВОЗВРАТ ПРИХОДА", R.ReturnSalesAmount);
  out += amount(" ВОЗВРАТ РАСХОДА", R.ReturnBuyAmount);
  return out;
}

}  // namespace journaltext
