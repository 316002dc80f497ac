/*
 * Shows the errors collected while tables were written: a small fixed-size warning with their
 * count, and from it a resizable report that lists them in a grid. Both windows keep a reference
 * to the caller's TTableReport, which must outlive them, and both are run modally by the two
 * functions at the end. The report's grid is filled by UpdatePage before the window is shown, and
 * an event filter then keeps its last column fitted to the viewport. Saving goes through a file
 * dialog to the report's own SaveToFile.
 */
#include "settings/ui/fmuWriteTableError.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include "foundation/LangUtils.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "settings/TableReport.h"
#include "settings/ui/UiText.h"

namespace {

// Where the report's save dialog opens: the folder of the last report the
// user saved, for the life of the process.
QString gReportFolder;

// The count replaces %d as plain text after ResText has handled the pattern, so whatever ResText
// returns must still contain %d. A count of 3 turns "Всего ошибок: %d" into "Всего ошибок: 3".
QString FormatCount(const char* Pattern, int Count) {
  return ResText(Pattern).replace("%d", QString::number(Count));
}

}  // namespace

TfmWriteTableError::TfmWriteTableError(QWidget* Parent, TTableReport& Report)
    : TBaseForm(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), FReport(Report) {
  setObjectName("fmWriteTableError");
  setWindowTitle(ResText("Внимание!"));
  setFixedSize(353, 129);
  auto* label = new QLabel(ResText("Во время записи таблиц возникли ошибки"), this);
  label->setObjectName("lblMessage");
  label->setGeometry(64, 16, 281, 17);
  lblCount = new QLabel(FormatCount("Всего ошибок: %d", Report.Count()), this);
  lblCount->setObjectName("lblCount");
  lblCount->setGeometry(64, 40, 281, 17);
  btnShowReport = new QPushButton(ResText("Показать отчет"), this);
  btnShowReport->setObjectName("btnShowReport");
  btnShowReport->setGeometry(128, 88, 129, 25);
  btnClose = new QPushButton(ResText("Закрыть"), this);
  btnClose->setObjectName("btnClose");
  btnClose->setGeometry(264, 88, 81, 25);
  velkor::ui::SetDefaultButtons(*this, btnShowReport, btnClose);
  velkor::ui::SetModalResult(btnClose, velkor::ui::mrCancel);
  // Only btnClose is given a modal result here; this button opens the report with the warning as
  // its owner.
  velkor::ui::OnEvent(btnShowReport, &QPushButton::clicked, this,
                      [this] { ShowWriteTableReportDlg(this, FReport); });
}

// The base paints first, so the icon lands on top. Starting at 15 and at most 32 wide, it ends by
// x = 47, clear of the labels at 64.
void TfmWriteTableError::paintEvent(QPaintEvent* Event) {
  TBaseForm::paintEvent(Event);
  QPainter painter(this);
  const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
  painter.drawPixmap(15, 15, icon.pixmap(32, 32));
}

TfmWriteTableReport::TfmWriteTableReport(QWidget* Parent, TTableReport& Report)
    : TBaseForm(Parent), FReport(Report) {
  setObjectName("fmWriteTableReport");
  setWindowTitle(ResText("Отчет об ошибках"));
  Grid = new QTableWidget(this);
  Grid->setObjectName("Grid");
  Grid->verticalHeader()->setVisible(false);
  Grid->setColumnCount(6);
  const QStringList titles{ResText("Табл."),          ResText("Ряд"),
                           ResText("Поле"),           ResText("Текущее значение"),
                           ResText("Новое значение"), ResText("Ошибка")};
  Grid->setHorizontalHeaderLabels(titles);
  const QFontMetrics metrics(Grid->font());
  // Each column starts as wide as its heading plus 10 pixels; StretchLastColumn refits the last
  // one later.
  for (int c = 0; c < 6; ++c) Grid->setColumnWidth(c, metrics.horizontalAdvance(titles[c]) + 10);
  Grid->verticalHeader()->setDefaultSectionSize(metrics.height() + 5);
  FLastWidth = Grid->columnWidth(5);
  // The last column fills the grid once the grid has its size: the window's
  // own resize comes before its layout sizes the grid, and none comes when
  // the window is shown at the size it was made with.
  Grid->viewport()->installEventFilter(this);
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setSizeGripEnabled(false);
  btnSave = new QPushButton(ResText("Сохранить"), this);
  btnSave->setObjectName("btnSave");
  // An auto-default button in a Qt dialog takes over the default role when it gets the focus; this
  // one must not, since Enter is meant for btnClose.
  btnSave->setAutoDefault(false);
  btnClose = new QPushButton(ResText("Закрыть"), this);
  btnClose->setObjectName("btnClose");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnSave);
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Grid, 1);
  layout->addLayout(buttons);
  layout->addWidget(StatusBar);
  resize(475, 345);
  setMinimumSize(475, 345);
  velkor::ui::SetDefaultButtons(*this, btnClose, btnClose);
  velkor::ui::SetModalResult(btnClose, velkor::ui::mrOk);
  velkor::ui::OnEvent(btnSave, &QPushButton::clicked, this, [this] { Save(); });
}

// The row count is set first because setItem needs existing rows. The grid owns the items and
// deletes those a repeated call replaces. An empty report gives no rows and a count of 0.
void TfmWriteTableReport::UpdatePage() {
  Grid->setRowCount(FReport.Count());
  for (int i = 0; i < FReport.Count(); ++i) {
    const TTableReportItem& item = FReport.Items(i);
    const QString cells[6] = {QString::number(item.TableNumber),
                              QString::number(item.RowNumber),
                              QString::number(item.FieldNumber),
                              Q(item.CurrentValue),
                              Q(item.NewValue),
                              Q(item.ErrorText)};
    for (int c = 0; c < 6; ++c) {
      // The device's or the driver's refusal may run to several lines.
      const QString text = QString(cells[c]).replace("\r\n", "\n");
      auto* cell = new QTableWidgetItem(text);
      // A value or a refusal wider than its column reads whole under the pointer.
      if (c >= 3) cell->setToolTip(text);
      Grid->setItem(i, c, cell);
    }
  }
  StatusBar->showMessage(FormatCount("Количество ошибок: %d", FReport.Count()));
  StretchLastColumn();
}

void TfmWriteTableReport::StretchLastColumn() {
  int sum = 0;
  for (int c = 0; c < 6; ++c) sum += Grid->columnWidth(c);
  // Gives the last column what the other five leave, less 5 pixels. With widths 50, 50, 50, 120,
  // 120 and 60 the sum is 450; a viewport of 470 gives 60 + 470 - 450 - 5 = 75.
  const int width = Grid->columnWidth(5) + Grid->viewport()->width() - sum - 5;
  // The result is negative when the other columns alone overfill the viewport, hence the floor of
  // 0.
  Grid->setColumnWidth(5, std::max(0, width));
  // A row whose texts wrap at these widths grows to show them whole.
  const int least = Grid->verticalHeader()->defaultSectionSize();
  // Heights come after the width, because the width decides where the texts wrap.
  for (int r = 0; r < Grid->rowCount(); ++r) {
    Grid->resizeRowToContents(r);
    if (Grid->rowHeight(r) < least) Grid->setRowHeight(r, least);
  }
}

// Refits on the viewport's resize, then leaves it to the base whether the event goes on.
bool TfmWriteTableReport::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Grid->viewport() && Event->type() == QEvent::Resize) StretchLastColumn();
  return TBaseForm::eventFilter(Watched, Event);
}

void TfmWriteTableReport::Save() {
  velkor::ui::TFileDialogRequest request{
      this,
      "SaveDialog",
      true,
      ResText("Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*"),
      1,
      gReportFolder,
      ResText("Отчет об ошибках.txt")};
  // When the dialog returns false, neither the remembered folder nor the disk is touched.
  if (!velkor::ui::RunFileDialog(request)) return;
  // The dialog hands the chosen path back in the request that carried the suggested name. The
  // folder is remembered before the write, so it stays even if saving fails.
  gReportFolder = QFileInfo(request.FileName).absolutePath();
  FReport.SaveToFile(request.FileName.toStdString());
}

void ShowWriteTableErrorDlg(QWidget* Owner, TTableReport& Report) {
  TfmWriteTableError form(Owner, Report);
  velkor::ui::ShowModal(form);
}

// The constructor leaves the grid without rows, so UpdatePage has to run before the window goes
// modal.
void ShowWriteTableReportDlg(QWidget* Owner, TTableReport& Report) {
  TfmWriteTableReport form(Owner, Report);
  form.UpdatePage();
  velkor::ui::ShowModal(form);
}
