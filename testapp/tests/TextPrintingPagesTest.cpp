// The text printing pages and the cash drawer in the main window against the
// emulator: each button's properties in their order as the driver's member
// log shows them and the command that reaches the device, the memos printed
// line by line, stopped, refused and empty, the sample tables, the text files
// and the memo's font.

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorControlTape.h"
#include "emulator/EmulatorDevice.h"
#include "foundation/TextEncoding.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/fmuCashDrawer.h"
#include "testapp/fmuPrintHeader.h"
#include "testapp/fmuPrintOperations.h"
#include "testapp/fmuPrintText.h"
#include "testapp/fmuTestEncoding.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"
#include "testapp/untTextPages.h"

namespace textprintingpagestest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::LeBytes;
using velkor::ui::testing::WhenModal;
using velprobetest::B;
using Strings = std::vector<std::string>;
using velprobetest::ChooseFile;

const char* const kOk = "(0) Ошибок нет";
const std::string kPassword = LeBytes(30, 4);
constexpr uint8_t kRefusal = 0x72;

const Strings kPoem = {
    "Однажды, в студеную зимнюю пору",          "Я из лесу вышел; был сильный мороз.",
    "Гляжу, поднимается медленно в гору",       "Лошадка, везущая хворосту воз.",
    "И, шествуя важно, в спокойствии чинном,",  "Лошадку ведет под уздцы мужичок",
    "В больших сапогах, в полушубке овчинном,", "В больших рукавицах... а сам с ноготок!"};

// The members the pages called, as the driver logs them: a property written
// with its value, a method by its name; reads and the log's own switches
// left out.
Strings Members(const std::string& Log) {
  Strings members;
  size_t at = 0;
  while ((at = Log.find(" TVelkor ", at)) != std::string::npos) {
    at += 9;
    const size_t end = Log.find('\n', at);
    std::string entry = Log.substr(at, end - at);
    at = end;
    if (!entry.empty() && entry.back() == '\r') entry.pop_back();
    if (entry.rfind("Get_", 0) == 0 || entry.rfind("Set_LogOn", 0) == 0 ||
        entry.rfind("Set_ComLogFile", 0) == 0)
      continue;
    // A member is logged by its name, then a property with the value
    // written and a method with its result.
    const bool put = entry.rfind("Set_", 0) == 0;
    if (put != (entry.find(": ") != std::string::npos)) continue;
    members.push_back(entry);
  }
  return members;
}

Strings Flags(bool Receipt, bool Journal, bool Slip, bool Carry, bool Delayed) {
  auto b = [](bool v) { return v ? "True" : "False"; };
  return {std::string("Set_UseReceiptRibbon: ") + b(Receipt),
          std::string("Set_UseJournalRibbon: ") + b(Journal),
          std::string("Set_UseSlipDocument: ") + b(Slip),
          std::string("Set_CarryStrings: ") + b(Carry),
          std::string("Set_DelayedPrint: ") + b(Delayed)};
}

// A text line as the driver sends it: padded with zero bytes to 40.
std::string LineBytes(const std::string& Utf8) {
  std::string bytes = UnicodeToAnsi(Utf8, 1251);
  if (bytes.size() < 40) bytes.resize(40, '\0');
  return bytes;
}

QStringList Q(const Strings& Lines) {
  QStringList out;
  for (const std::string& l : Lines) out << QString::fromStdString(l);
  return out;
}

// Counts the paints of a button drawn enabled.
class TPaintCount : public QObject {
 public:
  TPaintCount(QWidget* Button, std::atomic<int>& Count) : FButton(Button), FCount(Count) {
    FButton->installEventFilter(this);
  }
  ~TPaintCount() override { FButton->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint && FButton->isEnabled()) ++FCount;
    return false;
  }

 private:
  QWidget* FButton;
  std::atomic<int>& FCount;
};

class TextPrintingPages : public velprobetest::TVelprobeTest {
 protected:
  // The members called by Act, read from a fresh member log.
  Strings Called(const std::function<void()>& Act) {
    const std::string log = StartDriverLog();
    Act();
    Driver().Set_LogOn(VARIANT_FALSE);
    return Members(linktest::ReadFile(log));
  }
  // The commands of that code received since the last Take.
  Strings Take(uint16_t Code) {
    Strings out = CommandsOf(Code);
    Dev().ClearReceived();
    return out;
  }
  // The paper's lines printed since From.
  Strings PaperSince(size_t From) {
    const Strings paper = Dev().State().cash.paper;
    return Strings(paper.begin() + static_cast<long>(std::min(From, paper.size())), paper.end());
  }
  size_t PaperSize() { return Dev().State().cash.paper.size(); }
  // The device refuses the Nth command of that code from now on (0: answers again).
  void RefuseFrom(uint16_t Code, int N) {
    EmulatorDevice::Handler normal = Normal(Code);
    if (N == 0) {
      Dev().SetHandler(Code, normal);
      return;
    }
    auto seen = std::make_shared<int>(0);
    Dev().SetHandler(Code, [=](const std::string& c, DeviceState& s) {
      return ++*seen >= N ? EmulatorDevice::Answer(c, kRefusal) : normal(c, s);
    });
  }
  // While the memo prints, once the device has Lines lines of 2Fh: the stop
  // button is on and the window locked; then it is clicked.
  void StopAfter(int Lines, bool& SawStop, const std::string& Shot) {
    auto* timer = new QTimer(&Main());
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, Lines, &SawStop, Shot] {
      if (Count(0x2F) < Lines) return;
      timer->stop();
      timer->deleteLater();
      SawStop = Find<QPushButton>("btnStop")->isEnabled() && !Main().ListBox->isEnabled();
      Screenshot(Shot);
      Click("btnStop");
    });
    timer->start();
  }
};

TEST_F(TextPrintingPages, SingleButtonsSetTheirPropertiesInOrder) {
  StartMain();
  UseEmulator();
  auto& text = ShowPage<TfmPrintText>();
  Screenshot("fmPrintText");
  EXPECT_EQ(Text("edtStringForPrinting"), "Строка для печати");
  EXPECT_EQ(text.seFontType->value(), 1);
  EXPECT_EQ(text.btnPrintString->toolTip(), "PrintString");
  for (QCheckBox* ticked :
       {text.chbUseReceiptRibbon, text.chbUseJournalRibbon, text.chbUseSlipDocument})
    EXPECT_TRUE(ticked->isChecked()) << ticked->objectName().toStdString();
  for (QCheckBox* unticked : {text.chkUseSlipCheck, text.chbCarryStrings, text.chbDelayedPrint})
    EXPECT_FALSE(unticked->isChecked()) << unticked->objectName().toStdString();
  const std::string line = "Строка для печати";

  // The bold line and the font line leave the slip check as the driver has
  // it: on here, so the device gets its flag.
  Driver().Set_UseSlipCheck(VARIANT_TRUE);
  Take(0);
  EXPECT_EQ(Called([&] { Click("btnPrintWideString"); }),
            velprobetest::Concat({Flags(true, true, true, false, false),
                                  {"Set_StringForPrinting: " + line, "PrintWideString"}}));
  EXPECT_EQ(Take(0x12), Strings{B({0x12}) + kPassword + B({0x0F}) + UnicodeToAnsi(line, 1251) +
                                std::string(3, '\0')});
  text.seFontType->setValue(3);
  EXPECT_EQ(Called([&] { Click("btnPrintStringWithFont"); }),
            velprobetest::Concat(
                {Flags(true, true, true, false, false),
                 {"Set_StringForPrinting: " + line, "Set_FontType: 3", "PrintStringWithFont"}}));
  EXPECT_EQ(Take(0x2F), Strings{B({0x2F}) + kPassword + B({0x0F, 3}) + LineBytes(line)});
  EXPECT_EQ(Driver().Get_UseSlipCheck(), VARIANT_TRUE);

  // All six flags, as ticked; the line in the standard font when the
  // driver does not wrap it.
  Driver().Set_WrapStrings(VARIANT_FALSE);
  Click("chbCarryStrings");
  Click("chbUseSlipDocument");
  EXPECT_EQ(Called([&] { Click("btnPrintString"); }),
            velprobetest::Concat(
                {Flags(true, true, false, true, false),
                 {"Set_UseSlipCheck: False", "Set_StringForPrinting: " + line, "PrintString"}}));
  EXPECT_EQ(Take(0x17), Strings{B({0x17}) + kPassword + B({0x43}) + LineBytes(line)});
  Click("chbCarryStrings");
  Click("chbDelayedPrint");
  Click("chkUseSlipCheck");
  EXPECT_EQ(Called([&] { Click("btnPrintStringWithWrap"); }),
            velprobetest::Concat({Flags(true, true, false, false, true),
                                  {"Set_UseSlipCheck: True", "Set_StringForPrinting: " + line,
                                   "PrintStringWithWrap"}}));
  EXPECT_EQ(Take(0x2F), Strings{B({0x2F}) + kPassword + B({0x8B, 1}) + LineBytes(line)});
  EXPECT_EQ(Result(), kOk);
  // Without Check: a refused line still runs to the end, the panel tells.
  RefuseFrom(0x17, 1);
  Click("btnPrintString");
  EXPECT_EQ(Result().left(6), "(114) ");
  EXPECT_TRUE(text.btnPrintString->isEnabled());
  // The buttons come back, "Прервать" not: no memo prints.
  EXPECT_FALSE(text.btnStop->isEnabled());
  RefuseFrom(0x17, 0);

  // "Клише".
  auto& header = ShowPage<TfmPrintHeader>();
  Screenshot("fmPrintHeader");
  EXPECT_TRUE(header.chkFinishDocumentMode->isChecked());
  EXPECT_TRUE(header.edtOpenDocumentNumber->isReadOnly());
  Take(0);
  EXPECT_EQ(Called([&] { Click("btnPrintTrailer"); }), Strings{"PrintTrailer"});
  EXPECT_EQ(Called([&] { Click("btnPrintCliche"); }), Strings{"PrintCliche"});
  EXPECT_EQ(Called([&] { Click("btnFinishDocument"); }),
            (Strings{"Set_FinishDocumentMode: 1", "FinishDocument"}));
  Click("chkFinishDocumentMode");
  EXPECT_EQ(Called([&] { Click("btnFinishDocument"); }),
            (Strings{"Set_FinishDocumentMode: 0", "FinishDocument"}));
  EXPECT_EQ(CommandsOf(0x54), Strings{B({0x54}) + kPassword});
  EXPECT_EQ(CommandsOf(0x52), Strings{B({0x52}) + kPassword});
  EXPECT_EQ(Take(0x53), (Strings{B({0x53}) + kPassword + B({1}), B({0x53}) + kPassword + B({0})}));
  header.seDocumentNumber->setValue(7);
  Type("edtDocumentName", "Накладная");
  const int through = Dev().State().documentNumber + 1;
  EXPECT_EQ(
      Called([&] { Click("btnPrintDocumentTitle"); }),
      (Strings{"Set_DocumentNumber: 7", "Set_DocumentName: Накладная", "PrintDocumentTitle"}));
  std::string name = UnicodeToAnsi("Накладная", 1251);
  name.resize(30, '\0');
  EXPECT_EQ(CommandsOf(0x18), Strings{B({0x18}) + kPassword + name + B({7, 0})});
  EXPECT_EQ(Text("edtOpenDocumentNumber"), QString::number(through));
  Screenshot("fmPrintHeader_title");
  RefuseFrom(0x18, 1);
  Click("btnPrintDocumentTitle");
  EXPECT_EQ(Text("edtOpenDocumentNumber"), "");
  EXPECT_EQ(Result().left(6), "(114) ");
  RefuseFrom(0x18, 0);
  Click("btnPrintDocumentTitle");
  EXPECT_EQ(Text("edtOpenDocumentNumber"), QString::number(through + 1));
  // The paper shows each of them.
  const Strings paper = Dev().State().cash.paper;
  EXPECT_TRUE(velprobetest::Contains(paper, "РЕКЛАМНЫЙ ТЕКСТ"));
  EXPECT_TRUE(velprobetest::Contains(paper, "КЛИШЕ"));
  EXPECT_TRUE(velprobetest::Contains(paper, "Накладная N7"));

  // "Операции".
  auto& ops = ShowPage<TfmPrintOperations>();
  Screenshot("fmPrintOperations");
  EXPECT_EQ(ops.seStringQuantity->value(), 15);
  EXPECT_EQ(ops.sePeriod->value(), 1);
  EXPECT_EQ(Text("cbCutType"), "полная");
  EXPECT_EQ(Text("cbJrnOperationType"), "Печать");
  Take(0);
  ops.seStringQuantity->setValue(3);
  Click("chbUseJournalRibbon2");
  Click("chkUseSlipDocument");
  size_t from = PaperSize();
  EXPECT_EQ(Called([&] { Click("btnFeedDocument"); }),
            (Strings{"Set_UseReceiptRibbon: True", "Set_UseJournalRibbon: False",
                     "Set_UseSlipDocument: True", "Set_StringQuantity: 3", "FeedDocument"}));
  // The slip check and the delayed print as the "Текст" page left them.
  EXPECT_EQ(Take(0x29), Strings{B({0x29}) + kPassword + B({0x8E, 3})});
  EXPECT_EQ(PaperSince(from), Strings(3, ""));
  ops.sePeriod->setValue(5);
  EXPECT_EQ(Called([&] { Click("btnStartTechTest"); }), (Strings{"Set_RunningPeriod: 5", "Test"}));
  EXPECT_EQ(Dev().State().testPeriod, 5);
  EXPECT_EQ(Called([&] { Click("btnStopTechTest"); }), Strings{"InterruptTest"});
  EXPECT_EQ(Take(0x2B), Strings{B({0x2B}) + kPassword});
  EXPECT_EQ(Called([&] { Click("btnCutCheck"); }), (Strings{"Set_CutType: False", "CutCheck"}));
  Pick("cbCutType", "неполная");
  EXPECT_EQ(Called([&] { Click("btnCutCheck"); }), (Strings{"Set_CutType: True", "CutCheck"}));
  EXPECT_EQ(Take(0x25), (Strings{B({0x25}) + kPassword + B({0}), B({0x25}) + kPassword + B({1})}));
  EXPECT_EQ(Called([&] { Click("btnContinuePrint"); }), Strings{"ContinuePrint"});
  EXPECT_EQ(Take(0xB0), Strings{B({0xB0}) + kPassword});

  // The control tape holds the lines printed on the journal ribbon above:
  // printed under its title, then cleared.
  const Strings tape = Dev().State().controlTape.lines;
  EXPECT_EQ(tape, Strings(4, line));
  from = PaperSize();
  EXPECT_EQ(Called([&] { Click("btnJournalOperation"); }),
            (Strings{"Set_OperationType: 0", "JournalOperation"}));
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(PaperSince(from), velprobetest::Concat({{velkor::emu::kControlTapeTitle}, tape}));
  Pick("cbJrnOperationType", "Очистка");
  EXPECT_EQ(Called([&] { Click("btnJournalOperation"); }),
            (Strings{"Set_OperationType: 1", "JournalOperation"}));
  EXPECT_EQ(Result(), kOk);
  EXPECT_TRUE(Dev().State().controlTape.lines.empty());
  EXPECT_EQ(Take(0xDF), (Strings{B({0xDF}) + kPassword + B({0}), B({0xDF}) + kPassword + B({1})}));
  Screenshot("fmPrintOperations_journal");

  // "Денежный ящик".
  auto& drawer = ShowPage<TfmCashDrawer>();
  Screenshot("fmCashDrawer");
  EXPECT_EQ(drawer.seDrawer->value(), 0);
  drawer.seDrawer->setValue(1);
  EXPECT_EQ(Called([&] { Click("btnOpenDrawer"); }),
            (Strings{"Set_DrawerNumber: 1", "OpenDrawer"}));
  EXPECT_EQ(Take(0x28), Strings{B({0x28}) + kPassword + B({1})});
  EXPECT_EQ(Result(), kOk);
  NoBoxes();
}

TEST_F(TextPrintingPages, MemoPrintsLineByLineStopsAndGoesToFiles) {
  StartMain();
  UseEmulator();
  auto& page = ShowPage<TfmPrintText>();
  EXPECT_EQ(page.Memo->Lines(), Q(kPoem));
  EXPECT_EQ(Text("lblStrCount"), "8");
  EXPECT_FALSE(page.btnStop->isEnabled());

  // Line by line in the chosen font, the five flags first.
  page.seFontType->setValue(2);
  Driver().Set_UseSlipCheck(VARIANT_TRUE);
  Take(0);
  size_t from = PaperSize();
  Strings expected =
      velprobetest::Concat({Flags(true, true, true, false, false), {"Set_FontType: 2"}});
  Strings sent;
  for (const std::string& l : kPoem) {
    expected.push_back("Set_StringForPrinting: " + l);
    expected.push_back("PrintStringWithFont");
    sent.push_back(B({0x2F}) + kPassword + B({0x0F, 2}) + LineBytes(l));
  }
  EXPECT_EQ(Called([&] { Click("btnPrint"); }), expected);
  EXPECT_EQ(Take(0x2F), sent);
  EXPECT_EQ(PaperSince(from), kPoem);
  EXPECT_EQ(Result(), kOk);
  EXPECT_FALSE(page.btnStop->isEnabled());
  EXPECT_TRUE(page.btnPrint->isEnabled());

  // "Прервать" is drawn on before the first line blocks the window: the
  // device, holding the first line, finds it painted so.
  {
    std::atomic<int> paintedOn{0};
    TPaintCount watch(page.btnStop, paintedOn);
    const EmulatorDevice::Handler normal = Normal(0x2F);
    std::atomic<int> atFirstLine{-1};
    Dev().SetHandler(0x2F, [&, normal](const std::string& c, DeviceState& s) {
      int unseen = -1;
      atFirstLine.compare_exchange_strong(unseen, paintedOn.load());
      return normal(c, s);
    });
    Click("btnPrint");
    Dev().SetHandler(0x2F, normal);
    EXPECT_GE(atFirstLine.load(), 1);
    Take(0);
  }

  // "Прервать" after the third line: the fourth never goes; printing again
  // starts from the first.
  bool sawStop = false;
  from = PaperSize();
  StopAfter(3, sawStop, "fmPrintText_printing");
  Click("btnPrint");
  EXPECT_TRUE(sawStop);
  EXPECT_EQ(PaperSince(from), Strings(kPoem.begin(), kPoem.begin() + 3));
  EXPECT_FALSE(page.btnStop->isEnabled());
  EXPECT_TRUE(page.btnPrint->isEnabled());
  EXPECT_TRUE(Main().ListBox->isEnabled());
  Take(0);
  from = PaperSize();
  Click("btnPrint");
  EXPECT_EQ(PaperSince(from), kPoem);

  // A refused line ends the loop: nothing after it.
  Take(0);
  RefuseFrom(0x2F, 2);
  Click("btnPrint");
  EXPECT_EQ(Take(0x2F).size(), 2u);
  EXPECT_EQ(Result().left(6), "(114) ");
  EXPECT_FALSE(page.btnStop->isEnabled());
  RefuseFrom(0x2F, 0);

  // An empty memo calls nothing.
  page.Memo->clear();
  EXPECT_EQ(Text("lblStrCount"), "0");
  EXPECT_EQ(Called([&] { Click("btnPrint"); }), Strings{});
  EXPECT_TRUE(Take(0x2F).empty());
  EXPECT_TRUE(page.btnPrint->isEnabled());
  Screenshot("fmPrintText_empty");

  // Files: written as UTF-8 with LF, loaded back unchanged; a CP1251 file
  // with CR LF loads as its text.
  const std::string dir = velkor::testing::MakeTempDir("texts");
  page.Memo->SetLines(Q(kPoem));
  ChooseFile("dlgSave", dir + "/poem.txt");
  Click("btnSave");
  const std::string written = linktest::ReadFile(dir + "/poem.txt");
  EXPECT_EQ(written, velprobetest::Join(kPoem) + "\n");
  page.Memo->clear();
  ChooseFile("dlgOpen", dir + "/poem.txt");
  Click("btnOpen");
  EXPECT_EQ(page.Memo->Lines(), Q(kPoem));
  EXPECT_EQ(Text("lblStrCount"), "8");
  ChooseFile("dlgSave", dir + "/again.txt");
  Click("btnSave");
  EXPECT_EQ(linktest::ReadFile(dir + "/again.txt"), written);
  {
    std::ofstream f(dir + "/cp1251.txt", std::ios::binary);
    f << UnicodeToAnsi("Печать на ККТ\r\nвторая строка\r\n", 1251);
  }
  ChooseFile("dlgOpen", dir + "/cp1251.txt");
  Click("btnOpen");
  EXPECT_EQ(page.Memo->Lines(), Q({"Печать на ККТ", "вторая строка"}));
  EXPECT_EQ(Text("lblStrCount"), "2");
  Screenshot("fmPrintText_loaded");
  NoBoxes();

  // A FIFO is no text file: refused at once, the memo kept. A file that
  // cannot be made reports the system's error.
  ASSERT_EQ(::mkfifo((dir + "/fifo.txt").c_str(), 0600), 0);
  ChooseFile("dlgOpen", dir + "/fifo.txt");
  Click("btnOpen");
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].Text.startsWith("Cannot open file")) << boxes[0].Text.toStdString();
  EXPECT_EQ(page.Memo->Lines(), Q({"Печать на ККТ", "вторая строка"}));
  ChooseFile("dlgSave", dir + "/cp1251.txt/sub.txt");
  Click("btnSave");
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].Text.startsWith("Cannot create file")) << boxes[0].Text.toStdString();
  EXPECT_TRUE(page.btnSave->isEnabled());
}

TEST_F(TextPrintingPages, EncodingPageSamplesRibbonsAndFont) {
  StartMain();
  UseEmulator();
  // Another page leaves the receipt ribbon off and the slip check on.
  auto& text = ShowPage<TfmPrintText>();
  Click("chbUseReceiptRibbon");
  Click("chkUseSlipCheck");
  Click("btnPrintString");
  EXPECT_EQ(Driver().Get_UseReceiptRibbon(), VARIANT_FALSE);
  EXPECT_EQ(Driver().Get_UseSlipCheck(), VARIANT_TRUE);
  EXPECT_FALSE(text.chbUseReceiptRibbon->isChecked());

  auto* page = &ShowPage<TfmTestEncoding>();
  Screenshot("fmTestEncoding");
  EXPECT_EQ(Text("lblStrCount"), "0");
  EXPECT_FALSE(page->btnStop->isEnabled());
  EXPECT_EQ(page->seFontType->maximum(), 10);

  // The code page: the characters as they are, the line breaks among them
  // breaking the first line.
  Click("edtFontCodepage");
  const QStringList codePage = fmuTestEncoding::CodePageLines();
  const QStringList shown = page->Memo->Lines();
  EXPECT_EQ(shown, codePage.join('\n').split(QRegularExpression("\n|\r")));
  EXPECT_EQ(Text("lblStrCount"), QString::number(shown.size()));
  for (int k = 0; k < 16; ++k) EXPECT_TRUE(shown.contains(codePage[k]) || k == 0) << k;
  EXPECT_TRUE(codePage[10].startsWith("0xA0 "));
  Screenshot("fmTestEncoding_codepage");
  // Kept between runs as it is, the zero byte and the no-break space too.
  CloseMain();
  StartMain();
  UseEmulator();
  page = &ShowPage<TfmTestEncoding>();
  EXPECT_EQ(page->Memo->Lines(), shown);
  EXPECT_EQ(Text("lblStrCount"), QString::number(shown.size()));
  EXPECT_FALSE(Find<QCheckBox>("chbUseReceiptRibbon")->isChecked());

  // Each sample clears the memo first.
  Click("btnArmenianText");
  EXPECT_EQ(page->Memo->Lines(), fmuTestEncoding::ArmenianLines());
  EXPECT_EQ(Text("lblStrCount"), "12");
  Screenshot("fmTestEncoding_armenian");
  Click("edtEcrCodePage");
  EXPECT_EQ(page->Memo->Lines(), fmuTestEncoding::EcrCodePageLines());
  EXPECT_EQ(page->Memo->Lines().value(1), "0x08 &#8;&#9;&#10;&#11;&#12;&#13;&#14;&#15;");
  Screenshot("fmTestEncoding_ecr");

  // Printing: the font, the three ribbons on and the slip check off, then
  // the lines; the code page's line of A0h reaches the device as its bytes.
  Click("edtFontCodepage");
  page->seFontType->setValue(4);
  Take(0);
  Strings expected = {"Set_FontType: 4", "Set_UseReceiptRibbon: True", "Set_UseJournalRibbon: True",
                      "Set_UseSlipDocument: True", "Set_UseSlipCheck: False"};
  for (const QString& l : shown) {
    expected.push_back("Set_StringForPrinting: " + l.toStdString());
    expected.push_back("PrintStringWithFont");
  }
  const Strings called = Called([&] { Click("btnPrint"); });
  // The log writes a line's control characters as they are: its own lines
  // break there, so only the lines without them are compared.
  ASSERT_GE(called.size(), 5u);
  EXPECT_EQ(Strings(called.begin(), called.begin() + 5),
            Strings(expected.begin(), expected.begin() + 5));
  const Strings lines = Take(0x2F);
  ASSERT_EQ(lines.size(), static_cast<size_t>(shown.size()));
  std::string a0 = "0xA0 ";
  for (int c = 0xA0; c <= 0xAF; ++c) a0 += static_cast<char>(c);
  const std::string tenth = lines[static_cast<size_t>(shown.indexOf(codePage[10]))];
  EXPECT_EQ(tenth.substr(0, 7), B({0x2F}) + kPassword + B({0x07, 4}));
  EXPECT_EQ(tenth.substr(7, a0.size()), a0);
  EXPECT_EQ(Driver().Get_UseSlipCheck(), VARIANT_FALSE);
  EXPECT_EQ(Result(), kOk);

  // "Прервать" on this page too.
  bool sawStop = false;
  Click("btnArmenianText");
  Take(0);
  StopAfter(2, sawStop, "fmTestEncoding_printing");
  Click("btnPrint");
  EXPECT_TRUE(sawStop);
  EXPECT_EQ(Take(0x2F).size(), 2u);
  EXPECT_FALSE(page->btnStop->isEnabled());

  // Typing and pasting stop at 4096 characters.
  page->Memo->setPlainText(QString(4094, 'x'));
  page->Memo->setFocus();
  page->Memo->moveCursor(QTextCursor::End);
  velkor::ui::testing::TypeText(page->Memo, "abcd");
  EXPECT_EQ(page->Memo->toPlainText().size(), 4096);
  EXPECT_TRUE(page->Memo->toPlainText().endsWith("xab"));
  page->Memo->moveCursor(QTextCursor::Start);
  QApplication::clipboard()->setText("0123456789");
  page->Memo->paste();
  EXPECT_EQ(page->Memo->toPlainText().size(), 4096);
  page->Memo->selectAll();
  page->Memo->paste();
  EXPECT_EQ(page->Memo->toPlainText(), "0123456789");

  // The font dialog changes how the memo shows its text, nothing else.
  Take(0);
  const QFont before = page->Memo->font();
  WhenModal("dlgFont", [](QWidget& w) { static_cast<QDialog&>(w).reject(); });
  Click("btnFont1");
  EXPECT_EQ(page->Memo->font(), before);
  WhenModal("dlgFont", [before](QWidget& w) {
    auto& dialog = static_cast<QFontDialog&>(w);
    QFont chosen = before;
    chosen.setPointSize(23);
    dialog.setCurrentFont(chosen);
    dialog.accept();
  });
  Click("btnFont1");
  EXPECT_EQ(page->Memo->font().pointSize(), 23);
  EXPECT_TRUE(Dev().Received().empty());
  Screenshot("fmTestEncoding_font");
  NoBoxes();
}

}  // namespace
}  // namespace textprintingpagestest
