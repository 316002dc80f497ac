#include "testapp/fmuFNArchive.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/untUtil.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "testapp/VelprobeMain.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

namespace fnarchive {
namespace {

constexpr const char* kArchiveFilter =
    "Отчет о считывании ФД (*.crpt)|*.crpt|Отчет о считывании ФД (*.txt)|*.txt";
constexpr int kBinaryFilter = 1;
constexpr int kTextFilter = 2;
constexpr int kTaxServiceArchive = 2;

}  // namespace
}  // namespace fnarchive

int ArchivePercent(int Done, int Total) {
  if (Total <= 0) return 0;
  return static_cast<int>(std::nearbyint(static_cast<double>(Done) * 100.0 / Total));
}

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
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), serial);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw EConvertError("'" + text + "' is not a valid integer value");
  char name[64];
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
  Progress->setRange(0, 1);
  Progress->setValue(0);
  Progress->setTextVisible(false);
  lblPercent = new QLabel("0%", this);
  lblPercent->setObjectName("lblPercent");
  btnStop = Button(this, "btnStop", "Прервать");
  btnStop->setEnabled(false);

  auto* crpt = Group(this, "gbArchive", "Выгрузка архива ФН (для ЦРПТ)");
  auto* range = new QGridLayout(crpt);
  range->addWidget(lblFirst, 0, 0);
  range->addWidget(seFirstDocumentNumber, 0, 1);
  range->addWidget(btnReadLastDoc, 1, 2);
  range->addWidget(lblLast, 1, 0);
  range->addWidget(seLastDocumentNumber, 1, 1);
  range->addWidget(chkIncludeMarkingOnly, 2, 0, 1, 3);
  range->addWidget(btnReadFNArchive, 3, 0, 1, 3, Qt::AlignLeft);
  range->setColumnStretch(3, 1);
  auto* report = Group(this, "gbReport", "Отчет о считывании ФД для ФФД 1.2 (файлы .fnc и .txt)");
  auto* reportLayout = new QVBoxLayout(report);
  reportLayout->addWidget(btnReadFNArchive2, 0, Qt::AlignLeft);
  auto* progress = new QHBoxLayout;
  progress->addWidget(Progress, 1);
  progress->addWidget(lblPercent);
  progress->addWidget(btnStop);
  auto* page = new QVBoxLayout(this);
  page->addWidget(crpt);
  page->addWidget(report);
  page->addLayout(progress);
  page->addStretch();

  using velkor::ui::OnEvent;
  OnEvent(btnReadFNArchive, &QPushButton::clicked, this, [this] { btnReadFNArchiveClick(); });
  OnEvent(btnReadLastDoc, &QPushButton::clicked, this, [this] { btnReadLastDocClick(); });
  OnEvent(btnReadFNArchive2, &QPushButton::clicked, this, [this] { btnReadFNArchive2Click(); });
  OnEvent(btnStop, &QPushButton::clicked, this, [this] { FStopFlag = true; });
}

template <class F>
void TfmFNArchive::Export(F Action) {
  EnableButtons(false);
  // Other pages stay off the driver while the window processes messages.
  TWindowLock lock(*this);
  RunThenEnd(Action, [this] {
    EnableButtons(true);
    btnStop->setEnabled(false);
  });
}

void TfmFNArchive::ShowPercent(int Done, int Total) {
  lblPercent->setText(QString::number(ArchivePercent(Done, Total)) + "%");
}

void TfmFNArchive::FileSaved() {
  velkor::ui::MessageBox({this, ResText("Файл успешно сохранен"),
                          QString::fromStdString(VelprobeApplicationTitle()),
                          QMessageBox::Information, QMessageBox::Ok});
}

void TfmFNArchive::btnReadLastDocClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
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
    if (last < first)
      throw std::runtime_error(
          GetRes("Номер последнего документа не может быть меньше номера первого документа"));
    lblPercent->setText("0%");
    Progress->setRange(0, last - first);
    Progress->setValue(0);
    Check(d.ResetECR());
    Check(d.FNBeginReadArchive());
    btnStop->setEnabled(true);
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
    d.Set_FNArchiveType(request.FilterIndex - 1);
    d.Set_MarkingOnly(chkIncludeMarkingOnly->isChecked() ? VARIANT_TRUE : VARIANT_FALSE);
    Check(d.FNSaveArchive());
    FileSaved();
  });
}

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
