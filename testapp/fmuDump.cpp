/*
 * Shows a byte image as a hexadecimal table in a modal window, and saves it or compares it with a
 * file the user picks. ShowDump makes the form on the stack, gives it the bytes through SetDump
 * and builds the table with FillGrid before the window opens. That order matters, because the
 * table is built from the stored copy. Both buttons work on the same copy, not on the texts in the
 * cells.
 */
#include "testapp/fmuDump.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/FileUtils.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "testapp/VelprobeMain.h"

namespace {

constexpr int kBytesPerRow = 16;
constexpr const char* kAllFiles = "Все файлы(*.*)|*.*";

// The item has no owner until setItem hands it to the table, which deletes it with the table or
// when another item takes its place.
QTableWidgetItem* Cell(const std::string& Text) {
  auto* item = new QTableWidgetItem(QString::fromStdString(Text));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setTextAlignment(Qt::AlignCenter);
  return item;
}

}  // namespace

TfmDump::TfmDump(QWidget* Parent) : TBaseForm(Parent) {
  setObjectName("fmDump");
  setWindowTitle(ResText("Дамп"));
  btnSave = FormButton(this, "btnSave", "Сохранить");
  btnCompare = FormButton(this, "btnCompare", "Сравнить с эталоном");
  Grid = new QTableWidget(1, kBytesPerRow + 1, this);
  Grid->setObjectName("Grid");
  // The minimum first: the default is held to it.
  Grid->horizontalHeader()->setMinimumSectionSize(20);
  Grid->horizontalHeader()->setDefaultSectionSize(20);
  Grid->verticalHeader()->setMinimumSectionSize(18);
  Grid->verticalHeader()->setDefaultSectionSize(18);
  Grid->horizontalHeader()->hide();
  Grid->verticalHeader()->hide();
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Two digits fill a 20-pixel cell: never "…" in place of them.
  Grid->setTextElideMode(Qt::ElideNone);
  Grid->setWordWrap(false);
  // The header row is the table's first row, as the offsets are its first
  // column.
  Grid->setColumnWidth(0, 60);
  Grid->setItem(0, 0, Cell(""));
  // Column 0 holds the offsets, so byte position c stands in column c + 1: position 15 is headed
  // "0F" in column 16.
  for (int c = 0; c < kBytesPerRow; ++c) Grid->setItem(0, c + 1, Cell(fmt::format("{:02X}", c)));

  auto* top = new QHBoxLayout;
  top->addWidget(btnSave);
  top->addWidget(btnCompare);
  top->addStretch();
  auto* column = new QVBoxLayout(this);
  column->addLayout(top);
  column->addWidget(Grid, 1);
  // The columns take 60 + 16 * 20 = 380 pixels; the other 60 are left for what surrounds them.
  resize(60 + kBytesPerRow * 20 + 60, 440);

  using velkor::ui::OnEvent;
  OnEvent(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  OnEvent(btnCompare, &QPushButton::clicked, this, [this] { btnCompareClick(); });
}

// Only stores the copies: the table keeps its old cells until FillGrid runs.
void TfmDump::SetDump(const std::string& ADump, const TDeviceRec& ADevice) {
  FDump = ADump;
  FDevice = ADevice;
}

void TfmDump::FillGrid() {
  // Rounds up to whole rows: 17 bytes give (17 + 15) / 16 = 2. An empty image gives 0, raised to
  // 1, so a row with offset 000000 and blank cells is still shown.
  const int rows =
      std::max<int>(1, static_cast<int>((FDump.size() + kBytesPerRow - 1) / kBytesPerRow));
  Grid->setRowCount(rows + 1);
  for (int r = 1; r <= rows; ++r) {
    const size_t offset = static_cast<size_t>(r - 1) * kBytesPerRow;
    Grid->setItem(r, 0, Cell(fmt::format("{:06X}", offset)));
    for (int c = 0; c < kBytesPerRow; ++c) {
      const size_t at = offset + static_cast<size_t>(c);
      // Cells past the end stay blank: 17 bytes leave 15 of them in the second row. The cast keeps
      // bytes from 80 up positive where char is signed.
      Grid->setItem(r, c + 1,
                    Cell(at < FDump.size() ? fmt::format("{:02X}", static_cast<uint8_t>(FDump[at]))
                                           : std::string()));
    }
  }
}

void TfmDump::btnSaveClick() {
  SaveDump(this, FDump);
}

void TfmDump::btnCompareClick() {
  velkor::ui::TFileDialogRequest request;
  request.Owner = this;
  request.ObjectName = "OpenDialog";
  request.Caption = ResText("Выбрать эталонный файл");
  request.Filter = ResText(kAllFiles);
  if (!velkor::ui::RunFileDialog(request)) return;
  // A regular file only (a FIFO or a device would hold the window), read
  // only when its size can match.
  std::string reference;
  // A file that could not be read counts as different, and the contents are compared only after a
  // successful read.
  const bool same =
      ReadRegularFile(request.FileName.toStdString(), FDump.size(), FDump.size(), reference) &&
      reference == FDump;
  const char* text =
      same ? "Прошивка совпадает с эталонной." : "Прошивка не совпадает с эталонной.";
  velkor::ui::MessageBox({this, ResText(text), QString::fromStdString(VelprobeApplicationTitle()),
                          QMessageBox::NoIcon, QMessageBox::Ok});
}

void ShowDump(QWidget* Owner, const std::string& ADump, const TDeviceRec& ADevice) {
  TfmDump viewer(Owner);
  viewer.SetDump(ADump, ADevice);
  viewer.FillGrid();
  velkor::ui::ShowModal(viewer);
}

void SaveDump(QWidget* Owner, const std::string& ADump) {
  velkor::ui::TFileDialogRequest request;
  request.Owner = Owner;
  request.ObjectName = "SaveDialog";
  request.Save = true;
  request.Filter = ResText(kAllFiles);
  if (!velkor::ui::RunFileDialog(request)) return;
  WriteFileData(request.FileName.toStdString(), ADump);
}
