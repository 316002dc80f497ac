// The inputs of a window kept in the registry between runs: a small form
// with every kind of input nested as Velprobe's window nests them, saved
// from one instance and restored into a second; stored values that no
// longer fit; the memo reports and the radio group the pages are made of.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/BinUtils.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/MemoReport.h"
#include "testapp/RadioGroup.h"
#include "testapp/untTestUtils.h"

namespace formstatetest {
namespace {

using velkor::ui::testing::TestApplication;

// The walk and the registry run under the sanitizers in their own tests; a
// window here costs seconds there.
#define SKIP_UNDER_SANITIZERS() \
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "widgets: the normal build only"

// The first test compares the complete list of value names under this key, so a value left there
// by other code makes it fail.
const char* const kKey = "\\SOFTWARE\\Korvath\\Ostvel\\TestApp";

// The object name matters here because it becomes the widget's segment in the dotted path its
// value is stored under. Parent owns the new widget, so the returned pointer is good only while
// Parent lives.
template <class T>
T* Make(QWidget* Parent, const char* Name) {
  auto* w = new T(Parent);
  w->setObjectName(Name);
  return w;
}

// A window as Velprobe's: a splitter, a tab widget whose sheet has no name,
// a page with each kind of input, controls of the not-stored tag.
struct TForm {
  // The one owner in the form: the raw pointers below belong to its widget tree and dangle once it
  // is destroyed.
  std::unique_ptr<QWidget> Window{new QWidget};
  QLineEdit* edtLeft;
  QSpinBox* seValue;
  QLineEdit* edtName;
  QLineEdit* edtShown;
  QLineEdit* edtPassword;
  QPlainTextEdit* memText;
  QPlainTextEdit* memLog;
  QComboBox* cbKind;
  QCheckBox* chkFlag;
  QRadioButton* rbFirst;
  QRadioButton* rbSecond;
  TRadioGroup* rgMode;
  QDateTimeEdit* dtpWhen;
  QCheckBox* chkConnected;
  QLineEdit* edtLive;

  // Builds the defaults that a restore is measured against. Nesting and names decide the stored
  // paths, so a renamed or moved widget changes the names the tests expect.
  TForm() {
    // This name appears in no stored path: the caller passes the first segment, "fmMain", to the
    // save and the load.
    Window->setObjectName("fmTest");
    auto* pnlMain = Make<QWidget>(Window.get(), "pnlMain");
    // A splitter adds no segment to the path: edtLeft is stored as fmMain.pnlMain.pnlLeft.edtLeft.
    auto* splitter = Make<QSplitter>(pnlMain, "Splitter");
    auto* pnlLeft = Make<QWidget>(splitter, "pnlLeft");
    splitter->addWidget(pnlLeft);
    edtLeft = Make<QLineEdit>(pnlLeft, "edtLeft");
    auto* tabs = Make<QTabWidget>(pnlMain, "PageControl");
    // Left without a name on purpose: it gives the empty segment in "PageControl..fmPage". The
    // stacked widget that QTabWidget keeps between itself and its sheets adds no segment. addTab
    // hands the sheet over to the tab widget.
    auto* sheet = new QWidget;
    tabs->addTab(sheet, "Страница");
    auto* page = Make<QWidget>(sheet, "fmPage");
    seValue = Make<QSpinBox>(page, "seValue");
    // A QSpinBox stops at 99 by default, which would clamp the 4146 set in Fill.
    seValue->setRange(0, 100000);
    edtName = Make<QLineEdit>(page, "edtName");
    edtShown = Make<QLineEdit>(page, "edtShown");
    // Being read-only is what keeps this edit out of the registry, as it does memLog; neither
    // carries the tag.
    edtShown->setReadOnly(true);
    edtPassword = Make<QLineEdit>(page, "edtPassword");
    // The echo mode alone excludes this edit from saving.
    edtPassword->setEchoMode(QLineEdit::Password);
    memText = Make<QPlainTextEdit>(page, "memText");
    memLog = Make<QPlainTextEdit>(page, "memLog");
    memLog->setReadOnly(true);
    cbKind = Make<QComboBox>(page, "cbKind");
    // Five items make 3 a valid index and the 7 of the second test one past the end.
    cbKind->addItems({"0", "1", "2", "3", "4"});
    chkFlag = Make<QCheckBox>(page, "chkFlag");
    auto* gbChoice = Make<QGroupBox>(page, "gbChoice");
    rbFirst = Make<QRadioButton>(gbChoice, "rbFirst");
    rbSecond = Make<QRadioButton>(gbChoice, "rbSecond");
    // Radio buttons under one parent exclude each other, so checking rbSecond later clears this
    // one.
    rbFirst->setChecked(true);
    rgMode = Make<TRadioGroup>(page, "rgMode");
    // Valid indexes are 0 to 2; the second test stores 9 to go beyond them.
    for (const char* item : {"Первый", "Второй", "Третий"}) rgMode->AddItem(item);
    rgMode->SetItemIndex(0);
    dtpWhen = Make<QDateTimeEdit>(page, "dtpWhen");
    // A fixed date lets the second test recognise a control that the load left alone.
    dtpWhen->setDateTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    chkConnected = Make<QCheckBox>(page, "chkConnected");
    velkor::ui::SetTag(chkConnected, kNotStoredTag);
    auto* pnlLive = Make<QWidget>(page, "pnlLive");
    // The tag sits on the panel, not on the edit inside it: a tagged parent keeps its whole
    // subtree out of the registry.
    velkor::ui::SetTag(pnlLive, kNotStoredTag);
    edtLive = Make<QLineEdit>(pnlLive, "edtLive");
  }

  // Each stored control gets a value other than its default, so a restore that did nothing would
  // show. The controls that are not stored are filled too; otherwise their empty state after the
  // load would prove nothing.
  void Fill() {
    edtLeft->setText("слева");
    seValue->setValue(4146);
    edtName->setText("Имя");
    edtShown->setText("shown");
    edtPassword->setText("30");
    memText->setPlainText("строка 1\nстрока 2");
    memLog->setPlainText("log");
    cbKind->setCurrentIndex(3);
    chkFlag->setChecked(true);
    rbSecond->setChecked(true);
    rgMode->SetItemIndex(2);
    // A leap day and a quarter of a second: the stored form has to keep milliseconds for the
    // restored time to compare equal.
    dtpWhen->setDateTime(QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30, 250)));
    chkConnected->setChecked(true);
    edtLive->setText("live");
  }
};

// The check is an EXPECT because ASSERT macros need a function returning void; after a failed open
// the test still goes on with the returned object.
std::unique_ptr<TRegistry> OpenKey() {
  auto reg = std::make_unique<TRegistry>(HKEY_CURRENT_USER);
  EXPECT_TRUE(reg->OpenKey(kKey, true));
  return reg;
}

// Shifting the bits, instead of copying memory, gives the same bytes on a host of either byte
// order. For 1.0, which is 0x3FF0000000000000, the result is six zero bytes, then F0 and 3F.
std::string LittleEndian(double Value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &Value, sizeof bits);
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
  return out;
}

TEST(FormState, EachKindIsSavedUnderItsPathAndRestored) {
  SKIP_UNDER_SANITIZERS();
  TestApplication();
  auto reg = OpenKey();
  {
    TForm saved;
    saved.Fill();
    untTestUtils::SaveFormControls("fmMain", saved.Window.get(), *reg);
  }
  std::vector<std::string> names;
  reg->GetValueNames(names);
  const std::set<std::string> expected = {
      "fmMain.pnlMain.pnlLeft.edtLeft",
      "fmMain.pnlMain.PageControl..fmPage.seValue",
      "fmMain.pnlMain.PageControl..fmPage.edtName",
      "fmMain.pnlMain.PageControl..fmPage.memText",
      "fmMain.pnlMain.PageControl..fmPage.cbKind",
      "fmMain.pnlMain.PageControl..fmPage.chkFlag",
      "fmMain.pnlMain.PageControl..fmPage.gbChoice.rbFirst",
      "fmMain.pnlMain.PageControl..fmPage.gbChoice.rbSecond",
      "fmMain.pnlMain.PageControl..fmPage.rgMode",
      "fmMain.pnlMain.PageControl..fmPage.dtpWhen",
  };
  // Comparing sets ignores the registry's order but fails on an extra name as well as on a missing
  // one, so this also proves that the five excluded controls wrote nothing.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
  const std::string page = "fmMain.pnlMain.PageControl..fmPage.";
  EXPECT_EQ(reg->GetDataType(page + "seValue"), rdInteger);
  EXPECT_EQ(reg->ReadInteger(page + "rgMode"), 2);
  // An unchecked button is stored as 0, not left out.
  EXPECT_EQ(reg->ReadInteger(page + "gbChoice.rbFirst"), 0);
  EXPECT_EQ(reg->ReadInteger(page + "chkFlag"), 1);
  // Days since 1899-12-30 with the time as the day's fraction, little-endian.
  const double when = EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 250);
  // The date is day 45351 and the time 49530.25 of 86400 seconds, so the eight bytes hold about
  // 45351.57327.
  EXPECT_EQ(reg->ReadBinaryData(page + "dtpWhen"), LittleEndian(when));

  // Never filled, so whatever differs from the defaults below came from the registry.
  TForm restored;
  untTestUtils::LoadFormControls("fmMain", restored.Window.get(), *reg);
  EXPECT_EQ(restored.edtLeft->text(), "слева");
  EXPECT_EQ(restored.seValue->value(), 4146);
  EXPECT_EQ(restored.edtName->text(), "Имя");
  EXPECT_EQ(restored.memText->toPlainText(), "строка 1\nстрока 2");
  EXPECT_EQ(restored.cbKind->currentIndex(), 3);
  EXPECT_TRUE(restored.chkFlag->isChecked());
  EXPECT_TRUE(restored.rbSecond->isChecked());
  // Qt refuses to uncheck the checked button of an exclusive set directly; it goes off when
  // rbSecond is checked.
  EXPECT_FALSE(restored.rbFirst->isChecked());
  EXPECT_EQ(restored.rgMode->ItemIndex(), 2);
  EXPECT_EQ(restored.dtpWhen->dateTime(), QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30, 250)));
  // What shows device state, what the page shows and what hides a password
  // keep the form's defaults.
  EXPECT_EQ(restored.edtShown->text(), "");
  EXPECT_EQ(restored.edtPassword->text(), "");
  EXPECT_EQ(restored.memLog->toPlainText(), "");
  EXPECT_FALSE(restored.chkConnected->isChecked());
  EXPECT_EQ(restored.edtLive->text(), "");
}

// Saving cuts long text to 4096 UTF-16 units. Loading moves an index out of range to a valid item,
// but ignores a value of the wrong type or size and leaves the control as it was.
TEST(FormState, StoredValuesThatNoLongerFitAreMendedOrIgnored) {
  SKIP_UNDER_SANITIZERS();
  TestApplication();
  auto reg = OpenKey();
  const std::string page = "fmMain.pnlMain.PageControl..fmPage.";
  {
    TForm saved;
    saved.memText->setPlainText(QString(5000, QChar('x')));
    // A pair of surrogates across the cut is left out whole.
    saved.edtName->setText(QString(4095, QChar('y')) + QString::fromUtf8("😀"));
    untTestUtils::SaveFormControls("fmMain", saved.Window.get(), *reg);
  }
  EXPECT_EQ(reg->ReadString(page + "memText"), std::string(4096, 'x'));
  // The emoji takes two units, 4096 and 4097, so a plain cut would keep half of it.
  EXPECT_EQ(reg->ReadString(page + "edtName"), std::string(4095, 'y'));

  reg->WriteInteger(page + "cbKind", 7);
  reg->WriteInteger(page + "rgMode", 9);
  // Values of another type than the control stores.
  reg->WriteInteger(page + "edtName", 5);
  // The text would convert to 12, but the stored type decides and the control keeps 17.
  reg->WriteString(page + "seValue", "12");
  reg->WriteString(page + "chkFlag", "1");
  // The right type with the wrong size: three bytes where a date takes eight.
  reg->WriteBinaryData(page + "dtpWhen", std::string("\x01\x02\x03", 3));
  reg->WriteInteger("fmMain.pnlMain.pnlLeft.edtLeft", 1);
  // The tag must hold on loading as well, even when a value exists under the control's path.
  reg->WriteBool(page + "chkConnected", true);
  TForm restored;
  // Starting at 2 shows that the 0 expected below was set by the load and not merely left.
  restored.cbKind->setCurrentIndex(2);
  restored.edtName->setText("default");
  restored.seValue->setValue(17);
  untTestUtils::LoadFormControls("fmMain", restored.Window.get(), *reg);
  // A combo box falls back to its first item, while the radio group goes to its last.
  EXPECT_EQ(restored.cbKind->currentIndex(), 0);
  EXPECT_EQ(restored.rgMode->ItemIndex(), 2);  // the last item
  EXPECT_EQ(restored.memText->toPlainText().size(), 4096);
  EXPECT_EQ(restored.edtName->text(), "default");
  EXPECT_EQ(restored.seValue->value(), 17);
  EXPECT_FALSE(restored.chkFlag->isChecked());
  EXPECT_EQ(restored.dtpWhen->dateTime(), QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
  EXPECT_EQ(restored.edtLeft->text(), "");
  EXPECT_FALSE(restored.chkConnected->isChecked());
}

TEST(FormState, MemoReportsAndTheRadioGroup) {
  SKIP_UNDER_SANITIZERS();
  TestApplication();
  QPlainTextEdit memo;
  SetReportFont(&memo);
  EXPECT_TRUE(velkor::ui::OneAdvance(memo.font()));
  memo.setPlainText("old");
  {
    TMemoReport report(&memo);
    // The label is padded to 8 characters, not bytes: five letters and three spaces before the
    // colon.
    report.AddPair("Режим", "1", 8);
    // A label of 15 characters exceeds the width of 8 and is kept whole, without padding.
    report.AddFlag("Заводской номер", true, 8);
    report.AddSeparator(5);
    report.AddLine("конец");
    report.AddRaw("raw");
    EXPECT_EQ(memo.toPlainText(), "old");  // written once, at the end
  }
  EXPECT_EQ(memo.toPlainText(), " Режим   : 1\n Заводской номер: [да]\n -----\n конец\nraw");
  {
    // With false the report appends to the memo's text instead of replacing it.
    TMemoReport report(&memo, false);
    report.AddLine("1");
    // Writes the lines gathered so far; the report stays usable and its destructor adds only the
    // later ones.
    report.Flush();
    EXPECT_TRUE(memo.toPlainText().endsWith("\nraw\n 1"));
    report.AddLine("2");
    // Asked for before the last write, yet the caret must still be at 0 after it.
    report.CaretToStart();
  }
  EXPECT_TRUE(memo.toPlainText().endsWith("\nraw\n 1\n 2"));
  EXPECT_EQ(memo.textCursor().position(), 0);
  { TMemoReport empty(&memo); }
  // A report without lines still clears the memo in the replacing mode.
  EXPECT_EQ(memo.toPlainText(), "");
  {
    // A page closed during a listing takes its memo along.
    auto* gone = new QPlainTextEdit;
    TMemoReport report(gone);
    report.AddLine("x");
    // The report outlives its memo here, so its destructor must notice that the widget is gone and
    // write nothing.
    delete gone;
  }

  TRadioGroup group;
  std::vector<int> changes;
  QObject::connect(&group, &TRadioGroup::ItemIndexChanged, &group,
                   [&](int Index) { changes.push_back(Index); });
  EXPECT_EQ(group.ItemIndex(), -1);
  for (const char* item : {"a", "b", "c"}) group.AddItem(item);
  group.SetItemIndex(1);
  EXPECT_TRUE(group.Item(1)->isChecked());
  group.Item(2)->click();
  EXPECT_EQ(group.ItemIndex(), 2);
  group.SetItemIndex(-1);
  EXPECT_EQ(group.ItemIndex(), -1);
  EXPECT_FALSE(group.Item(2)->isChecked());
  group.SetItemIndex(5);
  EXPECT_EQ(group.ItemIndex(), 2);
  group.SetItemIndex(-3);
  // One signal per change, from code or from a click, carrying the index after clamping: 5 arrives
  // as 2 and -3 as -1. Adding items selects nothing and sends nothing.
  EXPECT_EQ(changes, (std::vector<int>{1, 2, -1, 2, -1}));
}

}  // namespace
}  // namespace formstatetest
