/*
 * Finds a firmware image in a folder of dated releases and starts an update with it. The folder
 * path lives in the edit: UpdatePage and UpdateObject move it between there and the stored
 * settings, while a check takes the edit's text directly, so a path can be tried before it is
 * saved. A check that finds an update keeps the image name in FFileName and enables the update
 * button; the update then passes that name to StartUpdate of the base page.
 */
#include "firmware/ui/fmuUpdateParamsLocalFolder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "firmware/UpdateServerClient.h"
#include "foundation/ui/BaseForm.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"

namespace {

constexpr const char* kFolderLayout =
    "Папка с прошивками должна содержать папки с именем в виде даты прошивки в \n"
    "формате \"yyyymmdd\", например \"20181024\". Внутри должны лежать файлы прошивки \n"
    "\"upd_app.bin\" и/или \"upd_app_for_old_frs.bin\". Флаг критического обновления - "
    "наличие файла \n"
    "\"critical.ini.\"\n"
    "Актуальной считается прошивка, имеющая наиболее позднюю дату.";

}  // namespace

TfmUpdateParamsLocalFolder::TfmUpdateParamsLocalFolder(QWidget* Parent)
    : TfmUpdateSourcePage(Parent), FParams(std::make_unique<TFirmwareUpdateParams>()) {
  setObjectName("fmUpdateParamsLocalFolder");
  // The null edit name yields a label alone, because the edit made below shares its row with the
  // browse button.
  AddEdit("lbl1", "Путь к папке с прошивками", nullptr);
  edtFolder = new QLineEdit(this);
  edtFolder->setObjectName("edtFolder");
  btnOpenFolder = new QPushButton("...", this);
  btnOpenFolder->setObjectName("btnOpenFolder");
  btnOpenFolder->setFixedSize(25, 21);
  Memo1 = new QPlainTextEdit(ResText(kFolderLayout), this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setMaximumHeight(100);
  auto* folder = new QHBoxLayout();
  folder->addWidget(edtFolder, 1);
  folder->addWidget(btnOpenFolder);
  AddRow(folder);
  AddRow(Memo1);

  velkor::ui::OnEvent(btnOpenFolder, &QPushButton::clicked, this, [this] { btnOpenFolderClick(); });
  FParams->Load();
}

TfmUpdateParamsLocalFolder::~TfmUpdateParamsLocalFolder() = default;

void TfmUpdateParamsLocalFolder::UpdatePage() {
  FParams->Load();
  edtFolder->setText(QString::fromStdString(FParams->LocalPath));
}

void TfmUpdateParamsLocalFolder::UpdateObject() {
  // Loaded again before the save, so that values stored meanwhile through another params object
  // are not overwritten with this page's older copy.
  FParams->Load();
  FParams->LocalPath = edtFolder->text().toStdString();
  FParams->Save();
}

void TfmUpdateParamsLocalFolder::CheckForUpdate() {
  // Disabled before the device is read: a check that throws or finds nothing leaves FFileName as
  // it was, and the disabled button is what keeps that older image from being used.
  btnUpdateFirmware->setEnabled(false);
  Memo->clear();
  const TDeviceInfo device = ReadDevice(true, false);
  const TLocalFolderUpdateRec rec = LocalFolderCheckForUpdate(edtFolder->text().toStdString(),
                                                              device.FirmwareDate, device.WithKeys);
  AddLine("Текущая прошивка: " + DateText(device.FirmwareDate));
  AddLine(std::string(" Наличие обновления: ") + YesNo(rec.UpdateAvailable));
  if (!rec.UpdateAvailable) return;
  AddLine(std::string(" Критическое обновление: ") + YesNo(rec.Critical));
  AddLine(" Версия прошивки: " + DateText(rec.Version));
  AddLine(" Путь к файлу: " + rec.FileName);
  FFileName = rec.FileName;
  btnUpdateFirmware->setEnabled(true);
}

void TfmUpdateParamsLocalFolder::UpdateFirmware() {
  StartUpdate(FFileName);
}

void TfmUpdateParamsLocalFolder::btnOpenFolderClick() {
  velkor::ui::TFolderDialogRequest request{this, "dlgOpenFolder", "Select Directory",
                                           edtFolder->text()};
  // A cancelled dialog leaves the typed path alone; a chosen one goes into the edit only and is
  // stored by UpdateObject.
  if (velkor::ui::RunFolderDialog(request)) edtFolder->setText(request.Folder);
}
