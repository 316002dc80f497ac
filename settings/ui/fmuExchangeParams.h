#pragma once
// The device's own exchange parameters of each of its interfaces: the speed
// and time-out of the serial-type ones, the TCP port of the network one; the
// link check and the switch between the two frame protocols. Everything goes
// through the driver's properties and members.

#include <QWidget>
#include <memory>

#include "automation/VelkorInterfaces.h"
#include "foundation/ui/BaseForm.h"
#include "platform/ui/FramePlace.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmExchangeParams : public TBaseForm {
 public:
  // Owner is the window that keeps the dialog; the driver is held for the
  // dialog's life.
  TfmExchangeParams(QWidget* Owner, IVelkor49* Driver);

  // The driver's values into the controls; the enabled states stay.
  void UpdatePage();

  QLabel* lbl1;
  QComboBox* cbPortNumber;
  QLabel* lblBaudRate;
  QComboBox* cbBaudRate;
  QLabel* lblTimeout;
  QLineEdit* edtTimeout;
  QLabel* lblTCPPort;
  QLineEdit* edtTCPPort;
  QPushButton* btnSelectPort;
  QPushButton* btnCheckConnection;
  QPushButton* btnReadExchangeParams;
  QPushButton* btnSetExchangeParams;
  QFrame* TntBevel1;
  QLabel* lblProtocolType;
  QComboBox* cbProtocolType;
  QPushButton* btnChangeProtocol;
  QLineEdit* edtResult;
  QPushButton* btnOk;

 protected:
  // Centred over its owner by its frame at each showing: the owner keeps it,
  // and a dialog placed by its client area stood a title bar higher the
  // first time than after.
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 private:
  // The controls into the driver; a time-out below 1000 writes nothing.
  void UpdateObject();
  void UpdateResult();
  // The device port number of the chosen interface.
  int32_t SelectedPort() const;

  void cbPortNumberChange();
  void btnSelectPortClick();
  void btnCheckConnectionClick();
  void btnReadExchangeParamsClick();
  void btnSetExchangeParamsClick();
  void btnChangeProtocolClick();

  IVelkor49& Driver() const { return *FDriver.Get(); }

  ComPtr<IVelkor49> FDriver;
  std::unique_ptr<velkor::ui::TFramePlacer> FPlacer;
};
