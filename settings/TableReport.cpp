/*
 * Gathers report items and lays them out as a text table in two passes: the first finds the column
 * widths, the second pads the cells to them. Text stays in UTF-8 until the whole table is built,
 * and SaveToData converts it once at the end. SaveToFile writes those same bytes.
 */
#include "settings/TableReport.h"

#include <algorithm>

#include "foundation/LangUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/text/Utf8.h"
#include "settings/PrinterTableFormat.h"

namespace {

// The length in characters (UTF-16 units) of a text.
size_t TextLength(const std::string& S) {
  // Bytes would not do for aligning: "Ряд " is 7 bytes in UTF-8 but 4 characters. NextCodePoint
  // moves pos forward, which ends the loop.
  size_t units = 0, pos = 0;
  while (pos < S.size()) units += velkor::NextCodePoint(S, pos) > 0xFFFF ? 2 : 1;
  return units;
}

std::string PadRight(const std::string& S, size_t Width) {
  // The test comes before the subtraction because the lengths are unsigned; a longer text is
  // returned whole, not cut.
  const size_t len = TextLength(S);
  return len >= Width ? S : S + std::string(Width - len, ' ');
}

}  // namespace

// The owner is left alone: the item still belongs to the report that created it.
void TTableReportItem::Assign(const TTableReportItem& Source) {
  TableNumber = Source.TableNumber;
  RowNumber = Source.RowNumber;
  FieldNumber = Source.FieldNumber;
  CurrentValue = Source.CurrentValue;
  NewValue = Source.NewValue;
  ErrorText = Source.ErrorText;
}

TTableReportItem& TTableReport::Add() {
  // Each item has its own allocation, so a reference from Add stays good while the vector grows,
  // until Clear.
  FItems.push_back(std::make_unique<TTableReportItem>(this));
  return *FItems.back();
}

std::string TTableReport::SaveToData() const {
  const std::string titles[6] = {GetRes("Таблица "),        GetRes("Ряд "),
                                 GetRes("Поле "),           GetRes("Текущее значение "),
                                 GetRes("Новое значение "), GetRes("Ошибка ")};
  size_t widths[6];
  for (int i = 0; i < 6; ++i) widths[i] = TextLength(titles[i]);
  for (const auto& item : FItems) {
    widths[3] = std::max(widths[3], TextLength(item->CurrentValue));
    widths[4] = std::max(widths[4], TextLength(item->NewValue));
    widths[5] = std::max(widths[5], TextLength(item->ErrorText));
  }
  auto line = [&](const std::string(&cells)[6]) {
    std::string s = "|";
    for (int i = 0; i < 6; ++i) s += PadRight(cells[i], widths[i]) + "|";
    return s;
  };
  const std::string title = line(titles);
  // Measured in characters, as size() would count each Cyrillic letter of the titles twice and
  // make the rule too long.
  const std::string rule(TextLength(title), '-');
  std::string text = rule + "\r\n" + title + "\r\n" + rule + "\r\n";
  for (const auto& item : FItems) {
    const std::string cells[6] = {std::to_string(item->TableNumber),
                                  std::to_string(item->RowNumber),
                                  std::to_string(item->FieldNumber),
                                  item->CurrentValue,
                                  item->NewValue,
                                  item->ErrorText};
    text += line(cells) + "\r\n";
  }
  text += rule + "\r\n";
  return UnicodeToAnsi(text, CP_ACP);
}

void TTableReport::SaveToFile(const std::string& FileName) const {
  WritePrivateFile(FileName, SaveToData());
}
