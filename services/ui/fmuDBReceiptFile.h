#pragma once
// The settings page of the receipt journal: whether documents go to the
// receipt database and to text files, their folders and the print width.

#include <memory>
#include <string>

#include "services/base/DBReceiptFileParams.h"
#include "settings/ui/ParamPage.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class TfmDBReceiptFile : public TParamPage {
 public:
  // The settings are loaded from the registry at once.
  explicit TfmDBReceiptFile(QWidget* Parent = nullptr);
  ~TfmDBReceiptFile() override;

  void UpdatePage() override;
  // Controls to settings, then the registry; a width that is no integer
  // raises EConvertError before anything is written.
  void UpdateObject() override;
  // The defaults on the page; the registry is left alone.
  void SetDefaults() override;
  void SaveParams();

  TDBReceiptFileParams& Params() { return *FParams; }

  QCheckBox* chkEnabledDB;
  QLineEdit* edtFilePathDB;
  QPushButton* btnFilePathDB;
  QCheckBox* chkEnabledTxt;
  QLineEdit* edtFilePathTxt;
  QPushButton* btnFilePathTxt;
  QLineEdit* edtCustomPrintWidth;
  QCheckBox* chkAutoPrintWidth;

 private:
  void btnFilePathDBClick();
  void btnFilePathTxtClick();
  // The folder picked into Edit, made when missing.
  void BrowseFolder(QLineEdit* Edit);

  std::unique_ptr<TDBReceiptFileParams> FParams;
};
