#pragma once
// The answer time-out of every device command, whether the list applies to
// all models or to unknown ones only, and the inter-byte time-out switch.
// The page edits a copy of the driver's list; OK writes the copy back and
// the driver saves its time-outs file at once.

#include <memory>

#include "foundation/PrinterCommand.h"
#include "settings/ui/ParamPage.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

class TfmTimeouts : public TParamPage {
 public:
  explicit TfmTimeouts(QWidget* Parent = nullptr);
  ~TfmTimeouts() override;

  void UpdatePage() override;
  void UpdateObject() override;

  // The driver's list into the copy; a failing entry raises the driver's
  // error, the copy holding the entries read before it.
  void DriverToCommands();
  // The copy into the driver, entry by entry by position.
  void CommandsToDriver();
  // Rebuilds the lines, keeping the selected line (or the first).
  void CommandsToListView();
  void ListViewChange();
  void btnSetTimeoutClick();
  void btnSetAllClick();
  void btnSetDefaultsClick();

  const TPrinterCommands& Commands() const { return *FCommands; }

  QTreeWidget* ListView;
  QLineEdit* edtTimeout;
  QPushButton* btnSetTimeout;
  QPushButton* btnSetAll;
  QPushButton* btnSetDefaults;
  QRadioButton* rbUseForUnknown;
  QRadioButton* rbUseForAll;
  QCheckBox* chkAdjustRITimeout;

 private:
  // The index of the selected line; -1 when none.
  int SelectedIndex() const;

  std::unique_ptr<TPrinterCommands> FCommands;
};
