#pragma once
// The font of the texts that align columns by counting characters (reports,
// dumps): a family whose glyphs all share one advance. Whether Qt or
// fontconfig call a family fixed-pitch is not enough: some monospace families
// carry a few double-width glyphs and lose the flag, others claim it wrongly.

#include <QFont>
#include <QStringList>

namespace velkor::ui {

// Every glyph of the sample (Latin, digits, Cyrillic, the report's
// punctuation) has the advance of "W" in Font as the machine renders it.
bool OneAdvance(const QFont& Font);
// The first of Families that has OneAdvance, at the system fixed font's
// size; the system fixed font itself when none has it.
QFont OneAdvanceFont(const QStringList& Families);
// OneAdvanceFont over the system fixed font's family, then every installed
// family flagged fixed-pitch; chosen once a process.
QFont ReportFont();

}  // namespace velkor::ui
