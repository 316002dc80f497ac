/*
 * Builds the report list that a search dialog shows and recognises the key press that takes its
 * selected row, for use in an event filter.
 */
#include "link/ui/SearchList.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeWidget>

#include "platform/ui/Forms.h"

QTreeWidget* NewSearchList(QWidget* Parent, const QStringList& Captions,
                           std::initializer_list<int> Widths) {
  auto* list = new QTreeWidget(Parent);
  list->setObjectName("ListView");
  velkor::ui::MakeReportList(list, Captions);
  int column = 0;
  // Widths apply from column 0 on: {80, 80} sizes columns 0 and 1 and leaves column 2 untouched.
  for (int width : Widths) list->header()->resizeSection(column++, width);
  return list;
}

bool IsEnterKey(const QEvent* Event) {
  if (Event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(Event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}
