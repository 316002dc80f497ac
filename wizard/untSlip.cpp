/*
 * Lays text out in lines whose width is counted in code points, not bytes, and holds the
 * stand-alone rules for codes, INNs and versions. A right-aligned pair is composed as one string
 * and passed through AddStr, which may wrap it, while AddPair2 appends its line directly. The
 * widths are read at each add, so changing them leaves earlier lines as they are.
 */
#include "wizard/untSlip.h"

#include <string>

#include "platform/text/Utf8.h"

namespace {

size_t Chars(std::string_view Text) {
  size_t n = 0;
  velkor::ForEachCodePoint(Text, [&](char32_t) { ++n; });
  return n;
}

// The byte length of the first Count characters of Text.
size_t HeadBytes(std::string_view Text, size_t Count) {
  // NextCodePoint moves pos past one character; a text shorter than Count gives its full size.
  size_t pos = 0;
  for (size_t i = 0; i < Count && pos < Text.size(); ++i) velkor::NextCodePoint(Text, pos);
  return pos;
}

// The weights of the INN's check digits; the last applies to the digit just
// before the check digit.
constexpr int kINNWeights[] = {3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8};

bool IsDecimal(char C) {
  return C >= '0' && C <= '9';
}

}  // namespace

TSlip::TSlip(int AWidth) : FWidth(AWidth) {}

void TSlip::Clear() {
  FLines.clear();
}

void TSlip::AddStr(std::string_view AStr, bool ACentered) {
  if (ACentered) {
    // Signed, because a text wider than the slip makes the difference negative. Width 40 and 35
    // characters give 5 / 2 = 2 blanks.
    const long long blanks =
        (static_cast<long long>(FWidth) - static_cast<long long>(Chars(AStr))) / 2;
    std::string line(blanks > 0 ? static_cast<size_t>(blanks) : 0, ' ');
    FLines.push_back(line.append(AStr));
    return;
  }
  // A width below one character would cut nothing off: the text stays whole.
  if (FWidth < 1) {
    if (!AStr.empty()) FLines.emplace_back(AStr);
    return;
  }
  // Each pass removes at least one character, as FWidth is 1 or more here. At width 10, 25
  // characters become lines of 10, 10 and 5.
  while (!AStr.empty()) {
    const size_t n = HeadBytes(AStr, static_cast<size_t>(FWidth));
    FLines.emplace_back(AStr.substr(0, n));
    AStr.remove_prefix(n);
  }
}

void TSlip::AddPair(std::string_view AStr1, std::string_view AStr2) {
  if (!FRightAligned) {
    AddPair2(AStr1, AStr2);
    return;
  }
  const long long gap = static_cast<long long>(FWidth) - static_cast<long long>(Chars(AStr1)) -
                        static_cast<long long>(Chars(AStr2));
  std::string line(AStr1);
  // At width 20, two texts of 12 characters give a gap of -4, so one blank is used and the 25
  // characters wrap into 20 and 5.
  line.append(gap > 1 ? static_cast<size_t>(gap) : 1, ' ').append(AStr2);
  AddStr(line);
}

void TSlip::AddPair2(std::string_view AStr1, std::string_view AStr2) {
  std::string line(AStr1);
  const size_t n = Chars(AStr1);
  // The sign is tested before the cast, which would turn a negative width into a huge one. A
  // longer name is not cut.
  if (FWidth2 > 0 && n < static_cast<size_t>(FWidth2)) line.append(FWidth2 - n, ' ');
  line.append(": ").append(AStr2);
  FLines.push_back(std::move(line));
}

std::string ReasonName(int Code) {
  switch (Code) {
    case 1:
      return "Замена ФН";
    case 2:
      return "Замена ОФД";
    case 3:
      return "Изменение реквизитов";
    case 4:
      return "Изменение настроек ККТ";
    default:
      return {};
  }
}

std::string FFDVersionName(int Code) {
  switch (Code) {
    case 0:
      return "ФФД 1.0 beta";
    case 1:
      return "ФФД 1.0 new";
    case 2:
      return "ФФД 1.05";
    case 3:
      return "ФФД 1.1";
    case 4:
      return "ФФД 1.2";
    default:
      return {};
  }
}

int INNChecksum(int N, std::string_view Text) {
  if (N < 10 || N > 12 || Text.size() < static_cast<size_t>(N - 1)) return -1;
  int sum = 0;
  for (int i = 1; i < N; ++i) {
    const char c = Text[i - 1];
    if (!IsDecimal(c)) return -1;
    // The index aligns the weights to the right: for N = 10 the digits meet weights 2 to 8 at
    // indexes 2 to 10, for N = 12 the whole table.
    sum += (c - '0') * kINNWeights[i + 12 - N - 1];
  }
  // A remainder of 10 becomes 0. For 123456789 the sum is 279, 279 % 11 = 4, so the tenth digit
  // must be 4.
  return sum % 11 % 10;
}

bool CheckINN(std::string_view Text) {
  // A non-digit gives -2, not the -1 of INNChecksum, so two failures never compare as equal.
  const auto digitAt = [&](int Pos) { return IsDecimal(Text[Pos - 1]) ? Text[Pos - 1] - '0' : -2; };
  if (Text.size() == 10) return digitAt(10) == INNChecksum(10, Text);
  if (Text.size() == 12)
    return digitAt(11) == INNChecksum(11, Text) && digitAt(12) == INNChecksum(12, Text);
  return false;
}

int CompareVersions(uint32_t A1, uint32_t B1, uint32_t C1, uint32_t D1, uint32_t A2, uint32_t B2,
                    uint32_t C2, uint32_t D2) {
  const uint32_t first[] = {A1, B1, C1, D1};
  const uint32_t second[] = {A2, B2, C2, D2};
  for (int i = 0; i < 4; ++i)
    if (first[i] != second[i]) return first[i] > second[i] ? 1 : -1;
  return 0;
}
