#pragma once
// The slip: the registration data as fixed-width lines, shown in a memo and
// printed on the device; and the small rules the wizard's pages share: the
// names of re-registration reasons and FFD versions, the INN check digits and
// the comparison of four-part versions. Texts are UTF-8; widths and lengths
// count characters.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TSlip {
 public:
  explicit TSlip(int AWidth);

  void Clear();
  // Centred: one line, the text after (Width - length) / 2 blanks, never cut.
  // Otherwise the text in pieces of Width characters, one a line; an empty
  // text adds none.
  void AddStr(std::string_view AStr, bool ACentered = false);
  // RightAligned: name and value at the two edges, at least one blank
  // between, wrapped at Width. Otherwise as AddPair2.
  void AddPair(std::string_view AStr1, std::string_view AStr2);
  // The name padded to Width2, ": " and the value; one line, never wrapped.
  void AddPair2(std::string_view AStr1, std::string_view AStr2);

  const std::vector<std::string>& Lines() const { return FLines; }
  int Width() const { return FWidth; }
  void SetWidth(int Value) { FWidth = Value; }
  int Width2() const { return FWidth2; }
  void SetWidth2(int Value) { FWidth2 = Value; }
  bool RightAligned() const { return FRightAligned; }
  void SetRightAligned(bool Value) { FRightAligned = Value; }

 private:
  std::vector<std::string> FLines;
  int FWidth;
  int FWidth2 = 24;
  bool FRightAligned = false;
};

// 1 "Замена ФН", 2 "Замена ОФД", 3 "Изменение реквизитов", 4 "Изменение
// настроек ККТ"; empty for any other code.
std::string ReasonName(int Code);
// 0 "ФФД 1.0 beta" to 4 "ФФД 1.2"; empty for any other code.
std::string FFDVersionName(int Code);

// The check digit at position N (10, 11 or 12, from 1) of an INN from the
// digits before it; -1 when one of them is not a decimal digit.
int INNChecksum(int N, std::string_view Text);
// A legal entity's INN (10 digits, the last a check digit) or a person's
// (12 digits, the last two). Any other length, or any character that is not
// a decimal digit, fails. The text is taken as it is: callers trim.
bool CheckINN(std::string_view Text);

// -1, 0 or 1 as the version A1.B1.C1.D1 is below, equal to or above
// A2.B2.C2.D2, part by part from the left.
int CompareVersions(uint32_t A1, uint32_t B1, uint32_t C1, uint32_t D1, uint32_t A2, uint32_t B2,
                    uint32_t C2, uint32_t D2);
