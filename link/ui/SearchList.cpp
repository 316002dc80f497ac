#include "link/ui/SearchList.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeWidget>

QTreeWidget* NewSearchList(QWidget* Parent, const QStringList& Captions,
                           std::initializer_list<int> Widths) {
  auto* list = new QTreeWidget(Parent);
  list->setObjectName("ListView");
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSortingEnabled(false);
  list->setHeaderLabels(Captions);
  list->header()->setSectionsClickable(false);
  list->header()->setSectionsMovable(false);
  list->header()->setStretchLastSection(true);
  int column = 0;
  for (int width : Widths) list->header()->resizeSection(column++, width);
  QPalette palette = list->palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  list->setPalette(palette);
  return list;
}

bool IsEnterKey(const QEvent* Event) {
  if (Event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(Event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}
