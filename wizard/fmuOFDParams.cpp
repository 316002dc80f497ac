/*
 * Edits the OFD, tax office, KM server and sender e-mail settings. FormShow fills the edits from
 * the shared RegParams, or from the device where a value is not set there, and keeps a copy as
 * defaults. A template overwrites the edits, and the list's first item brings the defaults back.
 * Next checks the edits, stores them in RegParams and, in the OFD setting mode, also writes the
 * OFD server and port to the device.
 */
#include "wizard/fmuOFDParams.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "foundation/LangUtils.h"
#include "foundation/ui/BaseForm.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "wizard/fmuSelectNetType.h"
#include "wizard/fmuUserParams.h"
#include "wizard/untController.h"
#include "wizard/untDataChecks.h"
#include "wizard/untDataPages.h"
#include "wizard/untDigitsEdit.h"
#include "wizard/untDriver.h"
#include "wizard/untSlip.h"

namespace {

constexpr int kLabelX = 30;
constexpr int kEditX = 200;
constexpr int kEditWidth = 300;
// The edit of row n, counted from 0, stands at 48 + 32 * n, so the third one is at 112.
constexpr int kRowY = 48;
constexpr int kRowStep = 32;
const char* const kTemplateFilter = "*.xml|*.xml|*.*|*.*";

}  // namespace

TfmOFDParams::TfmOFDParams(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmOFDParams");
  setWindowTitle(ResText("Настройки ОФД"));
  pnlArea = PageArea(this);
  cbTemplate = new QComboBox(pnlArea);
  cbTemplate->setObjectName("cbTemplate");
  lblTemplate = FormLabel(pnlArea, "lblTemplate", "Шаблоны:", cbTemplate);
  lblTemplate->setGeometry(kLabelX, 12, kEditX - kLabelX - 8, 22);
  cbTemplate->setGeometry(kEditX, 10, kEditWidth, 26);
  btnOpenFile = FormButton(pnlArea, "btnOpenFile", "Открыть шаблон...");
  btnOpenFile->setGeometry(kEditX + kEditWidth + 20, 10, 180, 28);
  btnSaveFile = FormButton(pnlArea, "btnSaveFile", "Сохранить шаблон...");
  btnSaveFile->setGeometry(kEditX + kEditWidth + 20, 44, 180, 28);

  int row = 0;
  // Adds the next row, so the order of the calls is the order on screen. The label's name comes
  // from the edit's by replacing three letters, "edtOFDUrl" giving "lblOFDUrl"; a name needs a
  // prefix of that length.
  auto edit = [this, &row](const char* Name, const char* Caption, QLabel** Label = nullptr) {
    auto* e = new QLineEdit(pnlArea);
    e->setObjectName(Name);
    const int y = kRowY + row * kRowStep;
    QLabel* l = FormLabel(pnlArea, (std::string("lbl") + (Name + 3)).c_str(), Caption, e);
    l->setGeometry(kLabelX, y + 2, kEditX - kLabelX - 8, 22);
    e->setGeometry(kEditX, y, kEditWidth, 24);
    if (Label) *Label = l;
    ++row;
    return e;
  };
  edtOFDServer = edit("edtOFDServer", "Сервер ОФД (URL):", &lblOFDServer);
  edtOFDPort = edit("edtOFDPort", "Порт сервера ОФД:", &lblOFDPort);
  edtOFDName = edit("edtOFDName", "Имя ОФД:");
  edtOFDUrl = edit("edtOFDUrl", "URL ОФД:");
  edtINNOFD = edit("edtINNOFD", "ИНН ОФД:");
  edtTaxOfficeURL = edit("edtTaxOfficeURL", "URL налог. органа:");
  edtServerKM = edit("edtServerKM", "Сервер КМ:", &lblServerKM);
  edtServerKM->setMaxLength(64);
  edtPortKM = edit("edtPortKM", "Порт сервера КМ:", &lblPortKM);
  edtSenderEmail = edit("edtSenderEmail", "E-mail отправителя:");
  edtSenderEmail->setMaxLength(64);
  // The OFD's INN goes to the device as checked: only digits, however they
  // came into the edit.
  SetDigitsOnly(edtINNOFD, 12);
  SetDigitsOnly(edtPortKM);

  velkor::ui::OnEvent(cbTemplate, &QComboBox::currentIndexChanged, this,
                      [this] { TemplateChange(); });
  velkor::ui::OnEvent(btnOpenFile, &QPushButton::clicked, this, [this] { OpenFileClick(); });
  velkor::ui::OnEvent(btnSaveFile, &QPushButton::clicked, this, [this] { SaveFileClick(); });
}

void TfmOFDParams::FormResize() {
  CentreArea(pnlArea, this);
}

void TfmOFDParams::FormShow() {
  const TRegParams& r = Controller().RegParams;
  {
    // Refilling the list changes its current index; unblocked, that would run TemplateChange and
    // overwrite the edits in the middle of the setup.
    const QSignalBlocker quiet(cbTemplate);
    cbTemplate->clear();
    FFileList.clear();
    // The value -1 marks the prompt, while each template carries its index in FFileList. List and
    // items therefore have to be refilled together.
    cbTemplate->addItem(ResText("--Выбрать шаблон--"), -1);
    FFileList = ListTemplates(TemplateFolder());
    for (size_t i = 0; i < FFileList.size(); ++i)
      cbTemplate->addItem(QFileInfo(QString::fromStdString(FFileList[i])).completeBaseName(),
                          static_cast<int>(i));
    cbTemplate->setCurrentIndex(0);
    EnableEdit(edtOFDServer, r.OFDEnabled);
    EnableEdit(edtOFDPort, r.OFDEnabled);
    lblOFDServer->setEnabled(r.OFDEnabled);
    lblOFDPort->setEnabled(r.OFDEnabled);
    // ReadFromKKT and Next use the same condition, so the KM edits are filled and checked just
    // when they can be edited.
    const bool km = r.FFD == 4;
    EnableEdit(edtServerKM, km);
    EnableEdit(edtPortKM, km);
    lblServerKM->setEnabled(km);
    lblPortKM->setEnabled(km);
    ReadFromKKT();
    // Has to follow ReadFromKKT, as the defaults are a copy of what the edits hold at this moment.
    SaveDefParams();
    cbTemplate->setMaxVisibleItems(cbTemplate->count());
  }
}

// Values already in RegParams come first, so returning to this page keeps what the user entered;
// the device is asked only for what is empty there.
void TfmOFDParams::ReadFromKKT() {
  TDisconnectAtEnd disconnect;
  const TRegParams& r = Controller().RegParams;
  if (r.OFDEnabled) {
    SetEditText(edtOFDServer, r.OFDServer.empty() ? ReadTableStr(19, 1, 1) : r.OFDServer);
    // A port of 0 stands for "not set", the value SaveToKKT stores for a text that is no port.
    SetEditText(edtOFDPort, std::to_string(r.OFDPort == 0 ? ReadTableInt(19, 1, 2) : r.OFDPort));
  }
  auto fill = [](QLineEdit* Edit, const std::string& Value, int Field) {
    SetEditText(Edit, Value.empty() ? ReadTableStr(18, 1, Field) : Value);
  };
  fill(edtOFDName, r.OFDName, 10);
  fill(edtOFDUrl, r.OFDUrl, 11);
  fill(edtINNOFD, r.OFDINN, 12);
  // Not read from the device: without a stored value the edit gets the constant that Next later
  // compares it with.
  SetEditText(edtTaxOfficeURL, r.TaxOfficeURL.empty() ? kDefaultTaxOfficeURL : r.TaxOfficeURL);
  if (r.FFD == 4) {
    if (r.ServerKM.empty()) SetEditText(edtServerKM, ReadTableStr(19, 1, 5));
    if (r.PortKM == 0) SetEditText(edtPortKM, std::to_string(ReadTableInt(19, 1, 6)));
  }
  SetEditText(edtSenderEmail, r.SenderEmail.empty() ? ReadTableStrDef(18, 1, 15) : r.SenderEmail);
}

// Takes the texts as they stand, ports included, without the checks of Next, so an unfinished form
// can be saved too. The defaults use the same record.
TOFDTemplate TfmOFDParams::EditsToTemplate() const {
  TOFDTemplate t;
  t.OFDServer = EditText(edtOFDServer);
  t.OFDPort = EditText(edtOFDPort);
  t.OFDName = EditText(edtOFDName);
  t.OFDUrl = EditText(edtOFDUrl);
  t.INNOFD = EditText(edtINNOFD);
  t.TaxOfficeURL = EditText(edtTaxOfficeURL);
  t.ServerKM = EditText(edtServerKM);
  t.PortKM = EditText(edtPortKM);
  t.SenderEmail = EditText(edtSenderEmail);
  return t;
}

// The reverse of EditsToTemplate: a setting added to one must be added to the other, or it is lost
// when a template is loaded or the defaults return.
void TfmOFDParams::TemplateToEdits(const TOFDTemplate& Template) {
  SetEditText(edtOFDServer, Template.OFDServer);
  SetEditText(edtOFDPort, Template.OFDPort);
  SetEditText(edtOFDName, Template.OFDName);
  SetEditText(edtOFDUrl, Template.OFDUrl);
  SetEditText(edtINNOFD, Template.INNOFD);
  SetEditText(edtTaxOfficeURL, Template.TaxOfficeURL);
  SetEditText(edtServerKM, Template.ServerKM);
  SetEditText(edtPortKM, Template.PortKM);
  SetEditText(edtSenderEmail, Template.SenderEmail);
}

void TfmOFDParams::SaveDefParams() {
  FDefRegParams = EditsToTemplate();
}

void TfmOFDParams::RestoreDefParams() {
  TemplateToEdits(FDefRegParams);
}

void TfmOFDParams::LoadTemplate(const std::string& FileName) {
  TOFDTemplate t;
  // A file that ReadTemplate turns down leaves the edits as they were.
  if (ReadTemplate(FileName, t)) TemplateToEdits(t);
}

void TfmOFDParams::TemplateChange() {
  if (cbTemplate->count() <= 1) return;
  const int index = cbTemplate->currentData().toInt();
  // The prompt's -1 ends here and undoes a template chosen earlier; the upper limit guards the
  // access to FFileList below.
  if (index < 0 || index >= static_cast<int>(FFileList.size())) {
    RestoreDefParams();
    return;
  }
  LoadTemplate(FFileList[static_cast<size_t>(index)]);
}

// Loads a template from a place of the user's choice; it is not added to the list, whose selection
// stays as it was.
void TfmOFDParams::OpenFileClick() {
  velkor::ui::TFileDialogRequest request;
  request.Owner = this;
  request.ObjectName = "OpenDialog";
  request.Filter = kTemplateFilter;
  request.Folder = QString::fromStdString(TemplateFolder() + "/");
  request.DefaultExt = ".xml";
  if (!velkor::ui::RunFileDialog(request)) return;
  LoadTemplate(request.FileName.toStdString());
}

void TfmOFDParams::SaveFileClick() {
  velkor::ui::TFileDialogRequest request;
  request.Owner = this;
  request.ObjectName = "SaveDialog";
  request.Save = true;
  // Allows the name of a file that does not exist yet.
  request.MustExist = false;
  request.Filter = kTemplateFilter;
  request.Folder = QString::fromStdString(TemplateFolder() + "/");
  request.DefaultExt = ".xml";
  if (!velkor::ui::RunFileDialog(request)) return;
  WriteTemplate(request.FileName.toStdString(), EditsToTemplate());
}

// Each failed check leaves by an exception before SaveToKKT, so RegParams and the device keep
// their old values until all the edits have passed.
void TfmOFDParams::Next() {
  const TRegParams& r = Controller().RegParams;
  auto required = [](const QLineEdit* Edit, const char* Name) {
    if (Edit->text().isEmpty()) RaiseMissingValue(Name);
  };
  if (r.OFDEnabled) {
    required(edtOFDServer, "Сервер ОФД");
    // A port outside 1 to 65535 is no port: "0" or "99999" would be stored
    // as 0 and written so.
    int port = 0;
    const std::string text = EditText(edtOFDPort);
    if (!ParsePort(text, port)) RaiseBadPort(text, "Порт сервера ОФД");
  }
  required(edtOFDName, "Имя ОФД");
  required(edtOFDUrl, "URL ОФД");
  required(edtINNOFD, "ИНН ОФД");
  required(edtTaxOfficeURL, "URL налог. органа");
  // Another address is allowed, but only after the user confirms it; a refusal ends in the message
  // below and the page stays.
  if (EditText(edtTaxOfficeURL) != kDefaultTaxOfficeURL &&
      !AskOkCancel(this,
                   GetRes("URL налогового органа отличается от ") + "\r\n\"" +
                       kDefaultTaxOfficeURL + "\"\r\n" + GetRes("Продолжить?"),
                   "Внимание!", QMessageBox::Cancel))
    RaiseMessage("Исправьте URL налогового органа");
  if (r.FFD == 4) {
    required(edtServerKM, "Сервер KM");
    int port = 0;
    const std::string text = EditText(edtPortKM);
    if (!ParsePort(text, port)) RaiseBadPort(text, "Порт сервера KM");
  }
  const std::string email = EditText(edtSenderEmail);
  if (email.empty()) RaiseMissingValue("E-mail отправителя");
  if (!ValidEmail(email)) RaiseMessage("Введен некорректный E-mail отправителя");
  // Trimmed exactly as in SaveToKKT, so the number checked is the number stored.
  const std::string inn = TrimText(EditText(edtINNOFD));
  bool valid = false;
  // CheckINN can refuse a number in two ways, by throwing or by returning false, and each has its
  // own message.
  try {
    valid = CheckINN(inn);
  } catch (const std::exception&) {
    RaiseMessage("Ошибка в ИНН ОФД");
  }
  if (!valid) RaiseMessage("ИНН ОФД не валидный!");
  // Must come before the device is written: r refers to the same RegParams, so the lines below
  // send the values stored here.
  SaveToKKT();
  if (Controller().IsOFDSettingMode) {
    // This road writes no registration: the server and port (checked
    // above) go to the device here or nowhere.
    if (r.OFDEnabled) {
      TDisconnectAtEnd disconnect;
      WriteTableStr(19, 1, 1, r.OFDServer);
      WriteTableInt(19, 1, 2, r.OFDPort);
    }
    Controller().NextPageClass = PageClass<TfmSelectNetType>();
  } else {
    Controller().NextPageClass = PageClass<TfmUserParams>();
  }
}

// Copies the edits to the controller's RegParams only; nothing in it goes to the device.
void TfmOFDParams::SaveToKKT() {
  TRegParams& r = Controller().RegParams;
  r.OFDServer = EditText(edtOFDServer);
  r.OFDName = EditText(edtOFDName);
  r.OFDUrl = EditText(edtOFDUrl);
  r.OFDINN = TrimText(EditText(edtINNOFD));
  r.TaxOfficeURL = EditText(edtTaxOfficeURL);
  r.ServerKM = EditText(edtServerKM);
  r.SenderEmail = EditText(edtSenderEmail);
  // The port is unchecked when the OFD is off, as is the KM port below when FFD is not 4, so
  // either text may be empty here and then becomes 0.
  r.OFDPort = PortOrZero(EditText(edtOFDPort));
  r.PortKM = PortOrZero(EditText(edtPortKM));
}
