/*
 * Asks an HTTP update server for newer firmware, then downloads and starts the image it offers. A
 * check uses the URL as typed, together with the device's serial number and firmware date, and
 * keeps the two download URLs from the answer. The update picks one of them by the device's key
 * status, fetches the image and its signature into a temporary folder and hands the file to
 * StartUpdate.
 */
#include "firmware/ui/fmuUpdateParamsServer.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "firmware/UpdateServerClient.h"
#include "foundation/ui/BaseForm.h"

TfmUpdateParamsServer::TfmUpdateParamsServer(QWidget* Parent)
    : TfmUpdateSourcePage(Parent), FParams(std::make_unique<TFirmwareUpdateParams>()) {
  setObjectName("fmUpdateParamsServer");
  edtServerUrl = AddEdit("lbl1", "URL сервера обновлений:", "edtServerUrl");
  edtSendStatus = AddEdit("lblSendStatus", "URL отправки статуса:", "edtSendStatus");
  // The text cannot be edited here, yet UpdateObject writes it back, so UpdatePage has to fill it
  // before a save.
  edtSendStatus->setEnabled(false);
  chkSendStatus = new QCheckBox(this);
  chkSendStatus->setObjectName("chkSendStatus");
  chkSendStatus->setVisible(false);
  FParams->Load();
}

TfmUpdateParamsServer::~TfmUpdateParamsServer() = default;

void TfmUpdateParamsServer::UpdatePage() {
  FParams->Load();
  edtServerUrl->setText(QString::fromStdString(FParams->ServerUrl));
  edtSendStatus->setText(QString::fromStdString(FParams->ServerStatusUrl));
  chkSendStatus->setChecked(FParams->DoSendStatus);
}

void TfmUpdateParamsServer::UpdateObject() {
  FParams->Load();
  FParams->ServerUrl = edtServerUrl->text().toStdString();
  FParams->ServerStatusUrl = edtSendStatus->text().toStdString();
  FParams->DoSendStatus = chkSendStatus->isChecked();
  FParams->Save();
}

void TfmUpdateParamsServer::CheckForUpdate() {
  // FUrl and FUrlOld survive a check that fails or finds nothing; the disabled button keeps them
  // from being used.
  btnUpdateFirmware->setEnabled(false);
  Memo->clear();
  const TDeviceInfo device = ReadDevice(false, true);
  const TUpdateServerRec rec =
      USCheckForUpdate(edtServerUrl->text().toStdString(), device.Serial, device.FirmwareDate);
  AddLine("Текущая прошивка: " + DateText(device.FirmwareDate));
  AddLine("Ответ сервера:");
  AddLine(std::string(" Наличие обновления: ") + YesNo(rec.UpdateAvailable));
  if (!rec.UpdateAvailable) return;
  AddLine(std::string(" Критическое обновление: ") + YesNo(rec.Critical));
  AddLine(" Версия прошивки: " + std::to_string(rec.Version));
  AddLine(" Описание: " + rec.Description);
  AddLine(" URL для скачивания: " + rec.DownloadUrl);
  AddLine(" URL для скачивания (без ключей): " + rec.DownloadUrlOld);
  FUrl = rec.DownloadUrl;
  FUrlOld = rec.DownloadUrlOld;
  btnUpdateFirmware->setEnabled(true);
}

void TfmUpdateParamsServer::UpdateFirmware() {
  // The check did not ask for the key status, so it is read now; it selects both the file name and
  // the URL, which must match.
  const bool withKeys = ReadKeyStatus(false);
  const std::string folder = GetUserBrenvikPath() + "Temp";
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/" + (withKeys ? kImageWithKeys : kImageWithoutKeys);
  // Files of an earlier download go first, so an old signature cannot end up beside a new image.
  // Removing a file that does not exist is no error.
  std::filesystem::remove(file);
  std::filesystem::remove(file + ".sig");
  const std::string& url = withKeys ? FUrl : FUrlOld;
  HttpDownloadFile(url, file);
  HttpDownloadSignature(url, file);
  StartUpdate(file);
}
