#pragma once
// The status check before a registration, a re-registration or the closing
// of the FN archive: the shift must be closed and every document sent to the
// OFD. While the page waits the driver's own exchange with the OFD runs;
// leaving the page stops it again. The base page and its three kinds, which
// differ in the page they lead to.

#include <cstdint>

#include <QString>

#include "wizard/untWizardPage.h"

class QLabel;
class QPushButton;

// The clocks' difference as the page shows it: "время совпадает" for 0,
// else the minutes with " мин." when there is one, a blank, the seconds and
// " сек." ("1 мин. 5 сек.", " 5 сек.").
QString TimeDifferenceText(int64_t Seconds);

class TfmCheckStatus : public TWizardPage {
 public:
  explicit TfmCheckStatus(QWidget* Parent = nullptr);

  void FormShow() override;
  void Prev() override;
  void Home() override;
  void CloseEvent() override;

  // The device's state, clock and OFD backlog read again.
  void UpdateState();

  QLabel* lblOFDStatus = nullptr;
  QLabel* lblTimeKKT = nullptr;
  QLabel* lblTimePC = nullptr;
  QLabel* lblTimeDiff = nullptr;
  QPushButton* btnUpdataState = nullptr;
  QPushButton* btnCloseSession = nullptr;
  QPushButton* btnSkip = nullptr;
  QPushButton* btnSyncDateTime = nullptr;

 protected:
  // The page is left: the exchange rests again and the driver is
  // disconnected.
  void Leave();

 private:
  void btnCloseSessionClick();
  void btnSyncDateTimeClick();
  void btnSkipClick();
};

class TFmCheckStatusBeforeRegistration : public TfmCheckStatus {
 public:
  explicit TFmCheckStatusBeforeRegistration(QWidget* Parent = nullptr);
  void Next() override;
};

class TFmCheckStatusBeforeReRegistration : public TfmCheckStatus {
 public:
  explicit TFmCheckStatusBeforeReRegistration(QWidget* Parent = nullptr);
  void Next() override;
};

class TFmCheckStatusBeforeCloseFN : public TfmCheckStatus {
 public:
  explicit TFmCheckStatusBeforeCloseFN(QWidget* Parent = nullptr);
  void Next() override;
};
