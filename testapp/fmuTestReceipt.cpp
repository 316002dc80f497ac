#include "testapp/fmuTestReceipt.h"

#include <fmt/format.h>

#include <QGridLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <string>

#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

namespace {

using velkor::ui::OnEvent;

// The device prints the previous command still.
constexpr int kReceiptPrinting = 80;
// ECRMode: a document is open.
constexpr int kReceiptModeDocumentOpen = 8;
// 0.01 a piece, a thousandth of a piece: every line of the receipt costs 0.00.
constexpr Currency kReceiptPrice = kCurrencyScale / 100;
constexpr double kReceiptQuantity = 0.001;

}  // namespace

TfmTestReceipt::TfmTestReceipt(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmTestReceipt");
  setWindowTitle(ResText("Тестовый чек"));
  seSaleCount = untPageControls::Spin(this, "seSaleCount", 3);
  seLineCount = untPageControls::Spin(this, "seLineCount", 5);
  btnTestReceipt = FormButton(this, "btnTestReceipt", "Тестовый чек");

  auto* grid = new QGridLayout;
  grid->addWidget(FormLabel(this, "lblSaleCount", "Количество продаж:", seSaleCount), 0, 0);
  grid->addWidget(seSaleCount, 0, 1);
  grid->addWidget(FormLabel(this, "lblLineCount", "Количество строк:", seLineCount), 1, 0);
  grid->addWidget(seLineCount, 1, 1);
  grid->addWidget(btnTestReceipt, 2, 0);
  grid->setColumnStretch(2, 1);
  auto* page = new QVBoxLayout(this);
  page->addLayout(grid);
  page->addStretch();

  OnEvent(btnTestReceipt, &QPushButton::clicked, this, [this] { btnTestReceiptClick(); });
}

void TfmTestReceipt::btnTestReceiptClick() {
  EnableButtons(false);
  // The end step: the info panel shows the result that ended the receipt,
  // then the port is given back, whatever ended it.
  const auto endStep = [this] {
    EnableButtons(true);
    if (untDriver::DriverCreated()) Driver().UnlockPort();
  };
  RunThenEnd(
      [this] {
        // The busy repeats process messages: other pages stay off the driver.
        TWindowLock lock(*this);
        PrintReceipt();
      },
      endStep);
}

void TfmTestReceipt::PrintReceipt() {
  TDriver& d = Driver();
  Check(d.LockPort());
  Check(d.GetECRStatus());
  if (d.Get_ECRMode() == kReceiptModeDocumentOpen) Check(d.SysAdminCancelCheck());
  const std::string sale = GetRes("Продажа");
  const std::string line = GetRes("строка");
  const int sales = seSaleCount->value();
  const int lines = seLineCount->value();
  for (int i = 1; i <= sales; ++i) {
    Check(d.WaitForPrinting());
    d.Set_Price(kReceiptPrice);
    d.Set_Quantity(kReceiptQuantity);
    d.Set_Department(1);
    d.Set_Tax1(0);
    d.Set_Tax2(0);
    d.Set_Tax3(0);
    d.Set_Tax4(0);
    d.Set_StringForPrinting(fmt::format("{} № {}", sale, i));
    Check(RepeatWhileBusy([&d] { return d.Sale(); }, kReceiptPrinting, BusyRepeatMs));
    d.Set_UseJournalRibbon(VARIANT_FALSE);
    d.Set_UseReceiptRibbon(VARIANT_TRUE);
    for (int j = 1; j <= lines; ++j) {
      d.Set_StringForPrinting(fmt::format("{} № {}, {} {}", sale, i, line, j));
      Check(d.PrintString());
    }
  }
  d.Set_Summ1(0);
  d.Set_StringForPrinting("");
  Check(RepeatWhileBusy([&d] { return d.CloseCheck(); }, kReceiptPrinting, BusyRepeatMs));
}
