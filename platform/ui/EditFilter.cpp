#include "platform/ui/EditFilter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

namespace velkor::ui {
namespace {

using TKeep = bool (*)(QChar);

class TTypedKeys : public QObject {
 public:
  TTypedKeys(QLineEdit* Edit, TKeep Keep) : QObject(Edit), FKeep(Keep) {
    Edit->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(Event);
    // Shortcuts (ctrl+a, ctrl+c, ctrl+v, ctrl+z…) are the edit's own.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // Control characters are the keys of editing (Backspace, Tab, Enter).
    for (const QChar c : key->text())
      if (c.isPrint() && !FKeep(c)) return true;
    return false;
  }

 private:
  TKeep FKeep;
};

// Takes what Keep refuses out of a change of the user's, keeping the cursor
// where it was among the rest.
class TKeptText : public QValidator {
 public:
  TKeptText(QLineEdit* Edit, TKeep Keep) : QValidator(Edit), FEdit(Edit), FKeep(Keep) {}

  State validate(QString& Input, int& Pos) const override {
    // Set by the program (a stored value): no edit of the user's.
    if (!FEdit->isModified()) return Acceptable;
    QString kept;
    int pos = Pos;
    for (int i = 0; i < Input.size(); ++i) {
      if (FKeep(Input[i])) {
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
  TKeep FKeep;
};

}  // namespace

void KeepOnly(QLineEdit* Edit, bool (*Keep)(QChar C)) {
  new TTypedKeys(Edit, Keep);
  Edit->setValidator(new TKeptText(Edit, Keep));
}

}  // namespace velkor::ui
