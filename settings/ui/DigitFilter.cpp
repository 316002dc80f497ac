#include "settings/ui/DigitFilter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "foundation/StringUtils.h"

namespace {

class TDigitKeys : public QObject {
 public:
  explicit TDigitKeys(QLineEdit* Edit) : QObject(Edit) { Edit->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(Event);
      // The dialog's own keys reach the dialog before any edit sees them,
      // and Delete types no character, whatever text the platform gives it.
      switch (key->key()) {
        case Qt::Key_Delete:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
          return QObject::eventFilter(Watched, Event);
        default:
          break;
      }
      // A character the edit would type, and IsDigit refuses, goes nowhere.
      for (const QChar c : key->text())
        if (c.unicode() > 0x7F || !IsDigit(static_cast<char>(c.unicode()))) return true;
    }
    return QObject::eventFilter(Watched, Event);
  }
};

}  // namespace

void FilterDigitKeys(QLineEdit* Edit) {
  new TDigitKeys(Edit);
}
