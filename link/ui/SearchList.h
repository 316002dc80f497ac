#pragma once
// What the search dialogs' device lists share: a read-only report of whole
// rows, one selected at a time, and Enter in it taking the selected device.

#include <QStringList>
#include <initializer_list>

class QEvent;
class QTreeWidget;
class QWidget;

// The list named "ListView" with its column captions and the widths of all
// but the last, which takes the rest. The selected row stays marked while the
// buttons have the focus.
QTreeWidget* NewSearchList(QWidget* Parent, const QStringList& Captions,
                           std::initializer_list<int> Widths);
// A key press of Enter or Return.
bool IsEnterKey(const QEvent* Event);
