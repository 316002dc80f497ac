#pragma once
// The page "Фискализация ФН": the registration and re-registration of the
// device with its FN (INN, registration number, tax systems, work modes,
// extended modes and reason codes written to the driver and the FN table),
// and the registrations read back: their results, the registration
// document as text, one of its tags and the device serial number in it.

#include <QComboBox>
#include <cstdint>
#include <string>
#include <vector>

#include "testapp/untPageControls.h"
#include "testapp/untPages.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TMemoReport;

// A drop-down list whose list opens as wide as its widest item.
class TWideComboBox : public QComboBox {
 public:
  explicit TWideComboBox(QWidget* Parent = nullptr) : QComboBox(Parent) {}
  void showPopup() override;
};

class TfmFNFiscalization : public TPage {
 public:
  explicit TfmFNFiscalization(QWidget* Parent = nullptr);

  void UpdatePage() override;

  TWheelScrollBox* scrlbx1;
  TWideComboBox* cbReportTypeInt;
  QLineEdit* edtINN;
  QComboBox* cbINNType;  // its type: the INN's length
  QLineEdit* edtKKTRegistrationNumber;
  QLineEdit* edtTaxType;
  QLineEdit* edtWorkMode;
  QLineEdit* edtWorkModeEx;
  QLineEdit* edtAutomatNumber;
  TWideComboBox* cbReasonCode;
  QLineEdit* edtReasonCodeEx;
  QPushButton* btn1;
  QLineEdit* edtRegistrationNumber;
  QLineEdit* edtTagNumber;
  QLabel* lblOSUNote;
  // The boxes by bit: tax systems 0, 1, 2, 4 and 5 (bit 3 has none), work
  // modes and extended work modes 0 to 7.
  std::vector<QCheckBox*> TaxBoxes;
  std::vector<QCheckBox*> WorkModeBoxes;
  std::vector<QCheckBox*> WorkModeExBoxes;
  QPushButton* btnFNBeginFiscalization;
  QPushButton* btnFNFiscalization;
  QPushButton* btnFNBuildReregistrationReport;
  QPushButton* btnFNGetFiscalizationResult;
  QPushButton* btnFNGetFiscalizationResultByNumber;
  QPushButton* btnReadRegistrationDoc;
  QPushButton* btnReadRegistrationTag;
  QPushButton* btnReadFNSerial;
  QPlainTextEdit* Memo;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void TaxSystemClick();
  void WorkModeClick();
  void UpdateControls();
  bool ConfirmOSUModes();
  void CheckINN() const;
  void Register(bool Reregistration);
  void ShowResult(TMemoReport& R, const std::string& INNOFD, int WorkModeEx, bool TrimINN);
  void btnFNBeginFiscalizationClick();
  void btnFNGetFiscalizationResultClick();
  void btnFNGetFiscalizationResultByNumberClick();
  void btnReadRegistrationDocClick();
  void btnReadRegistrationTagClick();
  void btnReadFNSerialClick();
  void btn1Click();

  // The INN's length of the chosen INN type.
  int FINNLength = 12;
};
