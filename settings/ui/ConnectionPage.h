#pragma once
// What the connection pages share: the driver of the page's list, the number
// edits and labels, and the serial line (the COM port, its speed and the
// byte time-out) of the local, sharing-server TCP and DCOM pages.

#include "settings/ui/ParamPage.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;

// The list's driver; raises while the page belongs to none.
IVelkor49& PageDriver(const TParamPage& Page);
// A label named Name with its caption in the process language.
QLabel* NamedLabel(QWidget* Parent, const char* Name, const char* Caption);
// An edit of at most 10 characters that takes only IsDigit's characters,
// showing Text at first.
QLineEdit* NumberEdit(QWidget* Parent, const char* Name, const char* Text);

class TSerialLinePage : public TParamPage {
 public:
  // The page's Tag is its connection type.
  TSerialLinePage(QWidget* Parent, const char* Name, int ConnectionType);

  void UpdatePage() override;
  void UpdateObject() override;

  QLabel* lblComNumber;
  QComboBox* cbComNumber;
  QLabel* lblBaudRate;
  QComboBox* cbBaudRate;
  QLabel* lblTimeout;
  QLineEdit* edtTimeout;

 protected:
  // A page puts its own rows first, then End lays the line's rows below
  // them. A row is a caption (a label or a radio button), its control and
  // an optional button beside it.
  void AddRow(QWidget* Caption, QWidget* Control, QWidget* Button = nullptr);
  void End();

 private:
  QGridLayout* FGrid;
  int FRow = 0;
};
