#include "platform/ui/EditFilter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>
#include <algorithm>

namespace velkor::ui {
namespace {

using TKeep = bool (*)(QChar);

class TTypedKeys : public QObject {
 public:
  TTypedKeys(QLineEdit* Edit, TKeep Keep, int MaxKept)
      : QObject(Edit), FEdit(Edit), FKeep(Keep), FMaxKept(MaxKept) {
    Edit->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(Event);
    // Shortcuts (ctrl+a, ctrl+c, ctrl+v, ctrl+z…) are the edit's own.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // Control characters are the keys of editing (Backspace, Tab, Enter).
    for (const QChar c : key->text()) {
      if (!c.isPrint()) continue;
      if (!FKeep(c)) return true;
      // At its length, as an edit's maximum length holds a key.
      int pos = 0;
      if (FMaxKept > 0 && !FEdit->hasSelectedText() &&
          KeptCharacters(FEdit->text(), pos, FKeep).size() >= FMaxKept)
        return true;
    }
    return false;
  }

 private:
  QLineEdit* FEdit;
  TKeep FKeep;
  int FMaxKept;
};

// Takes what Keep refuses out of a change of the user's, keeping the cursor
// where it was among the rest, and cuts what is kept to MaxKept characters
// (0: any number).
class TKeptText : public QValidator {
 public:
  TKeptText(QLineEdit* Edit, TKeep Keep, int MaxKept)
      : QValidator(Edit), FEdit(Edit), FKeep(Keep), FMaxKept(MaxKept) {}

  State validate(QString& Input, int& Pos) const override {
    // Set by the program (a stored value): no edit of the user's.
    if (!FEdit->isModified()) return Acceptable;
    int pos = Pos;
    const QString kept = KeptCharacters(Input, pos, FKeep);
    Input = FMaxKept > 0 ? kept.left(FMaxKept) : kept;
    Pos = std::min(pos, static_cast<int>(Input.size()));
    return Acceptable;
  }

 private:
  QLineEdit* FEdit;
  TKeep FKeep;
  int FMaxKept;
};

// QLineEdit's own bound on its text.
constexpr int kNoMaxLength = 32767;

}  // namespace

QString KeptCharacters(const QString& Input, int& Pos, bool (*Keep)(QChar C)) {
  QString kept;
  int pos = Pos;
  for (int i = 0; i < Input.size(); ++i) {
    if (Keep(Input[i])) {
      kept.append(Input[i]);
    } else if (i < Pos) {
      --pos;
    }
  }
  Pos = pos;
  return kept;
}

void RefuseTypedKeys(QLineEdit* Edit, bool (*Keep)(QChar C)) {
  new TTypedKeys(Edit, Keep, 0);
}

void KeepOnly(QLineEdit* Edit, bool (*Keep)(QChar C)) {
  const int maxKept = Edit->maxLength() < kNoMaxLength ? Edit->maxLength() : 0;
  Edit->setMaxLength(kNoMaxLength);
  new TTypedKeys(Edit, Keep, maxKept);
  Edit->setValidator(new TKeptText(Edit, Keep, maxKept));
}

}  // namespace velkor::ui
