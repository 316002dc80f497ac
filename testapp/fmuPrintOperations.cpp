/*
 * Offers the device's paper and test operations in three groups: feeding, the test run, and
 * cutting, resuming and journal work. Operations with settings have a handler that copies the
 * controls into driver properties and then calls the driver; the two without settings share Call,
 * which takes the driver method as a pointer. Two drop-down lists are read by index, so the order
 * of their items is part of what the driver is told.
 */
#include "testapp/fmuPrintOperations.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"
#include "testapp/untPrintFlags.h"

using untPageControls::Box;
using untPageControls::Button;
using untPageControls::Group;
using untPageControls::Spin;
using velkor::ui::OnEvent;

namespace fmuPrintOperations {

// Position of this item in the list given to cbCutType. It has to move with the item if that list
// is reordered.
constexpr int kPartialCut = 1;  // "неполная"

// Makes a drop-down list with its first item selected, so the handlers find a valid index even if
// the user never opens it. Items go through ResText, while Hint is shown as given; the callers
// pass the name of the driver property the list feeds.
QComboBox* List(QWidget* Parent, const char* Name, std::initializer_list<const char*> Items,
                const char* Hint) {
  auto* c = new QComboBox(Parent);
  c->setObjectName(Name);
  for (const char* item : Items) c->addItem(ResText(item));
  c->setCurrentIndex(0);
  c->setToolTip(Hint);
  return c;
}

}  // namespace fmuPrintOperations

TfmPrintOperations::TfmPrintOperations(QWidget* Parent) : TPage(Parent) {
  using fmuPrintOperations::List;
  setObjectName("fmPrintOperations");
  setWindowTitle(ResText("Операции"));

  gbFeed = Group(this, "gbFeed", "Продвижение");
  seStringQuantity = Spin(gbFeed, "seStringQuantity", 15, "StringQuantity");
  chbUseReceiptRibbon2 =
      Box(gbFeed, "chbUseReceiptRibbon2", "Чековая лента", true, "UseReceiptRibbon");
  chbUseJournalRibbon2 =
      Box(gbFeed, "chbUseJournalRibbon2", "Контрольная лента", true, "UseJournalRibbon");
  chkUseSlipDocument =
      Box(gbFeed, "chkUseSlipDocument", "Подкладной документ", false, "UseSlipDocument");
  btnFeedDocument = Button(gbFeed, "btnFeedDocument", "Продвинуть документ", "FeedDocument");
  auto* feed = new QGridLayout(gbFeed);
  feed->addWidget(FormLabel(gbFeed, "lblStringQuantity", "Количество строк:", seStringQuantity), 0,
                  0);
  feed->addWidget(seStringQuantity, 0, 1);
  feed->addWidget(chbUseReceiptRibbon2, 1, 0, 1, 2, Qt::AlignLeft);
  feed->addWidget(chbUseJournalRibbon2, 2, 0, 1, 2, Qt::AlignLeft);
  feed->addWidget(chkUseSlipDocument, 3, 0, 1, 2, Qt::AlignLeft);
  feed->addWidget(btnFeedDocument, 0, 3);
  // Column 2 is left empty in each group and takes the spare width. With the common button width
  // set further down, this lines the buttons up along the right side across the groups.
  feed->setColumnStretch(2, 1);

  gbTechTest = Group(this, "gbTechTest", "Тестовый прогон");
  sePeriod = Spin(gbTechTest, "sePeriod", 0, 99, 1, "RunningPeriod");
  btnStartTechTest = Button(gbTechTest, "btnStartTechTest", "Начать", "Test");
  btnStopTechTest = Button(gbTechTest, "btnStopTechTest", "Прервать", "InterruptTest");
  auto* test = new QGridLayout(gbTechTest);
  test->addWidget(FormLabel(gbTechTest, "lblPeriod", "Период прогона в минутах:", sePeriod), 0, 0);
  test->addWidget(sePeriod, 0, 1);
  test->addWidget(btnStartTechTest, 0, 3);
  test->addWidget(btnStopTechTest, 1, 3);
  test->setColumnStretch(2, 1);

  gbOperations = Group(this, "gbOperations", "Операции");
  cbCutType = List(gbOperations, "cbCutType", {"полная", "неполная"}, "CutType");
  btnCutCheck = Button(gbOperations, "btnCutCheck", "Отрезать чек", "CutCheck");
  btnContinuePrint = Button(gbOperations, "btnContinuePrint", "Продолжить печать", "ContinuePrint");
  // The index of the chosen item goes to the driver as the operation code, so new items belong at
  // the position matching their code.
  cbJrnOperationType =
      List(gbOperations, "cbJrnOperationType", {"Печать", "Очистка"}, "OperationType");
  btnJournalOperation = Button(gbOperations, "btnJournalOperation", "Операция с контрольной лентой",
                               "JournalOperation");
  auto* ops = new QGridLayout(gbOperations);
  ops->addWidget(FormLabel(gbOperations, "lblCutType", "Тип отрезки:", cbCutType), 0, 0);
  ops->addWidget(cbCutType, 0, 1);
  ops->addWidget(btnCutCheck, 0, 3);
  ops->addWidget(btnContinuePrint, 1, 3);
  ops->addWidget(
      FormLabel(gbOperations, "lblJrnOperationType", "Тип операции:", cbJrnOperationType), 2, 0);
  ops->addWidget(cbJrnOperationType, 2, 1);
  ops->addWidget(btnJournalOperation, 2, 3);
  ops->setColumnStretch(2, 1);

  // One width for the buttons of the three groups.
  for (QPushButton* b : {btnFeedDocument, btnStartTechTest, btnStopTechTest, btnCutCheck,
                         btnContinuePrint, btnJournalOperation})
    b->setMinimumWidth(btnJournalOperation->sizeHint().width());

  auto* page = new QVBoxLayout(this);
  page->addWidget(gbFeed);
  page->addWidget(gbTechTest);
  page->addWidget(gbOperations);
  page->addStretch();

  OnEvent(btnFeedDocument, &QPushButton::clicked, this, [this] { btnFeedDocumentClick(); });
  OnEvent(btnStartTechTest, &QPushButton::clicked, this, [this] { btnStartTechTestClick(); });
  // Interrupting needs no property set first, so the click goes straight through Call, as it does
  // for ContinuePrint.
  OnEvent(btnStopTechTest, &QPushButton::clicked, this, [this] { Call(&TDriver::InterruptTest); });
  OnEvent(btnCutCheck, &QPushButton::clicked, this, [this] { btnCutCheckClick(); });
  OnEvent(btnContinuePrint, &QPushButton::clicked, this, [this] { Call(&TDriver::ContinuePrint); });
  OnEvent(btnJournalOperation, &QPushButton::clicked, this, [this] { btnJournalOperationClick(); });
}

// Runs a driver method that has no arguments and returns int, with the button guard held for the
// whole call. Call(&TDriver::InterruptTest) amounts to Driver().InterruptTest(). A method that
// depends on properties needs its own handler, because nothing is written to the driver here.
void TfmPrintOperations::Call(int (TDriver::*Member)()) {
  TButtonsOff off(*this);
  (Driver().*Member)();
}

void TfmPrintOperations::btnFeedDocumentClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // Built anew on each click from this page's own boxes. The page has none for delayed print or
  // the slip check, so those two fields keep what a default TPrintFlags gives them.
  TPrintFlags flags;
  flags.ReceiptRibbon = chbUseReceiptRibbon2;
  flags.JournalRibbon = chbUseJournalRibbon2;
  flags.SlipDocument = chkUseSlipDocument;
  // The flags and the quantity must both be in the driver before FeedDocument, which takes no
  // arguments.
  flags.Write();
  d.Set_StringQuantity(seStringQuantity->value());
  d.FeedDocument();
}

void TfmPrintOperations::btnStartTechTestClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // The period is in minutes, as the label says, and goes over unconverted.
  d.Set_RunningPeriod(sePeriod->value());
  d.Test();
}

void TfmPrintOperations::btnCutCheckClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // The list index becomes a yes or no for a partial cut: index 1 gives VARIANT_TRUE, while index
  // 0, the full cut, gives VARIANT_FALSE. So would -1, the index of a list with nothing selected.
  d.Set_CutType(cbCutType->currentIndex() == fmuPrintOperations::kPartialCut ? VARIANT_TRUE
                                                                             : VARIANT_FALSE);
  d.CutCheck();
}

void TfmPrintOperations::btnJournalOperationClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // Sent without translation: 0 for the first item, printing, and 1 for the second, clearing.
  // Swapping the two items in the constructor would make the button clear where the user asked to
  // print.
  d.Set_OperationType(cbJrnOperationType->currentIndex());
  d.JournalOperation();
}
