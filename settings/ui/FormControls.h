#pragma once
// Controls of the fixed-layout dialogs, made named and placed in one call,
// and the speed list the connection pages and dialogs share.

#include <QRect>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The label's caption is a resource text; Buddy takes its mnemonic.
QLabel* PlacedLabel(QWidget* Parent, const char* Name, const char* Caption, const QRect& Geometry,
                    QWidget* Buddy = nullptr);
QComboBox* PlacedList(QWidget* Parent, const char* Name, const QRect& Geometry);
QLineEdit* PlacedEdit(QWidget* Parent, const char* Name, const QRect& Geometry);
// Never the dialog's default (FormButton).
QPushButton* PlacedButton(QWidget* Parent, const char* Name, const char* Caption,
                          const QRect& Geometry);

// "2400" … "921600": the item index is the driver's speed code 0 to 9.
QStringList BaudRateItems();
