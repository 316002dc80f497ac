#include "wizard/untDigitsEdit.h"

#include <QLineEdit>

TDigitsValidator::TDigitsValidator(int MaxDigits, QObject* Parent)
    : QValidator(Parent), FMaxDigits(MaxDigits) {}

QValidator::State TDigitsValidator::validate(QString& Input, int& Pos) const {
  QString digits;
  int pos = Pos;
  for (int i = 0; i < Input.size(); ++i) {
    const QChar c = Input[i];
    if (c >= u'0' && c <= u'9') {
      digits.append(c);
    } else if (i < Pos) {
      --pos;
    }
  }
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
  return validator;
}
