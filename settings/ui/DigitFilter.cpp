/*
 * Keeps only the ASCII digits in an edit, so a minus sign goes too.
 */
#include "settings/ui/DigitFilter.h"

#include <QChar>

#include "platform/ui/EditFilter.h"

void FilterDigitKeys(QLineEdit* Edit) {
  velkor::ui::KeepOnly(Edit, [](QChar C) { return C >= u'0' && C <= u'9'; });
}
