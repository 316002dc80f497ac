#pragma once
// The page "Агент": the agent sign, the agent's data and the supplier's data
// sent as tags of the whole document or bound to the last item of the
// receipt. The item operations are public: the FN receipt page runs them on
// the item it has just added, whatever mode this page shows.

#include <string>
#include <vector>

#include "testapp/untPages.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class TRadioGroup;
class TWheelScrollBox;

// The telephone numbers of a starred field: items separated by commas, and
// by blanks unless enclosed in double quotes ("" inside quotes is one
// quote), each trimmed; empty ones are dropped, as an empty tag would be
// sent for them.
std::vector<std::string> SplitPhoneList(const std::string& Text);

class TfmFNAgent : public TPage {
 public:
  explicit TfmFNAgent(QWidget* Parent = nullptr);

  // The ticked sign boxes as the bits of the agent sign.
  int AgentSign() const;
  // "Передавать теги в составе позиции" is chosen.
  bool PositionMode() const;
  // The item mode's controls enabled only in the item mode.
  void UpdateModeControls();

  // Bound to the last item. The agent data go only when one of their boxes
  // is ticked, the supplier's INN only when its box is; the supplier data's
  // composite goes even with neither of its boxes ticked.
  void SendAgentSignPosition();
  void SendAgentDataPosition();
  void SendSupplierINN();
  void SendSupplierDataPosition();
  // Tags of the whole document; the supplier's name never goes there.
  void SendAgentSignDocument();
  void SendAgentDataDocument();
  void SendSupplierDataDocument();

  TWheelScrollBox* scrlbx;
  QGroupBox* gbAgentSign;
  QCheckBox* chbBankPaymentAgent;
  QCheckBox* chbBankPaymentSubagent;
  QCheckBox* chbPaymentAgent;
  QCheckBox* chbPaymentSubagent;
  QCheckBox* chbAttorney;
  QCheckBox* chbCommissionAgent;
  QCheckBox* chbAgent;
  QGroupBox* gbAgentData;
  QLineEdit* edtTransferOperatorPhone;  // 1075
  QCheckBox* chbTransferOperatorPhone;
  QLineEdit* edtAgentOperation;  // 1044
  QCheckBox* chbAgentOperation;
  QLineEdit* edtAgentPhone;  // 1073
  QCheckBox* chbAgentPhone;
  QLineEdit* edtAcceptOperatorPhone;  // 1074
  QCheckBox* chbAcceptOperatorPhone;
  QLineEdit* edtTransferOperatorName;  // 1026
  QCheckBox* chbTransferOperatorName;
  QLineEdit* edtTransferOperatorAddress;  // 1005
  QCheckBox* chbTransferOperatorAddress;
  QLineEdit* edtTransferOperatorINN;  // 1016
  QCheckBox* chbTransferOperatorINN;
  QGroupBox* gbSupplierData;
  QLineEdit* edtSupplierPhone;  // 1171
  QCheckBox* chbSupplierPhone;
  QLineEdit* edtSupplierName;  // 1225
  QCheckBox* chbSupplierName;
  QLineEdit* edtSupplierINN;  // 1226
  QCheckBox* chbSupplierINN;
  QPushButton* btnSendSupplierINN;
  TRadioGroup* rgMode;
  QPushButton* btnSendAgentSign;
  QPushButton* btnSendAgentData;
  QPushButton* btnSendSupplierData;
  QLabel* lblPhoneNote;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  struct TField {
    int Tag;
    bool Phone;
    QLineEdit* Edit;
    QCheckBox* Use;
  };
  // The agent data in the order they are sent.
  std::vector<TField> AgentFields() const;
  bool AnyAgentField() const;
  void btnSendAgentSignClick();
  void btnSendAgentDataClick();
  void btnSendSupplierDataClick();
  void btnSendSupplierINNClick();
};
