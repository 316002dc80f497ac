#pragma once
// The dialog that lists the driver's logical devices and adds, renames and
// deletes them. It works only through the logical-device members of the
// driver: every change is in the driver's list at once, and the list reaches
// the registry when the driver next saves its settings.

#include <QString>

#include "automation/VelkorInterfaces.h"
#include "foundation/ui/BaseForm.h"
#include "platform/com/Unknown.h"
#include "settings/LogicDeviceName.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TfmLogicDevice : public TBaseForm {
 public:
  explicit TfmLogicDevice(QWidget* Parent = nullptr);
  ~TfmLogicDevice() override;

  void SetDriver(IVelkor49* Driver) { FDriver = Driver; }
  // Fills the list from the driver and selects the driver's current device.
  void UpdatePage();

  QLabel* Label1;
  QListWidget* lbDevice;
  QLabel* Label2;
  QLineEdit* edtDeviceName;
  QPushButton* btnAdd;
  QPushButton* btnDelete;
  QPushButton* btnClose;
  // The list's pop-up menu, Insert and Delete while the list has the focus.
  QAction* mitIns;
  QAction* mitDel;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  IVelkor49& Driver() const;
  void DoUpdatePage();
  void lbDeviceClick();
  void btnAddClick();
  void btnDeleteClick();
  void edtDeviceNameEnter();
  void edtDeviceNameExit();

  ComPtr<IVelkor49> FDriver;
  // The list is being refilled: its selection changes are no user's.
  bool FUpdating = false;
};

// Shows the dialog over Driver's logical devices, without an owner.
void ShowDevicesDlg(IVelkor49* Driver);

// The line of a device in the dialog and in the property page.
inline QString GetDeviceName(const QString& Name, int Number) {
  return QString::fromStdString(GetDeviceName(Name.toStdString(), Number));
}
