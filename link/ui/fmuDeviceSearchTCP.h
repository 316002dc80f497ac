#pragma once
// The network search dialog: lists the devices that announce themselves over
// UDP, one row per serial number, and writes the one the user takes into the
// driver's connection properties. Nothing reaches the driver without a choice.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ui/BaseForm.h"
#include "link/TCPDeviceSearch.h"
#include "link/TCPSearchRec.h"
#include "platform/com/Dispatch.h"

class QPushButton;
class QTreeWidget;

class TfmDeviceSearchTCP : public TBaseForm {
 public:
  // Starts listening on APort and the group at once; a port that cannot be
  // bound raises NetError.
  explicit TfmDeviceSearchTCP(QWidget* Parent = nullptr, int APort = kTCPSearchPort,
                              const std::string& AGroup = kTCPSearchGroup);
  ~TfmDeviceSearchTCP() override;

  // The driver the chosen device is written into.
  void SetDriver(IDispatch* Value) { FDriver = Value; }

  void ListViewChange();
  void ListViewDblClick();
  void btnOKClick();
  void btnCancelClick();

  QTreeWidget* ListView;
  QPushButton* btnCancel;
  QPushButton* btnOK;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void SearchFound(const TTCPSearchRec& Rec);
  void AddRow(const TTCPSearchRec& Rec);
  // The selected row's device into the driver, then closes; nothing without
  // a selected row.
  void Choose();

  ComPtr<IDispatch> FDriver;
  std::unique_ptr<TTCPDeviceSearch> FSearch;
  // The rows' devices, in the order of the rows.
  std::vector<TTCPSearchRec> FItems;
};

// Shows the dialog modally over the window ParentWindow (a winId of this
// process; 0 or unknown: no owner, centred), the chosen device written into
// Driver, and frees it. APort and AGroup are where it listens.
void ShowFindDlgTCP(uintptr_t ParentWindow, IDispatch* Driver, int APort = kTCPSearchPort,
                    const std::string& AGroup = kTCPSearchGroup);
