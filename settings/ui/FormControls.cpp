/*
 * Makes the controls of dialogs that use fixed rectangles instead of layouts. Each helper creates
 * a child of Parent, names it, places it and returns it; Parent owns the control and deletes it.
 * Captions pass through ResText, so callers give the resource text and not a translated one.
 */
#include "settings/ui/FormControls.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/ui/BaseForm.h"

QLabel* PlacedLabel(QWidget* Parent, const char* Name, const char* Caption, const QRect& Geometry,
                    QWidget* Buddy) {
  auto* label = new QLabel(ResText(Caption), Parent);
  label->setObjectName(Name);
  if (Buddy != nullptr) label->setBuddy(Buddy);
  label->setGeometry(Geometry);
  return label;
}

QComboBox* PlacedList(QWidget* Parent, const char* Name, const QRect& Geometry) {
  auto* list = new QComboBox(Parent);
  list->setObjectName(Name);
  list->setGeometry(Geometry);
  return list;
}

QLineEdit* PlacedEdit(QWidget* Parent, const char* Name, const QRect& Geometry) {
  auto* edit = new QLineEdit(Parent);
  edit->setObjectName(Name);
  edit->setGeometry(Geometry);
  return edit;
}

QPushButton* PlacedButton(QWidget* Parent, const char* Name, const char* Caption,
                          const QRect& Geometry) {
  QPushButton* button = FormButton(Parent, Name, Caption);
  button->setGeometry(Geometry);
  return button;
}

// The order matters because pages store the index: 115200 is index 6, and a speed inserted before
// it would shift its code.
QStringList BaudRateItems() {
  return {"2400",  "4800",   "9600",   "19200",  "38400",
          "57600", "115200", "230400", "460800", "921600"};
}
