#include "platform/ui/Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QString>
#include <cmath>

namespace velkor::ui {
namespace {

// What the reports hold: labels in both alphabets, numbers, separators and
// the flags "[да]" / "[нет]".
const char16_t kSample[] = u"iIlW mM0123456789.,:;-_[]()%/ЖШЩЫжшщыюиЮИ";

}  // namespace

bool OneAdvance(const QFont& Font) {
  const QFontMetricsF metrics(Font);
  const qreal wide = metrics.horizontalAdvance(QChar(u'W'));
  if (wide <= 0) return false;
  for (const char16_t* c = kSample; *c != 0; ++c)
    if (std::abs(metrics.horizontalAdvance(QChar(*c)) - wide) > 0.01) return false;
  return true;
}

QFont OneAdvanceFont(const QStringList& Families) {
  const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (const QString& family : Families) {
    QFont f = system;
    f.setFamilies({family});
    f.setStyleHint(QFont::TypeWriter);
    // A family that is not installed is replaced by another when rendered:
    // only the one asked for counts.
    if (QFontInfo(f).family().compare(family, Qt::CaseInsensitive) != 0) continue;
    if (OneAdvance(f)) return f;
  }
  return system;
}

QFont ReportFont() {
  // Kept for the life of the process: fonts are not installed meanwhile.
  static const QFont* font = [] {
    QStringList families = {
        QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family()};
    for (const QString& family : QFontDatabase::families())
      if (QFontDatabase::isFixedPitch(family) && !families.contains(family)) families << family;
    return new QFont(OneAdvanceFont(families));
  }();
  return *font;
}

}  // namespace velkor::ui
