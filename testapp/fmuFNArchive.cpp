/*
 * Pulls numbered documents and notifications out of the FN through the shared driver and gets them
 * written to files. The long jobs run inside Export and pump the event queue between steps, so the
 * bar repaints. The two document exports use the driver's begin, item by item and save calls in
 * that order, and poll FStopFlag, which the stop button sets during that pumping. The notification
 * export gathers everything in a local archive instead, saves it, and then confirms the entries to
 * the FN one by one.
 */
#include "testapp/fmuFNArchive.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "foundation/VersionInfo.h"
#include "foundation/untUtil.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "testapp/VelprobeMain.h"
#include "testapp/untDriver.h"
#include "testapp/untFNNotificationArchive.h"
#include "testapp/untNotificationReading.h"
#include "testapp/untPageControls.h"

namespace fnarchive {
namespace {

// Pairs of caption and mask split by bars. A pair's place, counted from 1, comes back as
// FilterIndex, so a new pair in front would shift both constants below and the archive type
// derived from them.
constexpr const char* kArchiveFilter =
    "Отчет о считывании ФД (*.crpt)|*.crpt|Отчет о считывании ФД (*.txt)|*.txt";
constexpr int kBinaryFilter = 1;
constexpr int kTextFilter = 2;
constexpr int kTaxServiceArchive = 2;
constexpr int kNotificationTextLength = 25;

}  // namespace
}  // namespace fnarchive

// A Total of zero or less gives 0, so an empty job never divides by zero. The product is formed in
// double and can't overflow int. With the default rounding mode 1 of 8 is 12.5 and gives 12, while
// 3 of 8 is 37.5 and gives 38.
int ArchivePercent(int Done, int Total) {
  if (Total <= 0) return 0;
  return static_cast<int>(std::nearbyint(static_cast<double>(Done) * 100.0 / Total));
}

// Characters are dropped, not replaced: "AB/1.2" becomes "AB12", and a text with nothing allowed
// becomes empty. Dots go too, so an extension has to be appended after the call.
std::string SafeFileNamePart(const std::string& Text) {
  std::string s;
  for (const char c : Text)
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
        c == '-')
      s += c;
  return s;
}

std::string ArchiveFileName(const std::string& Serial, int First, int Last) {
  const std::string text = Trim2(Serial);
  long long serial = 0;
  // from_chars stops at the first non-digit without reporting an error, so the end pointer is
  // compared as well: "12A" would parse as 12 but is refused here.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), serial);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw EConvertError("'" + text + "' is not a valid integer value");
  char name[64];
  // The precision pads with zeros: serial 1234 with documents 1 to 5 gives
  // Arc_0000000000001234_01_05. Longer numbers are written in full, and even the widest three fit
  // the 64 bytes.
  std::snprintf(name, sizeof name, "Arc_%.16lld_%.2d_%.2d", serial, First, Last);
  return SafeFileNamePart(name);
}

TfmFNArchive::TfmFNArchive(QWidget* Parent) : TPage(Parent) {
  using namespace untPageControls;
  setObjectName("fmFNArchive");
  setWindowTitle(ResText("Архив ФН"));

  seFirstDocumentNumber = Spin(this, "seFirstDocumentNumber", 1, 2147483647, 1);
  seLastDocumentNumber = Spin(this, "seLastDocumentNumber", 1, 2147483647, 1);
  QLabel* lblFirst =
      FormLabel(this, "lblFirstDocumentNumber", "Номер первого ФД:", seFirstDocumentNumber);
  QLabel* lblLast =
      FormLabel(this, "lblLastDocumentNumber", "Номер последнего ФД:", seLastDocumentNumber);
  chkIncludeMarkingOnly =
      Box(this, "chkIncludeMarkingOnly", "Включать только чеки с тегом 1162", false);
  btnReadFNArchive = Button(this, "btnReadFNArchive", "Прочитать и сохранить архив ФН в файл...");
  btnReadFNArchive->setToolTip(ResText("Сохранить архив ФН в файл"));
  btnReadLastDoc = Button(this, "btnReadLastDoc", "Прочитать номер последнего ФД");
  btnReadFNArchive2 =
      Button(this, "btnReadFNArchive2", "Прочитать и сохранить отчет о считывании ФД в файл...");
  Progress = new QProgressBar(this);
  Progress->setObjectName("Progress");
  // A range of 0 to 0 would make Qt show a busy indicator, so the idle bar gets one step.
  Progress->setRange(0, 1);
  Progress->setValue(0);
  Progress->setTextVisible(false);
  lblPercent = new QLabel("0%", this);
  lblPercent->setObjectName("lblPercent");
  btnStop = Button(this, "btnStop", "Прервать");
  btnStop->setEnabled(false);
  chkDownloadAll = Box(this, "chkDownloadAll", "Выгрузить все уведомления", true);
  edtFirstNotification = Edit(this, "edtFirstNotification", fnarchive::kNotificationTextLength);
  edtFirstNotification->setText("1");
  edtFirstNotification->setToolTip(ResText("Номер первого уведомления для выгрузки"));
  edtNotificationCount = Edit(this, "edtNotificationCount", fnarchive::kNotificationTextLength);
  edtNotificationCount->setText("1");
  edtNotificationCount->setToolTip(ResText("Количество уведомлений для выгрузки"));
  QLabel* lblFirstNotification =
      FormLabel(this, "lblFirstNotification", "Номер первого увед.:", edtFirstNotification);
  QLabel* lblNotificationCount =
      FormLabel(this, "lblNotificationCount", "Кол-во уведомлений:", edtNotificationCount);
  btnSaveNotifications = Button(this, "btnSaveNotifications", "Выгрузить уведомления в файл...");
  btnGetNotificationCount = Button(this, "btnGetNotificationCount", "Запросить кол-во уведомлений");
  btnGetNotificationCount->setToolTip(ResText("Запросить количество уведомлений"));

  auto* crpt = Group(this, "gbArchive", "Выгрузка архива ФН (для ЦРПТ)");
  auto* range = new QGridLayout(crpt);
  range->addWidget(lblFirst, 0, 0);
  range->addWidget(seFirstDocumentNumber, 0, 1);
  range->addWidget(btnReadLastDoc, 1, 2);
  range->addWidget(lblLast, 1, 0);
  range->addWidget(seLastDocumentNumber, 1, 1);
  range->addWidget(chkIncludeMarkingOnly, 0, 2, Qt::AlignLeft);
  range->addWidget(btnReadFNArchive, 2, 0, 1, 3, Qt::AlignLeft);
  range->setColumnStretch(3, 1);
  auto* report = Group(this, "gbReport", "Отчет о считывании ФД для ФФД 1.2 (файлы .fnc и .txt)");
  auto* reportLayout = new QVBoxLayout(report);
  reportLayout->addWidget(btnReadFNArchive2, 0, Qt::AlignLeft);
  auto* marked =
      Group(this, "gbNotifications", "Отчет о реализации маркированного товара (ФФД 1.2)");
  auto* notifications = new QGridLayout(marked);
  notifications->addWidget(chkDownloadAll, 0, 0, 1, 3, Qt::AlignLeft);
  notifications->addWidget(lblFirstNotification, 1, 0);
  notifications->addWidget(edtFirstNotification, 1, 1);
  notifications->addWidget(btnGetNotificationCount, 1, 2);
  notifications->addWidget(lblNotificationCount, 2, 0);
  notifications->addWidget(edtNotificationCount, 2, 1);
  notifications->addWidget(btnSaveNotifications, 2, 2);
  notifications->setColumnStretch(3, 1);
  auto* progress = new QHBoxLayout;
  progress->addWidget(Progress, 1);
  progress->addWidget(lblPercent);
  progress->addWidget(btnStop);
  auto* page = new QVBoxLayout(this);
  page->addWidget(crpt);
  page->addWidget(report);
  page->addWidget(marked);
  page->addLayout(progress);
  page->addStretch();

  using velkor::ui::OnEvent;
  OnEvent(btnReadFNArchive, &QPushButton::clicked, this, [this] { btnReadFNArchiveClick(); });
  OnEvent(btnReadLastDoc, &QPushButton::clicked, this, [this] { btnReadLastDocClick(); });
  OnEvent(btnReadFNArchive2, &QPushButton::clicked, this, [this] { btnReadFNArchive2Click(); });
  OnEvent(btnStop, &QPushButton::clicked, this, [this] { FStopFlag = true; });
  OnEvent(btnGetNotificationCount, &QPushButton::clicked, this,
          [this] { btnGetNotificationCountClick(); });
  OnEvent(btnSaveNotifications, &QPushButton::clicked, this,
          [this] { btnSaveNotificationsClick(); });
  // The stored state sets the box too.
  OnEvent(chkDownloadAll, &QCheckBox::toggled, this, [this] { chkDownloadAllClick(); });
  // The box was ticked before its signal was connected, so the two number fields are brought in
  // line by hand once.
  chkDownloadAllClick();
}

// The base call comes first, as it may turn the stop button on with the others, and the next line
// takes that back. The document exports turn it on themselves once reading has begun.
void TfmFNArchive::EnableButtons(bool Value) {
  TPage::EnableButtons(Value);
  if (Value) btnStop->setEnabled(false);
}

void TfmFNArchive::chkDownloadAllClick() {
  const bool some = !chkDownloadAll->isChecked();
  edtFirstNotification->setEnabled(some);
  edtNotificationCount->setEnabled(some);
}

// The lock lives until the function returns, so it outlasts the closing step that brings the
// buttons back. A plain return inside Action, on a cancelled dialog or a stop, takes the same way
// out.
template <class F>
void TfmFNArchive::Export(F Action) {
  EnableButtons(false);
  // Other pages stay off the driver while the window processes messages.
  TWindowLock lock(*this);
  RunThenEnd(Action, [this] { EnableButtons(true); });
}

void TfmFNArchive::ShowPercent(int Done, int Total) {
  lblPercent->setText(QString::number(ArchivePercent(Done, Total)) + "%");
}

void TfmFNArchive::ShowDone() {
  Progress->setValue(Progress->maximum());
  lblPercent->setText("100%");
}

void TfmFNArchive::FileSaved() {
  velkor::ui::MessageBox({this, ResText("Файл успешно сохранен"),
                          QString::fromStdString(VelprobeApplicationTitle()),
                          QMessageBox::Information, QMessageBox::Ok});
}

void TfmFNArchive::btnReadLastDocClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // The document number is read from the driver only after the status call has succeeded. The spin
  // box clamps what it is given to its own range.
  Check(d.FNGetStatus());
  seLastDocumentNumber->setValue(d.Get_DocumentNumber());
}

void TfmFNArchive::btnReadFNArchiveClick() {
  Export([this] {
    TDriver& d = Driver();
    Check(d.FNGetStatus());
    const int first = seFirstDocumentNumber->value();
    const int last = seLastDocumentNumber->value();
    velkor::ui::TFileDialogRequest request;
    request.Owner = this;
    request.ObjectName = "SaveDialog";
    request.Save = true;
    request.Filter = ResText(fnarchive::kArchiveFilter);
    request.FileName = QString::fromStdString(ArchiveFileName(d.Get_SerialNumber(), first, last));
    if (!velkor::ui::RunFileDialog(request)) return;
    // Tested after the dialog, so a cancelled one ends quietly even with the numbers reversed.
    // Past this point there is at least one document to read.
    if (last < first)
      throw std::runtime_error(
          GetRes("Номер последнего документа не может быть меньше номера первого документа"));
    lblPercent->setText("0%");
    // One step a document: a range of one is a bar, not a busy indicator.
    Progress->setRange(0, last - first + 1);
    Progress->setValue(0);
    Check(d.ResetECR());
    Check(d.FNBeginReadArchive());
    btnStop->setEnabled(true);
    // Cleared just before the loop, since a true left by an earlier stopped export would end this
    // one before its first document.
    FStopFlag = false;
    for (int n = first; n <= last; ++n) {
      if (FStopFlag) return;
      d.Set_DocumentNumber(n);
      Check(d.FNReadArchiveItem());
      Progress->setValue(Progress->value() + 1);
      ShowPercent(n - first + 1, last - first + 1);
      // A click on "Прервать" is seen here.
      QApplication::processEvents();
      // The last item's click is seen here too: nothing saved then.
      if (FStopFlag) return;
    }
    std::string name = request.FileName.toStdString();
    if (request.FilterIndex == fnarchive::kBinaryFilter) name += ".crpt";
    if (request.FilterIndex == fnarchive::kTextFilter) name += ".txt";
    d.Set_FileName(name);
    // The one-based filter index becomes the archive type: .crpt gives 0, .txt gives 1. The report
    // export uses 2.
    d.Set_FNArchiveType(request.FilterIndex - 1);
    d.Set_MarkingOnly(chkIncludeMarkingOnly->isChecked() ? VARIANT_TRUE : VARIANT_FALSE);
    Check(d.FNSaveArchive());
    FileSaved();
  });
}

// Takes the documents from 1 to the number the status call reported, so the spin boxes play no
// part. The archive type is fixed and set before reading begins.
void TfmFNArchive::btnReadFNArchive2Click() {
  Export([this] {
    TDriver& d = Driver();
    Check(d.FNGetStatus());
    const int count = d.Get_DocumentNumber();
    velkor::ui::TFileDialogRequest request;
    request.Owner = this;
    request.ObjectName = "SaveDialog";
    request.Save = true;
    request.Filter = ResText(fnarchive::kArchiveFilter);
    request.FileName = QString::fromStdString(SafeFileNamePart(d.Get_SerialNumber()) + ".fnc");
    if (!velkor::ui::RunFileDialog(request)) return;
    lblPercent->setText("0%");
    // The max keeps the range valid when there is no document. With 10 documents the bar goes from
    // 1 to 10 in nine steps, and the tenth asks for 11, which QProgressBar ignores as out of
    // range.
    Progress->setRange(1, std::max(count, 1));
    Progress->setValue(1);
    Check(d.ResetECR());
    d.Set_FNArchiveType(fnarchive::kTaxServiceArchive);
    Check(d.FNBeginReadArchive());
    btnStop->setEnabled(true);
    FStopFlag = false;
    for (int n = 1; n <= count; ++n) {
      if (FStopFlag) return;
      d.Set_DocumentNumber(n);
      Check(d.FNReadArchiveItem());
      Progress->setValue(Progress->value() + 1);
      ShowPercent(n, count);
      // A click on "Прервать" is seen here.
      QApplication::processEvents();
      if (FStopFlag) return;
    }
    d.Set_FileName(request.FileName.toStdString());
    Check(d.FNSaveArchive());
    FileSaved();
    Progress->setValue(1);
  });
}

void TfmFNArchive::btnGetNotificationCountClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  Check(d.FNBeginReadNotifications());
  edtFirstNotification->setText(QString::number(d.Get_NotificationNumber()));
  edtNotificationCount->setText(QString::number(d.Get_NotificationCount()));
}

// Reading and confirming both step the same bar. The percent is taken from the bar after the step,
// and a value above the maximum is ignored, so extra steps can't show more than 100%.
void TfmFNArchive::StepProgress() {
  Progress->setValue(Progress->value() + 1);
  if (Progress->maximum() > 0) ShowPercent(Progress->value(), Progress->maximum());
}

// With All set, First and Count are ignored. Otherwise reading still starts at the FN's first
// notification, and those numbered below First are read and thrown away.
void TfmFNArchive::ReadNotifications(TFNNotificationArchive& Archive, int First, int Count,
                                     bool All) {
  TDriver& d = Driver();
  lblPercent->setText("0%");
  Progress->setValue(0);
  FStopFlag = false;
  Check(d.FNBeginReadNotifications());
  // Held in 64 bits because it is doubled below: each notification takes one step to read and one
  // to confirm, so 6 wanted make a range of 12.
  int64_t wanted = d.Get_NotificationCount();
  if (!All) {
    wanted = Count;
    const int64_t fnFirst = d.Get_NotificationNumber();
    // Numbers before the FN's first one are taken off the count. Asked for 10 from number 1 with
    // the FN starting at 5, it wants 10 - 4 = 6. Asked for 3 from number 1, it gets -1 and leaves
    // below without reading.
    if (First < fnFirst) wanted -= fnFirst - First;
    // None of those asked for is in the FN: the reduction must not turn a
    // count into "all from the first on", as a count of 0 asks.
    if (Count > 0 && wanted <= 0) {
      ShowDone();
      return;
    }
  }
  // Nothing to read still makes a bar, never a busy indicator.
  Progress->setRange(0, static_cast<int>(std::clamp<int64_t>(2 * wanted, 1, INT32_MAX)));
  Progress->setValue(0);
  while (const std::optional<TReadNotification> n = ReadNotification(d)) {
    if (!All && n->Number < First) continue;
    Archive.Add(n->Number, n->Data);
    StepProgress();
    // A Count of 0 leaves wanted at 0 or below, which the archive's count can't equal after an
    // Add, so the loop runs until the driver has no more.
    if (Archive.Notifications().Count() == wanted) return;
    QApplication::processEvents();
  }
}

void TfmFNArchive::btnSaveNotificationsClick() {
  Export([this] {
    TDriver& d = Driver();
    const std::string serial = d.ReadTableStr(18, 1, 4);
    const std::string rnm = d.ReadTableStr(18, 1, 3);
    const int model = d.GetModelID();
    int ffd = 0;
    // The place of the ffd value depends on the model. Model 19 is tested before the wider type
    // test, and 37 is kept out of that branch and uses the default place.
    if (model == 19) {
      ffd = d.ReadTableInt(10, 1, 4);
    } else if (d.IsModelType2() && model != 37) {
      ffd = d.ReadTableInt(10, 1, 29);
    } else {
      ffd = d.ReadTableInt(17, 1, 17);
    }
    // The device's fields as it keeps them, one byte a character.
    TFNNotificationArchive archive(VendorNameEn() + ": Ostvel " + ModuleVersion().ToString(),
                                   UnicodeToAnsi(rnm, CP_ACP), UnicodeToAnsi(serial, CP_ACP), ffd);
    ReadNotifications(archive, StrToInt(edtFirstNotification->text().toStdString()),
                      StrToInt(edtNotificationCount->text().toStdString()),
                      chkDownloadAll->isChecked());
    const TNotifications& list = archive.Notifications();
    if (list.Count() == 0) {
      ShowDone();
      return;
    }
    velkor::ui::TFileDialogRequest request;
    request.Owner = this;
    request.ObjectName = "dlgSaveNotifications";
    request.Save = true;
    request.Filter = "*.*|*.*";
    request.DefaultExt = "crpt2";
    // The list is not empty here, so both ends exist. Serial 0012 with notifications 5 to 10
    // proposes 0012_5_10.
    request.FileName = QString::fromStdString(
        SafeFileNamePart(serial + "_" + std::to_string(list.Items(0).Number()) + "_" +
                         std::to_string(list.Items(list.Count() - 1).Number())));
    if (!velkor::ui::RunFileDialog(request)) return;
    // Confirmed only once the file holds them: a failed write releases none.
    archive.SaveToFile(request.FileName.toStdString());
    // Each confirmation carries the number and the CRC of the saved entry. A failing Check ends
    // the loop there, with the file already written and the earlier entries confirmed.
    for (const auto& n : list) {
      d.Set_NotificationNumber(n->Number());
      d.Set_CheckSum(n->GetCRC());
      Check(d.FNConfirmNotificationRead());
      StepProgress();
      QApplication::processEvents();
    }
    // Fewer than the FN announced may have come.
    ShowDone();
    FileSaved();
  });
}
