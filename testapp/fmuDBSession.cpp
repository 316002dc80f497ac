#include "testapp/fmuDBSession.h"

#include <fmt/printf.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/BinUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "platform/ui/Forms.h"
#include "testapp/MemoReport.h"
#include "testapp/VelprobeMain.h"
#include "testapp/fmuDB.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

namespace dbsession {
namespace {

// Lines between the receipts of the control tape.
constexpr int kFeedLines = 2;
// How often a running sum list shows its lines so far.
constexpr int kShowLinesMs = 200;

// "Прервать" off again on every way out of a walk, once the other buttons
// are back.
struct TStopButtonOff {
  ~TStopButtonOff() { Button->setEnabled(false); }
  QPushButton* Button;
};

// A walk's hold on the page while it runs: "Прервать" on, the other buttons
// off and the window locked (no other page calls the driver while the walk
// lets the window work); all back on every way out.
struct TWalk {
  TWalk(TPage& Page, QPushButton* Stop, bool& StopFlag) : StopOff{Stop}, Off(Page), Lock(Page) {
    Stop->setEnabled(true);
    StopFlag = false;
  }
  TStopButtonOff StopOff;
  TButtonsOff Off;
  TWindowLock Lock;
};

}  // namespace
}  // namespace dbsession

std::string DBDocTypeText(int DocType) {
  switch (DocType) {
    case 1:
      return GetRes("ПРИХОД");
    case 2:
      return GetRes("РАСХОД");
    case 3:
      return GetRes("ВОЗВРАТ ПРИХОДА");
    case 4:
      return GetRes("ВОЗВРАТ РАСХОДА");
    default:
      return "";
  }
}

TfmDBSession::TfmDBSession(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmDBSession");
  setWindowTitle(ResText("Контрольная лента"));

  auto* grid = new QGridLayout;
  int row = 0;
  untDBPages::AddFileInputs(this, *grid, row, edtSerialNumber, edtDBFilePath);
  edtSessionNumber = untPageControls::DigitsEdit(this, "edtSessionNumber", 5, "1");
  grid->addWidget(FormLabel(this, "lblSessionNumber", "Номер смены:", edtSessionNumber), row, 0);
  grid->addWidget(edtSessionNumber, row++, 1);
  btnDBPrintKL = untPageControls::Button(this, "btnDBPrintKL", "Распечатать контрольную ленту");
  btn1 = untPageControls::Button(this, "btn1", "Суммы чеков за смену");
  btnStopPrintKL = untPageControls::Button(this, "btnStopPrintKL", "Прервать");
  btnStopPrintKL->setEnabled(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnDBPrintKL);
  buttons->addWidget(btn1);
  buttons->addWidget(btnStopPrintKL);
  buttons->addStretch();
  grid->addLayout(buttons, row++, 1);
  grid->setColumnStretch(1, 1);

  Memo = NewReportMemo(this, true);
  auto* page = new QVBoxLayout(this);
  page->addLayout(grid);
  page->addWidget(Memo, 1);

  using velkor::ui::OnEvent;
  OnEvent(btnDBPrintKL, &QPushButton::clicked, this, [this] { btnDBPrintKLClick(); });
  OnEvent(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
  OnEvent(btnStopPrintKL, &QPushButton::clicked, this, [this] { FStopFlag = true; });
}

void TfmDBSession::QuerySession(TDriver& D) {
  D.Set_SessionNumber(StrToInt(edtSessionNumber->text().toStdString()));
  untDBPages::FileInputsToDriver(D, edtSerialNumber, edtDBFilePath);
  Check(D.DBQueryDocumentsInSession());
}

void TfmDBSession::EndWalk(TDriver& D, int LastResult) {
  if (LastResult == untDBPages::kNoDocument) D.ClearResult();
}

void TfmDBSession::NothingFound() {
  velkor::ui::MessageBox({this, ResText("Нет найденных документов"),
                          QString::fromStdString(VelprobeApplicationTitle()), QMessageBox::NoIcon,
                          QMessageBox::Ok});
}

void TfmDBSession::btnDBPrintKLClick() {
  dbsession::TWalk walk(*this, btnStopPrintKL, FStopFlag);
  int count = 0;
  TDriver& d = Driver();
  QuerySession(d);
  int r = 0;
  do {
    r = d.DBPrintNextDocument();
    if (r == 0) {
      d.Set_StringQuantity(dbsession::kFeedLines);
      d.FeedDocument();
      ++count;
    }
    QCoreApplication::processEvents();
  } while (r == 0 && !FStopFlag);
  EndWalk(d, r);
  if (count > 0)
    d.FinishDocument();
  else
    NothingFound();
}

void TfmDBSession::btn1Click() {
  dbsession::TWalk walk(*this, btnStopPrintKL, FStopFlag);
  int count = 0;
  Memo->clear();
  TDriver& d = Driver();
  QuerySession(d);
  int r = 0;
  {
    TMemoReport report(Memo);
    QElapsedTimer shown;
    shown.start();
    const std::string session = GetRes("СМЕНА %d/ФД %d");
    const std::string receipt = GetRes("  КАССОВЫЙ ЧЕК/");
    const std::string total = GetRes("ИТОГ =");
    do {
      r = d.DBGetNextDocument();
      if (r != 0) break;
      ++count;
      const std::string kind = DBDocTypeText(d.Get_DBDocType());
      if (!kind.empty()) {
        report.AddRaw(fmt::sprintf(session, d.Get_SessionNumber(), d.Get_DocumentNumber()));
        report.AddRaw(untDBPages::DateTimeText(d.Get_Date(), d.Get_Time()) + receipt + kind);
        report.AddRaw(total + FormatFixed(CurrencyToDouble(d.Get_Summ1()), 2));
        report.AddRaw("");
      }
      // The lines are shown now and then: a repaint a document would cost
      // more than the walk.
      if (shown.elapsed() >= dbsession::kShowLinesMs) {
        report.Flush();
        shown.restart();
      }
      QCoreApplication::processEvents();
    } while (!FStopFlag);
    // The list shows from its first receipt.
    report.CaretToStart();
  }
  EndWalk(d, r);
  if (count == 0) NothingFound();
}
