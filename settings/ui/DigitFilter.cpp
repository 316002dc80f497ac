#include "settings/ui/DigitFilter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

#include "foundation/StringUtils.h"

namespace {

// A character of a text that IsDigit takes: Backspace and the character 12
// are keys, no characters of a text.
bool Kept(QChar C) {
  const char16_t c = C.unicode();
  return c >= u' ' && c < 0x7F && IsDigit(static_cast<char>(c));
}

// A printable character the edit would type; control characters are the
// keys of shortcuts and editing.
bool Typed(QChar C) {
  return C.isPrint();
}

class TDigitKeys : public QObject {
 public:
  explicit TDigitKeys(QLineEdit* Edit) : QObject(Edit) { Edit->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(Event);
      // Shortcuts (ctrl+a, ctrl+c, ctrl+v, ctrl+z…) are the edit's own.
      if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
      // A character the edit would type, and IsDigit refuses, goes nowhere;
      // the selection it would replace stays.
      for (const QChar c : key->text())
        if (Typed(c) && !Kept(c)) return true;
    }
    return false;
  }
};

// Takes what is no digit out of a text pasted or dropped, keeping the cursor
// where it was among the rest. A text the program shows (a stored value, set
// without an edit of the user's) is shown as it is.
class TDigitsOnly : public QValidator {
 public:
  explicit TDigitsOnly(QLineEdit* Edit) : QValidator(Edit), FEdit(Edit) {}

  State validate(QString& Input, int& Pos) const override {
    if (!FEdit->isModified()) return Acceptable;
    QString kept;
    int pos = Pos;
    for (int i = 0; i < Input.size(); ++i) {
      if (Kept(Input[i])) {
        kept.append(Input[i]);
      } else if (i < Pos) {
        --pos;
      }
    }
    Input = kept;
    Pos = pos;
    return Acceptable;
  }

 private:
  QLineEdit* FEdit;
};

}  // namespace

void FilterDigitKeys(QLineEdit* Edit) {
  new TDigitKeys(Edit);
  Edit->setValidator(new TDigitsOnly(Edit));
}
