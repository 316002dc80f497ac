/*
 * Edits the driver's log settings and helps the user pick a folder for the log file. UpdatePage
 * and UpdateObject move the switch, file name and two limits between driver and controls, while
 * SetDefaults writes to the driver first and then refreshes the controls. The folder buttons work
 * only on the text of the file name edit: ApplyPath swaps its folder, and LogFolder cuts the
 * folder out for the file dialog, the write test and the file manager. Nothing they put in the
 * edit reaches the driver before UpdateObject.
 */
#include "settings/ui/fmuLogParams.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "foundation/DriverTypes.h"
#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/paths/Paths.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "settings/ui/PageControls.h"

namespace {

// Upper end of both spin boxes; the lower end is 0.
constexpr int kMaxLogLimit = 32767;
// Serves both limits: 10 megabytes per file and 10 files.
constexpr int kDefaultLogLimit = 10;
constexpr const char* kDefaultLogName = "Ostvel.log";

// Every missing folder of the path, the system's error when one cannot be made.
void MakeLogFolders(const std::string& Folder) {
  // Loses its trailing slashes, but a lone "/" stays, so "/a/b/" becomes "/a/b" and the root is
  // not taken for an empty path.
  std::string path = Folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::error_code error;
  // An edit text without a slash gives an empty folder, which ends here as "no such file or
  // directory".
  if (path.empty()) error = std::make_error_code(std::errc::no_such_file_or_directory);
  // is_directory may leave an error for a missing folder; create_directories clears it when it
  // succeeds, so the test below sees only the last outcome.
  if (!path.empty() && !std::filesystem::is_directory(path, error))
    std::filesystem::create_directories(path, error);
  if (error) throw EFCreateError("Cannot create directory \"" + Folder + "\". " + error.message());
}

// A file of a fresh name made in the folder (never through a link or over
// another file), three bytes written, then removed.
void CheckLogFolderWritable(const std::string& Folder) {
  // A new GUID keeps the probe's name clear of files already there; O_EXCL makes open fail if one
  // exists after all.
  GUID guid{};
  if (CoCreateGuid(&guid) != S_OK) throw std::runtime_error("Random generator failed");
  // Folder must end with a slash, as LogFolder returns it, because the name is simply appended.
  const std::string name = Folder + GUIDToString(guid) + ".tmp";
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw EFCreateError("Cannot create file \"" + name + "\". " + std::strerror(errno));
  const char data[] = "ABC";
  int error = 0;
  // A short write need not set errno, so EIO stands in when it is 0. The code is saved now because
  // close and unlink may change errno.
  if (::write(fd, data, 3) != 3) error = errno != 0 ? errno : EIO;
  // A close error counts only if the write went well, so the first cause is the one reported.
  if (::close(fd) != 0 && error == 0) error = errno;
  ::unlink(name.c_str());
  if (error != 0)
    throw EFCreateError("Cannot write file \"" + name + "\". " + std::strerror(error));
}

}  // namespace

TfmLogParams::TfmLogParams(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmLogParams");
  setWindowTitle(ResText("Лог"));

  chbComLog = PageCheckBox(this, "chbComLog", "Вести лог");
  edtLogFileName = new QLineEdit(this);
  edtLogFileName->setObjectName("edtLogFileName");
  btnLogFileName = FormButton(this, "btnLogFileName", "...");
  btnLogFileName->setFixedSize(25, 21);
  udMaxFileSize = PageUpDown(this, "udMaxFileSize", "edtMaxFileSize", 0, kMaxLogLimit);
  udMaxFileCount = PageUpDown(this, "udMaxFileCount", "edtMaxFileCount", 0, kMaxLogLimit);
  btnUseCommonAppData = FormButton(this, "btnUseCommonAppData", "Использовать %commonappdata%");
  btnUseTemp = FormButton(this, "btnUseTemp", "Использовать %temp%");
  btnUseDefault = FormButton(this, "btnUseDefault", "По умолчанию: %userappdata%");
  btnCheckLog = FormButton(this, "btnCheckLog", "Проверить доступность каталога для записи");
  btnOpenFolder = FormButton(this, "btnOpenFolder", "Открыть каталог в проводнике");

  auto* grid = new QGridLayout();
  grid->addWidget(chbComLog, 0, 0, 1, 3);
  grid->addWidget(PageLabel(this, "Имя файла:", edtLogFileName), 1, 0, 1, 3);
  grid->addWidget(edtLogFileName, 2, 0, 1, 2);
  grid->addWidget(btnLogFileName, 2, 2);
  grid->addWidget(PageLabel(this, "Максимальный размер файла, Мб:", udMaxFileSize), 3, 0);
  grid->addWidget(udMaxFileSize, 3, 1);
  grid->addWidget(PageLabel(this, "Максимальное количество файлов:", udMaxFileCount), 4, 0);
  grid->addWidget(udMaxFileCount, 4, 1);
  grid->setColumnStretch(0, 1);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(8, 8, 8, 8);
  page->addLayout(grid);
  page->addSpacing(8);
  page->addWidget(PageLabel(this, "Выбьрать один из системных каталогов:"));
  for (QPushButton* button :
       {btnUseCommonAppData, btnUseTemp, btnUseDefault, btnCheckLog, btnOpenFolder}) {
    // Sets the two folder actions apart from the three buttons that change the edit.
    if (button == btnCheckLog) page->addSpacing(8);
    page->addWidget(button);
  }
  page->addStretch();
  SetPageSize(this, 360, 330);

  using velkor::ui::OnEvent;
  OnEvent(btnLogFileName, &QPushButton::clicked, this, [this] { btnLogFileNameClick(); });
  OnEvent(btnUseCommonAppData, &QPushButton::clicked, this,
          [this] { ApplyPath(velkor::paths::CommonDataRoot()); });
  OnEvent(btnUseTemp, &QPushButton::clicked, this,
          [this] { ApplyPath(QDir::tempPath().toStdString()); });
  OnEvent(btnUseDefault, &QPushButton::clicked, this,
          [this] { ApplyPath(velkor::paths::UserDataRoot()); });
  OnEvent(btnCheckLog, &QPushButton::clicked, this, [this] { btnCheckLogClick(); });
  OnEvent(btnOpenFolder, &QPushButton::clicked, this, [this] { btnOpenFolderClick(); });
}

void TfmLogParams::UpdatePage() {
  IVelkor49& driver = *Driver();
  ReadBox(driver, &IVelkor49::Get_LogOn, chbComLog);
  std::string fileName;
  OleCheck(driver.Get_ComLogFile(&fileName));
  edtLogFileName->setText(QString::fromStdString(fileName));
  ReadUpDown(driver, &IVelkor49::Get_LogMaxFileSize, udMaxFileSize);
  ReadUpDown(driver, &IVelkor49::Get_LogMaxFileCount, udMaxFileCount);
}

void TfmLogParams::UpdateObject() {
  IVelkor49& driver = *Driver();
  WriteBox(driver, &IVelkor49::Set_LogOn, chbComLog);
  OleCheck(driver.Set_ComLogFile(edtLogFileName->text().toStdString()));
  WriteUpDown(driver, &IVelkor49::Set_LogMaxFileSize, udMaxFileSize);
  WriteUpDown(driver, &IVelkor49::Set_LogMaxFileCount, udMaxFileCount);
}

void TfmLogParams::SetDefaults() {
  IVelkor49& driver = *Driver();
  OleCheck(driver.Set_LogOn(VARIANT_FALSE));
  OleCheck(driver.Set_ComLogFile(GetDefaultLogFileName()));
  OleCheck(driver.Set_LogMaxFileSize(kDefaultLogLimit));
  OleCheck(driver.Set_LogMaxFileCount(kDefaultLogLimit));
  // The controls are refilled from the driver, so they show what it now holds.
  UpdatePage();
}

void TfmLogParams::ApplyPath(const std::string& Folder) {
  const std::string text = edtLogFileName->text().toStdString();
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name;
  // "/tmp/a.log" gives "a.log" and "/tmp/" gives an empty name.
  std::string name = text.substr(text.rfind('/') + 1);
  if (name.empty()) name = kDefaultLogName;
  std::string folder = Folder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  edtLogFileName->setText(QString::fromStdString(folder + "Korvath/Logs/" + name));
}

std::string TfmLogParams::LogFolder() const {
  const std::string text = edtLogFileName->text().toStdString();
  const size_t slash = text.rfind('/');
  // Keeps the slash: "/tmp/a.log" gives "/tmp/", while "a.log" gives an empty string.
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

void TfmLogParams::btnLogFileNameClick() {
  velkor::ui::TFileDialogRequest request;
  request.Owner = this;
  request.ObjectName = "dlgLogFileName";
  // The log file may not exist yet, so a new name is accepted.
  request.MustExist = false;
  request.Filter = "Log files (*.log)|*.log|All files (*.*)|*.*";
  request.Folder = QString::fromStdString(LogFolder());
  request.FileName = edtLogFileName->text();
  if (velkor::ui::RunFileDialog(request)) edtLogFileName->setText(request.FileName);
}

void TfmLogParams::btnCheckLogClick() {
  const std::string folder = LogFolder();
  // Folders come first, since the probe file needs its folder; either step throws on failure, and
  // the success message is then skipped.
  MakeLogFolders(folder);
  CheckLogFolderWritable(folder);
  velkor::ui::MessageBox({this, ResText("Запись в данный каталог прошла успешно"),
                          velkor::ui::kProductName, QMessageBox::Information, QMessageBox::Ok});
}

void TfmLogParams::btnOpenFolderClick() {
  const std::string folder = LogFolder();
  std::error_code error;
  if (folder.empty() || !std::filesystem::is_directory(folder, error))
    throw std::runtime_error(GetRes("Каталог не найден"));
  // The desktop's file manager, never a shell.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}
