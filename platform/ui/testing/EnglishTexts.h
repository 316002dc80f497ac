#pragma once
// What a form shown in English still gets wrong: a title, label, button,
// group, header or list item text left in Cyrillic, or one its control is
// too narrow to show whole.

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

namespace velkor::ui::testing {

inline bool HasCyrillic(const QString& Text) {
  for (const QChar c : Text)
    if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) return true;
  return false;
}

// A text a form shows that is not the program's own but the device's (its
// tables, its documents, its answers) stays as the device gives it, perhaps
// in another case; the caller names each such text with the reason.
struct TDeviceText {
  QString Text;
  const char* Reason;
};

// The faults of Form and of every widget in it, one line each
// ("fmX/lblY: "text" is Cyrillic"). Every text counts for the language,
// hidden ones too (a page not shown yet), list and drop-down items too; only
// the widgets shown with the form are measured, at the size they have, and
// only when Measure is set. The texts of DeviceTexts are left as they are.
inline QStringList EnglishTextFaults(QWidget& Form, bool Measure = true,
                                     const QList<TDeviceText>& DeviceTexts = {}) {
  QStringList faults;
  auto fault = [&](const QWidget* W, const QString& Text, const QString& What) {
    for (const TDeviceText& d : DeviceTexts)
      if (d.Text.compare(Text, Qt::CaseInsensitive) == 0) return;
    faults << QString("%1/%2: \"%3\" %4").arg(Form.objectName(), W->objectName(), Text, What);
  };
  // Every item of a list, tree or table, its children too.
  auto items = [&](const QWidget* W, const QAbstractItemModel& Model) {
    auto walk = [&](auto& Self, const QModelIndex& Parent) -> void {
      for (int r = 0; r < Model.rowCount(Parent); ++r)
        for (int c = 0; c < Model.columnCount(Parent); ++c) {
          const QModelIndex i = Model.index(r, c, Parent);
          const QString text = i.data(Qt::DisplayRole).toString();
          if (HasCyrillic(text)) fault(W, text, "is Cyrillic");
          if (c == 0 && Model.hasChildren(i)) Self(Self, i);
        }
    };
    walk(walk, QModelIndex());
  };
  // Room < 0: not measured.
  auto check = [&](const QWidget* W, QString Text, int Room) {
    if (Text.isEmpty()) return;
    if (HasCyrillic(Text)) return fault(W, Text, "is Cyrillic");
    if (!Measure || Room < 0 || !W->isVisibleTo(&Form) || W->width() <= 0) return;
    Text.remove(QRegularExpression("&(?!&)"));
    for (const QString& line : Text.split('\n')) {
      const int need = W->fontMetrics().horizontalAdvance(line);
      if (need > Room)
        return fault(W, Text, QString("is clipped (%1 px for %2)").arg(Room).arg(need).toUtf8());
    }
  };
  if (HasCyrillic(Form.windowTitle())) fault(&Form, Form.windowTitle(), "is Cyrillic");
  for (QWidget* w : Form.findChildren<QWidget*>()) {
    const QStyle* style = w->style();
    if (w->isWindow() && w != &Form && HasCyrillic(w->windowTitle()))
      fault(w, w->windowTitle(), "is Cyrillic");
    if (auto* l = qobject_cast<QLabel*>(w)) {
      const bool measured =
          !l->wordWrap() && l->textFormat() != Qt::RichText && !Qt::mightBeRichText(l->text());
      check(l, l->text(), measured ? l->contentsRect().width() - 2 * l->margin() : -1);
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
      check(c, c->text(),
            c->width() - style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c) -
                style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, c));
    } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
      check(r, r->text(),
            r->width() - style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, r) -
                style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, r));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      // As the style sizes a button: its margin and a frame each side.
      int room = b->width() - style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) -
                 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
      if (!b->icon().isNull()) room -= b->iconSize().width() + 4;
      const auto* tool = qobject_cast<QToolButton*>(b);
      // A tool button that shows its icon alone keeps its text as a hint.
      if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !b->icon().isNull())
        room = -1;
      check(b, b->text(), room);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      check(g, g->title(), g->width() - 16);
    } else if (auto* t = qobject_cast<QTabWidget*>(w)) {
      for (int i = 0; i < t->count(); ++i) check(t, t->tabText(i), -1);
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < cb->count(); ++i) check(cb, cb->itemText(i), -1);
    } else if (auto* h = qobject_cast<QHeaderView*>(w)) {
      const QAbstractItemModel* model = h->model();
      if (model == nullptr) continue;
      const int margin = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
      const int count =
          h->orientation() == Qt::Horizontal ? model->columnCount() : model->rowCount();
      for (int i = 0; i < count; ++i) {
        const QString text = model->headerData(i, h->orientation()).toString();
        const bool shown =
            h->isVisibleTo(&Form) && !h->isSectionHidden(i) && h->orientation() == Qt::Horizontal;
        check(h, text, shown ? h->sectionSize(i) - margin : -1);
      }
    } else if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
      // A drop-down's own list is the drop-down's items, walked above.
      if (v->model() != nullptr && qobject_cast<QComboBox*>(v->parentWidget()) == nullptr &&
          !v->inherits("QComboBoxPrivateContainer") &&
          (v->parentWidget() == nullptr ||
           !v->parentWidget()->inherits("QComboBoxPrivateContainer")))
        items(v, *v->model());
    }
  }
  return faults;
}

}  // namespace velkor::ui::testing
