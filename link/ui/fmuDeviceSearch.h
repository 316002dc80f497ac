#pragma once
// The serial device search dialog: every listed port searched at once, each
// on its own thread with its own driver object, the list polled every 50 ms.
// The device the user takes gives the driver its port, baud rate and the
// model's system-administrator password; the values are written back when
// the dialog closes, the old ones when nothing was taken.

#include <cstdint>
#include <memory>

#include "foundation/ui/BaseForm.h"
#include "link/DeviceSearch.h"
#include "platform/com/Dispatch.h"

class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

class TfmDeviceSearch : public TBaseForm {
 public:
  // Lists the ports at once; mapped ports only, no technological reset.
  explicit TfmDeviceSearch(QWidget* Parent = nullptr);
  ~TfmDeviceSearch() override;

  // The driver whose settings are read and written.
  void SetDriver(IDispatch* Value) { FDriver = Value; }
  int32_t GetConnectionType() const { return FConnectionType; }
  void SetConnectionType(int32_t Value) { FConnectionType = Value; }

  // Line 0 "Все", then a line per port, each port searched under the
  // connection type.
  void CreateListItems();
  void UpdatePage();
  void UpdateObject();

  void btnStartClick();
  void btnStopClick();
  void btnOKClick();
  void btnCloseClick();
  void btnSearchSettingsClick();
  void TimerTimer();

  QTreeWidget* ListView;
  QPushButton* btnStart;
  QPushButton* btnStop;
  QPushButton* btnClose;
  QPushButton* btnSearchSettings;
  QPushButton* btnOK;
  QTimer* Timer;

  // Every way of closing tells every port's search to stop.
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void SelectPorts();
  void SelectAll(bool Value);
  void ListViewItemChanged(QTreeWidgetItem* Item, int Column);
  void ListViewDblClick();
  void UpdateStatus();
  void UpdateListItems();
  // The selected line's device into the values written back, then closes;
  // nothing without a line whose port found a device.
  void SelectDevice();
  void Stop();

  ComPtr<IDispatch> FDriver;
  std::unique_ptr<TDeviceSearch> FSearch;
  int32_t FConnectionType = 0;
  int32_t FBaudRate = 0;
  int32_t FPortNumber = 0;
  int32_t FDefSysPassword = 0;
  int32_t FSaveTimeout = 0;
  bool FDeviceFound = false;
  bool FUpdate = false;
};

// Shows the dialog modally over the window ParentWnd (a winId of this
// process; 0 or unknown: no owner, centred), then writes the port, baud rate
// and system-administrator password back into Driver, whatever the result.
void ShowFindDlg(uintptr_t ParentWnd, IDispatch* Driver, int32_t ConnectionType);
