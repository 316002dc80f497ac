#pragma once
// The page "Атрибуты чека": the additional data of an open receipt sent to the
// FN as tags: the customer's contact, the sender's e-mail, a user requisite,
// the correction data, the customer's data (1256), the operation requisite
// (1270), the industry requisite of the receipt (1261) or of the item (1260),
// the non-cash payments (1234) and the internet-payment sign (1125). Nothing
// of the customer is kept between runs.

#include <functional>
#include <string>

#include "testapp/untPages.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTimeEdit;

class TWheelScrollBox;
class TfmFNCheckAttributes : public TPage {
 public:
  explicit TfmFNCheckAttributes(QWidget* Parent = nullptr);

  static constexpr int kPaymentCount = 12;

  TWheelScrollBox* ScrollBox1;
  QLineEdit* edtCustomerEmail;
  QLineEdit* edtSenderEmail;
  QLineEdit* edtUserAttributeName;
  QLineEdit* edtUserAttributeValue;
  QComboBox* cbCorrectionType;
  QLineEdit* edtDocNumber;
  QDateEdit* dtpDate;

  QGroupBox* gbCustomer;
  QCheckBox* chkCustomer;
  QLineEdit* edtCustomer;
  QCheckBox* chkCustomerINN;
  QLineEdit* edtCustomerINN;
  QCheckBox* chkCustomerAddress;
  QLineEdit* edtCustomerAddress;
  QCheckBox* chkCustomerBirthday;
  QDateEdit* dtCustomerBirthday;
  QCheckBox* chkCustomerOrigin;
  QLineEdit* edtCustomerOrigin;
  QCheckBox* chkCustomerDocumentType;
  QComboBox* cbCustomerDocumentType;
  QCheckBox* chkCustomerDocumentData;
  QLineEdit* edtCustomerDocumentData;

  QCheckBox* chkOperationID;
  QLineEdit* edtOperationID;
  QCheckBox* chkOperationData;
  QLineEdit* edtOperationData;
  QCheckBox* chkOperationDateTime;
  QDateEdit* dtOperationDate;
  QTimeEdit* dtOperationTime;

  QCheckBox* chkFOIV;
  QLineEdit* edtFOIV;
  QCheckBox* chkIndustryDocNumber;
  QLineEdit* edtIndustryDocNumber;
  QCheckBox* chkIndustryReqValue;
  QLineEdit* edtIndustryReqValue;
  QCheckBox* chkIndustryDocDate;
  QDateEdit* dtIndustryDocDate;

  QCheckBox* chkSignInternet;

  QPushButton* btnFnSendCustomerEmail;
  QPushButton* btnSendSenderEmail;
  QPushButton* btnSendUserAttribute;
  QPushButton* btnSendCorrectionData;
  QPushButton* btnSendCustomerData;
  QPushButton* btnSendOperationRequisite;
  QPushButton* btnSendIndustryRequisite;
  QPushButton* btnSendIndustryRequisiteOperation;
  QPushButton* btnSendPayments;
  QPushButton* btnSendSignInternet;

 private:
  void btnFnSendCustomerEmailClick();
  void btnSendSenderEmailClick();
  void btnSendUserAttributeClick();
  void btnSendCorrectionDataClick();
  void btnSendCustomerDataClick();
  void btnSendOperationRequisiteClick();
  void btnSendIndustryRequisiteClick();
  void btnSendIndustryRequisiteOperationClick();
  void btnSendPaymentsClick();
  void btnSendSignInternetClick();
  void cbCorrectionTypeChange();
  void chkPayClick();

  // Each field of 1261 (and of 1260) that is on, in its order, handed to Put
  // as it is read.
  void ForEachIndustryField(const std::function<void(int, const std::string&)>& Put) const;
  // A payment control by its name; raises when the page has none.
  template <class T>
  T* PayControl(const std::string& Name) const;
};
