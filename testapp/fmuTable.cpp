/*
 * Sends table, row and field numbers from the page to the shared driver and shows what the driver
 * answers. The read, write and structure handlers follow one path: clear Memo, set the driver's
 * properties, make one call and, if it returns 0, read the results back from the same properties.
 * AddFieldBlock and ShowValue take no field data as arguments; they print whatever the last call
 * left in the driver, so they must follow a successful call directly. The file handlers work
 * through the name in edtFileName, which btnOpenFileClick can fill in.
 */
#include "testapp/fmuTable.h"

#include <fmt/format.h>

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>
#include <cstdint>
#include <string>

#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"

namespace {

using velkor::ui::OnEvent;

QSpinBox* SpinEdit(QWidget* Parent, const char* Name, const char* Hint) {
  auto* e = new QSpinBox(Parent);
  e->setObjectName(Name);
  // A QSpinBox covers 0 to 99 by default. The whole int range lets any number through to the
  // driver, whose result code then decides.
  e->setRange(INT_MIN, INT_MAX);
  e->setValue(1);
  e->setToolTip(Hint);
  return e;
}

QString QS(const std::string& S) {
  return QString::fromStdString(S);
}

}  // namespace

TfmTable::TfmTable(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmTable");
  setWindowTitle(ResText("Таблицы"));

  seTableNumber = SpinEdit(this, "seTableNumber", "TableNumber");
  seRowNumber = SpinEdit(this, "seRowNumber", "RowNumber");
  seFieldNumber = SpinEdit(this, "seFieldNumber", "FieldNumber");
  edtValue = new QLineEdit("0123456789012345678901234567890123456789", this);
  edtValue->setObjectName("edtValue");
  edtValue->setToolTip(ResText("Значение"));

  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  Memo->setReadOnly(true);
  Memo->setFocusPolicy(Qt::NoFocus);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  // Button is a reference to the page's own pointer member, so the loop below sets that member
  // when it assigns row.Button. The order of the rows is the order of the buttons from top to
  // bottom.
  struct TButtonRow {
    QPushButton*& Button;
    const char* Name;
    const char* Caption;
    const char* Hint;
    void (TfmTable::*Click)();
  };
  const TButtonRow rows[] = {
      {btnGetTableStruct, "btnGetTableStruct", "Получить структуру таблицы", "GetTableStruct",
       &TfmTable::btnGetTableStructClick},
      {btnGetFieldStruct, "btnGetFieldStruct", "Получить структуру поля", "GetFieldStruct",
       &TfmTable::btnGetFieldStructClick},
      {btnReadTable, "btnReadTable", "Прочитать таблицу", "ReadTable",
       &TfmTable::btnReadTableClick},
      {btnWriteTable, "btnWriteTable", "Записать таблицу", "WriteTable",
       &TfmTable::btnWriteTableClick},
      {btnShowTablesDlg, "btnShowTablesDlg", "Редактирование таблиц...", "ShowTablesDlg",
       &TfmTable::btnShowTablesDlgClick},
      {btnInitTable, "btnInitTable", "Инициализировать таблицы", "InitTable",
       &TfmTable::btnInitTableClick},
      {btnExportTables, "btnExportTables", "Сохранить таблицы в файл", "ExportTables",
       &TfmTable::btnExportTablesClick},
      {btnImportTables, "btnImportTables", "Загрузить таблицы из файла", "ImportTables",
       &TfmTable::btnImportTablesClick},
  };
  auto* buttons = new QVBoxLayout;
  for (const auto& row : rows) {
    row.Button = FormButton(this, row.Name, row.Caption);
    row.Button->setToolTip(row.Hint);
    row.Button->setMinimumWidth(200);
    buttons->addWidget(row.Button);
    // Click is copied into the lambda because rows is a local array that is gone by the time a
    // button is pressed.
    OnEvent(row.Button, &QPushButton::clicked, this,
            [this, click = row.Click] { (this->*click)(); });
  }
  buttons->addStretch();

  edtFileName = new QLineEdit(this);
  edtFileName->setObjectName("edtFileName");
  edtFileName->setToolTip("FileName");
  btnOpenFile = FormButton(this, "btnOpenFile", "...");
  btnOpenFile->setMaximumWidth(32);
  OnEvent(btnOpenFile, &QPushButton::clicked, this, [this] { btnOpenFileClick(); });

  auto* grid = new QGridLayout;
  const std::pair<const char*, QWidget*> fields[] = {{"Номер таблицы:", seTableNumber},
                                                     {"Номер ряда:", seRowNumber},
                                                     {"Номер поля:", seFieldNumber},
                                                     {"Значение:", edtValue}};
  int line = 0;
  for (const auto& [caption, control] : fields) {
    // The label's name is the control's name with its prefix exchanged: "seTableNumber" loses 2
    // characters and gives "lblTableNumber", "edtValue" loses 3 and gives "lblValue". A control
    // with a prefix of another length would need its own case here.
    const QString name =
        "lbl" + control->objectName().mid(control->objectName().startsWith("se") ? 2 : 3);
    grid->addWidget(FormLabel(this, name.toLatin1().constData(), caption, control), line, 0);
    grid->addWidget(control, line++, 1);
  }
  auto* file = new QHBoxLayout;
  file->addWidget(FormLabel(this, "lblFileName", "Имя файла:", edtFileName));
  file->addWidget(edtFileName, 1);
  file->addWidget(btnOpenFile);

  auto* left = new QVBoxLayout;
  left->addLayout(grid);
  left->addWidget(Memo, 1);
  left->addLayout(file);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(buttons);

  // The loop links each control to the one before it, hence the start at 1. Memo is left out
  // because it takes no focus. A new control has to be entered here to get its place in the order.
  QWidget* order[] = {seTableNumber,     seRowNumber,       seFieldNumber,   edtValue,
                      btnGetTableStruct, btnGetFieldStruct, btnReadTable,    btnWriteTable,
                      btnShowTablesDlg,  btnInitTable,      btnExportTables, btnImportTables,
                      edtFileName,       btnOpenFile};
  for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

// Reads the field type once and lets it decide the length of the block: a string field ends after
// its size, a number field adds its minimum and maximum.
void TfmTable::AddFieldBlock(const std::string& Indent) {
  TDriver& d = Driver();
  Memo->appendPlainText(QS(fmt::format("{}{}: {}", Indent, "Название поля", d.Get_FieldName())));
  const bool isString = d.Get_FieldType();
  Memo->appendPlainText(isString ? "Тип поля: строка" : "Тип поля: число");
  Memo->appendPlainText(QS(fmt::format("{}{}: {}", Indent, "Размер поля", d.Get_FieldSize())));
  if (isString) return;
  // The limits are shown as unsigned 32-bit numbers: a stored -1 would read 4294967295.
  Memo->appendPlainText(
      QS(fmt::format("{}: {}", "Мин. значение", static_cast<uint32_t>(d.Get_MINValueOfField()))));
  Memo->appendPlainText(
      QS(fmt::format("{}: {}", "Макс. значение", static_cast<uint32_t>(d.Get_MAXValueOfField()))));
}

// The field type left in the driver picks the property to read. A number goes through the same
// unsigned conversion as the limits in AddFieldBlock, so that a value and its limits compare on
// one scale.
void TfmTable::ShowValue() {
  TDriver& d = Driver();
  if (d.Get_FieldType())
    edtValue->setText(QS(d.Get_ValueOfFieldString()));
  else
    edtValue->setText(QString::number(static_cast<uint32_t>(d.Get_ValueOfFieldInteger())));
}

void TfmTable::btnGetTableStructClick() {
  TButtonsOff off(*this);
  // Cleared before the call, so that after a failure the memo is empty and does not show the lines
  // of an earlier table.
  Memo->clear();
  TDriver& d = Driver();
  d.Set_TableNumber(seTableNumber->value());
  if (d.GetTableStruct() != 0) return;
  Memo->appendPlainText(QS(fmt::format("{}: {}", "Название таблицы", d.Get_TableName())));
  // After GetTableStruct these two properties hold counts, while btnReadTableClick and
  // btnWriteTableClick use the same properties as the position of one field. Those handlers
  // therefore have to set them again from the spin boxes before their call.
  Memo->appendPlainText(QS(fmt::format("Количество рядов: {}", d.Get_RowNumber())));
  Memo->appendPlainText(QS(fmt::format("{}: {}", "Количество полей", d.Get_FieldNumber())));
}

void TfmTable::btnGetFieldStructClick() {
  TButtonsOff off(*this);
  Memo->clear();
  TDriver& d = Driver();
  d.Set_TableNumber(seTableNumber->value());
  d.Set_FieldNumber(seFieldNumber->value());
  if (d.GetFieldStruct() != 0) return;
  AddFieldBlock("");
}

void TfmTable::btnReadTableClick() {
  TButtonsOff off(*this);
  Memo->clear();
  TDriver& d = Driver();
  d.Set_TableNumber(seTableNumber->value());
  d.Set_FieldNumber(seFieldNumber->value());
  d.Set_RowNumber(seRowNumber->value());
  // On failure the memo stays empty, but edtValue keeps its earlier text, which then does not
  // belong to the numbers entered.
  if (d.ReadTable() != 0) return;
  AddFieldBlock("");
  ShowValue();
}

void TfmTable::btnWriteTableClick() {
  TButtonsOff off(*this);
  Memo->clear();
  TDriver& d = Driver();
  d.Set_TableNumber(seTableNumber->value());
  d.Set_FieldNumber(seFieldNumber->value());
  d.Set_RowNumber(seRowNumber->value());
  // The value goes out as text for number fields too; the page does not convert or check it.
  d.Set_ValueOfFieldString(edtValue->text().toStdString());
  // A failed write leaves the typed text in place for another try. After a successful one,
  // ShowValue replaces it with the value the driver holds.
  if (d.WriteTable() != 0) return;
  Memo->appendPlainText("Структура поля:");
  AddFieldBlock("    ");
  ShowValue();
}

void TfmTable::btnShowTablesDlgClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // The top-level window is given as the parent, not this page, and it has to be set before the
  // dialog is called up.
  d.Set_ParentWnd(static_cast<int32_t>(window()->winId()));
  d.ShowTablesDlg();
}

void TfmTable::btnInitTableClick() {
  TButtonsOff off(*this);
  const int answer = velkor::ui::MessageBox(
      {this, ResText("Вы уверены?"), ResText("Инициализировать таблицы"), QMessageBox::Warning,
       QMessageBox::Yes | QMessageBox::No, QMessageBox::No});
  // Only Yes goes on to InitTable; any other end of the question leaves the tables as they are.
  if (answer != velkor::ui::mrYes) return;
  Driver().InitTable();
}

void TfmTable::btnExportTablesClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // The name is passed on as it stands in the edit, typed or picked, without a check by the page.
  d.Set_FileName(edtFileName->text().toStdString());
  d.ExportTables();
}

void TfmTable::btnImportTablesClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_FileName(edtFileName->text().toStdString());
  d.ImportTables();
}

// Only picks a name; no table is saved or loaded until the export or import button is pressed.
// Both of those use the same edit.
void TfmTable::btnOpenFileClick() {
  // The forms' own save dialog, with the extension added to a name typed
  // without one before the question about overwriting.
  QFileDialog dialog(this);
  dialog.setObjectName("dlgSave");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(velkor::ui::NameFilters("CSV (*.csv)|*.csv|ALL (*.*)|*.*"));
  dialog.setDefaultSuffix("csv");
  // Opens the dialog on the name already entered, if there is one.
  if (!edtFileName->text().isEmpty()) dialog.selectFile(edtFileName->text());
  // A cancelled dialog leaves the earlier name in the edit.
  if (velkor::ui::ShowModal(dialog) != velkor::ui::mrOk || dialog.selectedFiles().isEmpty()) return;
  edtFileName->setText(dialog.selectedFiles().first());
}
