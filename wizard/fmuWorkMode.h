#pragma once
// The tax systems, work modes, agent signs, vending-machine number and the
// reasons of a re-registration; the device's support of the modes chosen is
// asked before the registration.

#include <cstdint>

#include "wizard/untWizardPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmWorkMode : public TWizardPage {
 public:
  explicit TfmWorkMode(QWidget* Parent = nullptr);

  void FormShow() override;
  void Next() override;

  // The boxes' bit sets (a box per bit; tax bit 3 has none).
  uint8_t TaxBits() const;
  uint8_t WorkModeBits() const;
  uint8_t WorkModeExBits() const;
  uint8_t AgentBits() const;

  QGroupBox* gbTax = nullptr;
  QCheckBox* chkTax0 = nullptr;
  QCheckBox* chkTax1 = nullptr;
  QCheckBox* chkTax2 = nullptr;
  QCheckBox* chkTax4 = nullptr;
  QCheckBox* chkTax5 = nullptr;
  QGroupBox* gbWorkMode = nullptr;
  QCheckBox* chkWorkMode[8] = {};
  QGroupBox* gbWorkModeEx = nullptr;
  QCheckBox* chkWorkModeEx[8] = {};
  QLabel* lblAutomatNumber = nullptr;
  QLineEdit* edtAutomatNumber = nullptr;
  QGroupBox* gbAgent = nullptr;
  QCheckBox* chkAgent[7] = {};
  QLabel* lblReasonCode = nullptr;
  QComboBox* cbReasonCode = nullptr;
  QLabel* lblReasonCodes = nullptr;
  QLineEdit* edtReasonCodes = nullptr;
  QPushButton* btnSelectReasonCodes = nullptr;

 private:
  // The vending-machine number is edited only in the automatic mode.
  void FollowAutomaticMode();
  void SetTaxBits(int Value);
  void SetWorkModeBits(int Value);
  // Bits 0 to 3, and 4 to 7 only for FFD 1.2 (those boxes keep their state
  // otherwise).
  void SetWorkModeExBits(int Value, bool FFD12);
  void SetAgentBits(int Value);
  void SelectReasonCodesClick();
};
