#include "settings/ui/DigitFilter.h"

#include <QChar>

#include "foundation/StringUtils.h"
#include "platform/ui/EditFilter.h"

void FilterDigitKeys(QLineEdit* Edit) {
  // What IsDigit takes of a text: Backspace and the character 12 are keys,
  // no characters of a text.
  velkor::ui::KeepOnly(Edit, [](QChar C) {
    const char16_t c = C.unicode();
    return c >= u' ' && c < 0x7F && IsDigit(static_cast<char>(c));
  });
}
