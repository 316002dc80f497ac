#include "wizard/untDigitsEdit.h"

#include <QLineEdit>

#include "platform/ui/EditFilter.h"

TDigitsValidator::TDigitsValidator(int MaxDigits, QObject* Parent)
    : QValidator(Parent), FMaxDigits(MaxDigits) {}

namespace {

bool IsDigitChar(QChar C) {
  return C >= u'0' && C <= u'9';
}

}  // namespace

QValidator::State TDigitsValidator::validate(QString& Input, int& Pos) const {
  int pos = Pos;
  const QString digits = velkor::ui::KeptCharacters(Input, pos, IsDigitChar);
  if (FMaxDigits > 0 && digits.size() > FMaxDigits) return Invalid;
  Input = digits;
  Pos = pos;
  return Acceptable;
}

TDigitsValidator* SetDigitsOnly(QLineEdit* Edit, int MaxDigits) {
  auto* validator = new TDigitsValidator(MaxDigits, Edit);
  // A paste of blanks and digits is cut to its digits after the edit's own
  // limit: the digits count, not the characters.
  Edit->setMaxLength(32767);
  Edit->setValidator(validator);
  // A letter typed over a selection would take the selection with it.
  velkor::ui::RefuseTypedKeys(Edit, IsDigitChar);
  return validator;
}
