/*
 * Builds the receipt journal's settings page in code and moves values between its controls and the
 * one settings object it owns. The constructor lays out the controls and loads the settings, but
 * they are shown only once UpdatePage is called. UpdateObject goes the other way: SaveParams
 * copies the controls into the settings and makes both folders, and then the settings are saved.
 * SetDefaults changes settings and controls without saving. The two browse buttons share one
 * folder dialog, and each puts the choice into its own path box.
 */
#include "services/ui/fmuDBReceiptFile.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>

#include "foundation/DriverError.h"
#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "platform/sync/Mutex.h"
#include "platform/ui/Forms.h"

namespace {

// Full access for the owner, reading and entering for the group, nothing for others.
constexpr unsigned kFolderMode = 0750;

// Every missing level, as the journal's own folders are made.
void MakeFolder(const std::string& Folder) {
  // An empty path is no error, so the page can be saved with a path box left blank.
  if (Folder.empty()) return;
  // The exception carries errno from the failed call, so no other call should come between the
  // two.
  if (!ForceDirectories(Folder, kFolderMode))
    throw EOSError(errno, "cannot make the folder " + Folder);
}

}  // namespace

// The controls are children of the page, so Qt deletes them with it and the plain pointers need no
// clean-up. Each object name equals its member's name; the tests find the controls by it, so the
// two must be changed together.
TfmDBReceiptFile::TfmDBReceiptFile(QWidget* Parent)
    : TParamPage(Parent), FParams(std::make_unique<TDBReceiptFileParams>()) {
  setObjectName("fmDBReceiptFile");
  setWindowTitle(ResText("БД чеков"));

  chkEnabledDB = new QCheckBox(ResText("Записывать данные чеков в базу данных"), this);
  chkEnabledDB->setObjectName("chkEnabledDB");
  auto* lblFilePathDB = new QLabel(ResText("Путь к файлам базы данных:"), this);
  edtFilePathDB = new QLineEdit(this);
  edtFilePathDB->setObjectName("edtFilePathDB");
  lblFilePathDB->setBuddy(edtFilePathDB);
  btnFilePathDB = new QPushButton("...", this);
  btnFilePathDB->setObjectName("btnFilePathDB");
  chkEnabledTxt = new QCheckBox(ResText("Дублировать данные чеков в текстовые файлы"), this);
  chkEnabledTxt->setObjectName("chkEnabledTxt");
  auto* lblFilePathTxt = new QLabel(ResText("Путь к текстовым файлам:"), this);
  edtFilePathTxt = new QLineEdit(this);
  edtFilePathTxt->setObjectName("edtFilePathTxt");
  lblFilePathTxt->setBuddy(edtFilePathTxt);
  btnFilePathTxt = new QPushButton("...", this);
  btnFilePathTxt->setObjectName("btnFilePathTxt");
  auto* lblCustomPrintWidth = new QLabel(ResText("Использовать ширину печати:"), this);
  // The 48 stands only until UpdatePage puts the loaded width in its place.
  edtCustomPrintWidth = new QLineEdit("48", this);
  edtCustomPrintWidth->setObjectName("edtCustomPrintWidth");
  lblCustomPrintWidth->setBuddy(edtCustomPrintWidth);
  chkAutoPrintWidth = new QCheckBox(ResText("Автоматически определять ширину печати"), this);
  chkAutoPrintWidth->setObjectName("chkAutoPrintWidth");

  // Made once and kept for both buttons, so it remembers its last folder from one use to the next.
  dlgBrowseFolder = new QFileDialog(this);
  dlgBrowseFolder->setObjectName("dlgBrowseFolder");
  dlgBrowseFolder->setFileMode(QFileDialog::Directory);
  dlgBrowseFolder->setOption(QFileDialog::ShowDirsOnly);
  // Qt's own dialog is made of ordinary widgets, which the page's test finds by name and fills in;
  // a native one would offer none.
  dlgBrowseFolder->setOption(QFileDialog::DontUseNativeDialog);

  for (QPushButton* button : {btnFilePathDB, btnFilePathTxt}) button->setFixedSize(25, 21);
  // Column 0 holds the path boxes and column 1 their browse buttons; check boxes and labels span
  // both.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->addWidget(chkEnabledDB, 0, 0, 1, 2);
  grid->addWidget(lblFilePathDB, 1, 0, 1, 2);
  grid->addWidget(edtFilePathDB, 2, 0);
  grid->addWidget(btnFilePathDB, 2, 1);
  grid->addWidget(chkEnabledTxt, 3, 0, 1, 2);
  grid->addWidget(lblFilePathTxt, 4, 0, 1, 2);
  grid->addWidget(edtFilePathTxt, 5, 0);
  grid->addWidget(btnFilePathTxt, 5, 1);
  // A row of its own keeps the label and the narrow box side by side, and the stretch after them
  // holds both to the left.
  auto* width = new QHBoxLayout();
  width->addWidget(lblCustomPrintWidth);
  width->addWidget(edtCustomPrintWidth);
  width->addStretch();
  edtCustomPrintWidth->setFixedWidth(60);
  grid->addLayout(width, 6, 0, 1, 2);
  grid->addWidget(chkAutoPrintWidth, 7, 0, 1, 2);
  // Row 8 is empty and takes all the spare height, which keeps the controls together at the top.
  grid->setRowStretch(8, 1);
  // The path boxes widen with the page.
  grid->setColumnStretch(0, 1);

  // Each call links two controls, and the second is the first of the next call. A new control has
  // to be put between two links, or the chain breaks.
  QWidget::setTabOrder(chkEnabledDB, edtFilePathDB);
  QWidget::setTabOrder(edtFilePathDB, btnFilePathDB);
  QWidget::setTabOrder(btnFilePathDB, chkEnabledTxt);
  QWidget::setTabOrder(chkEnabledTxt, edtFilePathTxt);
  QWidget::setTabOrder(edtFilePathTxt, btnFilePathTxt);
  QWidget::setTabOrder(btnFilePathTxt, edtCustomPrintWidth);
  QWidget::setTabOrder(edtCustomPrintWidth, chkAutoPrintWidth);

  using velkor::ui::OnEvent;
  OnEvent(btnFilePathDB, &QPushButton::clicked, this, [this] { btnFilePathDBClick(); });
  OnEvent(btnFilePathTxt, &QPushButton::clicked, this, [this] { btnFilePathTxtClick(); });

  FParams->Load();
}

TfmDBReceiptFile::~TfmDBReceiptFile() = default;

// Sets each control from the settings, so whatever was typed and not yet saved is lost.
void TfmDBReceiptFile::UpdatePage() {
  edtFilePathDB->setText(QString::fromStdString(FParams->FilePathDB));
  edtFilePathTxt->setText(QString::fromStdString(FParams->FilePathTxt));
  chkEnabledDB->setChecked(FParams->EnabledDB);
  chkEnabledTxt->setChecked(FParams->EnabledTxt);
  edtCustomPrintWidth->setText(QString::number(FParams->CustomPrintWidth));
  chkAutoPrintWidth->setChecked(FParams->AutoPrintWidth);
}

void TfmDBReceiptFile::SaveParams() {
  // Converted before anything changes: a bad width leaves the settings whole.
  const int32_t width = StrToInt(edtCustomPrintWidth->text().toStdString());
  FParams->FilePathDB = edtFilePathDB->text().toStdString();
  FParams->EnabledDB = chkEnabledDB->isChecked();
  FParams->FilePathTxt = edtFilePathTxt->text().toStdString();
  FParams->EnabledTxt = chkEnabledTxt->isChecked();
  FParams->CustomPrintWidth = width;
  FParams->AutoPrintWidth = chkAutoPrintWidth->isChecked();
  // Both folders are made whatever the check boxes say. This comes last: when a folder cannot be
  // made, the settings object already has the new values, but UpdateObject does not get as far as
  // saving them.
  MakeFolder(FParams->FilePathDB);
  MakeFolder(FParams->FilePathTxt);
}

void TfmDBReceiptFile::UpdateObject() {
  // An exception from here, for a bad width or a folder that cannot be made, skips the save and
  // leaves the registry as it was.
  SaveParams();
  FParams->Save();
}

// The defaults replace the values in the settings object too, so a later UpdateObject would write
// them unless the controls are changed first.
void TfmDBReceiptFile::SetDefaults() {
  FParams->SetDefaults();
  UpdatePage();
}

void TfmDBReceiptFile::btnFilePathDBClick() {
  BrowseFolder(edtFilePathDB);
}

void TfmDBReceiptFile::btnFilePathTxtClick() {
  BrowseFolder(edtFilePathTxt);
}

void TfmDBReceiptFile::BrowseFolder(QLineEdit* Edit) {
  // With an empty box the dialog opens wherever it was left, which may be the folder picked for
  // the other path.
  if (!Edit->text().isEmpty()) dlgBrowseFolder->setDirectory(Edit->text());
  // A cancelled dialog leaves the box as it was and makes no folder.
  if (velkor::ui::ShowModal(*dlgBrowseFolder) != velkor::ui::mrOk) return;
  const QStringList folders = dlgBrowseFolder->selectedFiles();
  if (folders.isEmpty()) return;
  Edit->setText(folders.first());
  // The picked folder may be gone by the time the dialog closes. The box is filled before this, so
  // it keeps the path even if making the folder fails.
  MakeFolder(folders.first().toStdString());
}
