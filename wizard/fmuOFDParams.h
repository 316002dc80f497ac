#pragma once
// The fiscal-data operator's settings: server and port, name, web site and
// INN, the tax authority's site, the marking-code server and the sender's
// e-mail, from the wizard's data or the device, or from a template file.

#include <string>
#include <vector>

#include "wizard/untOFDTemplate.h"
#include "wizard/untWizardPage.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The tax authority's site the page proposes and warns about leaving.
inline constexpr const char* kDefaultTaxOfficeURL = "www.nalog.gov.ru";

class TfmOFDParams : public TWizardPage {
 public:
  explicit TfmOFDParams(QWidget* Parent = nullptr);

  void FormShow() override;
  void FormResize() override;
  void Next() override;

  // The controls, kept in the middle of a wider window.
  QWidget* pnlArea = nullptr;

  // The edits from the wizard's data, or the device where those are empty.
  void ReadFromKKT();
  // The edits into the wizard's data (nothing is written to the device).
  void SaveToKKT();
  void SaveDefParams();
  void RestoreDefParams();
  TOFDTemplate EditsToTemplate() const;
  void TemplateToEdits(const TOFDTemplate& Template);
  // The template of that file into the edits; none when it holds no
  // OFDParams element.
  void LoadTemplate(const std::string& FileName);

  QLabel* lblTemplate = nullptr;
  QComboBox* cbTemplate = nullptr;
  QPushButton* btnOpenFile = nullptr;
  QPushButton* btnSaveFile = nullptr;
  QLabel* lblOFDServer = nullptr;
  QLineEdit* edtOFDServer = nullptr;
  QLabel* lblOFDPort = nullptr;
  QLineEdit* edtOFDPort = nullptr;
  QLineEdit* edtOFDName = nullptr;
  QLineEdit* edtOFDUrl = nullptr;
  QLineEdit* edtINNOFD = nullptr;
  QLineEdit* edtTaxOfficeURL = nullptr;
  QLabel* lblServerKM = nullptr;
  QLineEdit* edtServerKM = nullptr;
  QLabel* lblPortKM = nullptr;
  QLineEdit* edtPortKM = nullptr;
  QLineEdit* edtSenderEmail = nullptr;

 private:
  void TemplateChange();
  void OpenFileClick();
  void SaveFileClick();

  // The templates' paths, the list's items pointing into it.
  std::vector<std::string> FFileList;
  // The values shown when the page was set up.
  TOFDTemplate FDefRegParams;
};
