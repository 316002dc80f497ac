// The page "РНМ" in the main window against the emulator, and the dialog of
// a document range: the number computed from what was typed and pasted, the
// digits filter, the serial number fetched and refused, and the range's
// numbers handed back on OK and Cancel with its steps refused out of order.

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/ui/testing/UiTesting.h"
#include "testapp/fmuRNM.h"
#include "testapp/fmuSelectFNDocumentRange.h"
#include "testapp/tests/VelprobeTestSupport.h"

namespace rnmpagetest {
namespace {

namespace ut = velkor::ui::testing;

class RNMPage : public velprobetest::TVelprobeTest {
 protected:
  void Clear(const char* Name) {
    auto* e = Find<QLineEdit>(Name);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
  }
};

TEST_F(RNMPage, ComputesFromTypedAndPastedDigitsAndFetchesTheSerial) {
  Page<TfmRNM>();
  // The filter keeps the digits and "." of what is typed.
  Type("edtNumber", "1a-б ");
  Type("edtINN", "123456789012");
  Type("edtSerial", "12x34567890");
  EXPECT_EQ(Text("edtNumber"), "1");
  EXPECT_EQ(Text("edtSerial"), "1234567890");
  Click("btnOpenDrawer");
  EXPECT_EQ(Text("edtRNM"), "0000000001052787");
  EXPECT_TRUE(Find<QPushButton>("btnOpenDrawer")->isEnabled());
  Screenshot("fmRNM");

  Clear("edtINN");
  Clear("edtSerial");
  Clear("edtNumber");
  Click("btnOpenDrawer");
  EXPECT_EQ(Text("edtRNM"), "0000000000027160");

  // Pasted past its limit, the number is cut to 10 digits.
  QApplication::clipboard()->setText("12345678901");
  auto* number = Find<QLineEdit>("edtNumber");
  number->setFocus();
  QTest::keyClick(number, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Text("edtNumber"), "1234567890");
  Click("btnOpenDrawer");
  EXPECT_EQ(Text("edtRNM"), "1234567890049574");
  // A paste over the selection keeps what typing keeps of it.
  QApplication::clipboard()->setText(" 77-0a1.б2 ");
  QTest::keyClick(number, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(number, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Text("edtNumber"), "7701.2");
  QApplication::clipboard()->setText("12345678901");
  QTest::keyClick(number, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(number, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Text("edtNumber"), "1234567890") << "a paste is cut at the edit's length";

  Click("btnGetSerial");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_EQ(Text("edtSerial"), "0012345678");
  // Refused, the read leaves the edit as it was.
  Type("edtSerial", "77");
  Refuse(0x1F, 0x33);
  Click("btnGetSerial");
  EXPECT_EQ(Text("edtSerial"), "77");
  EXPECT_TRUE(Result().startsWith("(51)")) << Result().toStdString();
  EXPECT_TRUE(Find<QPushButton>("btnGetSerial")->isEnabled());
  NoBoxes();
}

TEST(FNDocumentRange, OpensOnAllHandsBackWhatIsShownAndStepsOnlyInOrder) {
  ut::TestApplication();
  ut::WhenModal("fmSelectFNDocumentRange", [](QWidget& form) {
    auto* first = ut::Control<TRangeSpinBox>(form, "udFirstDocumentNumber");
    auto* last = ut::Control<TRangeSpinBox>(form, "udLastDocumentNumber");
    EXPECT_EQ(ut::Control<QLabel>(form, "lblFNInfo")->text(), "В ФН доступно 100 документов");
    EXPECT_EQ(first->value(), 1);
    EXPECT_EQ(last->value(), 100);
    EXPECT_EQ(last->maximum(), 100);
    EXPECT_EQ(first->minimum(), 1);
    ut::SaveScreenshot(form, "fmSelectFNDocumentRange", "velprobe");
    QTest::keyClick(first, Qt::Key_Up);
    EXPECT_EQ(first->value(), 2);
    // A last number typed below the first: neither steps.
    auto* lastEdit = ut::Control<QLineEdit>(form, "edtLastDocumentNumber");
    lastEdit->setFocus();
    lastEdit->selectAll();
    QTest::keyClicks(lastEdit, "1");
    EXPECT_EQ(last->value(), 1);
    QTest::keyClick(last, Qt::Key_Up);
    QTest::keyClick(first, Qt::Key_Down);
    EXPECT_EQ(first->value(), 2);
    EXPECT_EQ(last->value(), 1);
    // Typed back in order, both step again.
    lastEdit->selectAll();
    QTest::keyClicks(lastEdit, "50");
    QTest::keyClick(last, Qt::Key_Up);
    QTest::keyClick(first, Qt::Key_Down);
    EXPECT_EQ(first->value(), 1);
    EXPECT_EQ(last->value(), 51);
    ut::Control<QPushButton>(form, "btnCancel")->click();
  });
  int first = 0;
  int count = 100;
  EXPECT_FALSE(SelectFNDocumentRange(first, count));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(count, 51);

  ut::WhenModal("fmSelectFNDocumentRange", [](QWidget& form) {
    QTest::keyClick(ut::Control<TRangeSpinBox>(form, "udFirstDocumentNumber"), Qt::Key_Up);
    ut::Control<QPushButton>(form, "btnOK")->click();
  });
  count = 7;
  EXPECT_TRUE(SelectFNDocumentRange(first, count));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(count, 7);
}

}  // namespace
}  // namespace rnmpagetest
