// The registration pages on the emulator: the data shown, written in their
// order and reported; the report read back from the device, printed and
// saved; the models that keep their settings elsewhere; and the failures
// that must leave the device as it was or cancel the open document.

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "foundation/FileUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/testing/TestSupport.h"
#include "wizard/fmuCheckStatus.h"
#include "wizard/fmuFinalMessage.h"
#include "wizard/fmuFiscalizationBefore.h"
#include "wizard/fmuFiscalizationInfo.h"
#include "wizard/fmuSelectWorkType.h"
#include "wizard/fmuWorkMode.h"
#include "wizard/tests/ExecPagesTestSupport.h"
#include "wizard/untDriver.h"
#include "wizard/untSlip.h"

namespace wizardtest {
namespace {

using velkor::emu::FNFault;

class RegistrationPages : public TExecPagesTest {
 protected:
  // The FN table's fields 7 to 15 as the registration writes them.
  static std::vector<std::string> RegistrationTexts() {
    std::vector<std::string> out;
    for (int field = 7; field <= 15; ++field) out.push_back(fmt::format("1E 18.1.{}", field));
    return out;
  }

  // The writes and FN commands of one Next, up to its report.
  std::vector<std::string> WritesUpToTheReport() {
    std::vector<std::string> all = Writes();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == "FF06" || all[i] == "FF34") {
        all.resize(i + 1);
        break;
      }
    return all;
  }

  // The line of the slip that begins with Label.
  std::string SlipLine(const std::string& Label) {
    for (const QString& line : MemoLines())
      if (line.startsWith(QString::fromStdString(Label))) return line.toStdString();
    ADD_FAILURE() << "no line " << Label;
    return {};
  }

  // Next on the page before the registration with the device gone at the
  // table write after the first Answered ones: the text of the one box.
  std::string NextWithTheDeviceGoneAfter(int Answered) {
    std::thread unplug;
    int tableWrites = 0;  // on the device's thread only
    Dev().SetHandler(0x1E, [&, normal = Normal(0x1E)](const std::string& C, DeviceState& S) {
      if (++tableWrites <= Answered) return normal(C, S);
      // No answer: the line goes once it is left.
      if (!unplug.joinable()) unplug = std::thread([this] { Device().Stop(); });
      return std::string();
    });
    NextClick();
    if (unplug.joinable()) unplug.join();
    Dev().SetHandler(0x1E, Normal(0x1E));
    const auto boxes = TakeBoxes();
    EXPECT_EQ(boxes.size(), 1u);
    const std::string text = boxes.empty() ? std::string() : boxes[0].Text.toStdString();
    // No link (-1) or no port (-2), as the line went.
    EXPECT_TRUE(text.rfind("Ошибка -1, ", 0) == 0 || text.rfind("Ошибка -2, ", 0) == 0) << text;
    return text;
  }

  static bool EndsWith(const std::string& S, const std::string& End) {
    return S.size() >= End.size() && S.compare(S.size() - End.size(), End.size(), End) == 0;
  }

  // The device's Nth command Code waits once it has come, until Release
  // (20 s at most), while the window runs; Stop (or the end) gives the
  // command its own handler again.
  class THeldCommand {
   public:
    THeldCommand(RegistrationPages& Test, uint16_t Code, int Nth) : FTest(Test), FCode(Code) {
      FTest.Dev().SetHandler(
          Code, [this, Nth, normal = FTest.Normal(Code)](const std::string& C, DeviceState& S) {
            if (++FCount == Nth) {
              FReached.set_value();
              FResume.wait_for(std::chrono::seconds(20));
            }
            return normal(C, S);
          });
    }
    ~THeldCommand() { Stop(); }
    THeldCommand(const THeldCommand&) = delete;
    THeldCommand& operator=(const THeldCommand&) = delete;

    bool Reached() const {
      return FHasReached.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    void Release() {
      if (!FReleased.exchange(true)) FRelease.set_value();
    }
    void Stop() {
      Release();
      if (!FStopped.exchange(true)) FTest.Dev().SetHandler(FCode, FTest.Normal(FCode));
    }

   private:
    RegistrationPages& FTest;
    uint16_t FCode;
    std::atomic<int> FCount{0};
    std::promise<void> FReached, FRelease;
    std::future<void> FHasReached = FReached.get_future();
    std::shared_future<void> FResume = FRelease.get_future().share();
    std::atomic<bool> FReleased{false}, FStopped{false};
  };
};

TEST_F(RegistrationPages, NewDeviceWrittenInOrderReportedReadBackPrintedAndSaved) {
  ASSERT_TRUE(CheckINN("7701234560"));
  ASSERT_TRUE(CheckINN("7709876545"));
  ASSERT_TRUE(CheckINN("771234567859"));
  State([](DeviceState& s) {
    velkor::emu::MakeFreshFN(s);
    // The device's clock: the report carries its date, not the computer's.
    s.date[0] = 3;
    s.date[1] = 4;
    s.date[2] = 27;
    s.time[0] = 9;
    s.time[1] = 41;
  });
  Start();
  TRegParams p = NewRegistration();
  p.CashierINN = "771234567859";
  p.DocNumber = 999;
  p.FiscalSign = "123";
  Controller().RegParams = p;

  Go<TfmFiscalizationBefore>();
  NoBoxes();
  EXPECT_EQ(Caption(), "Регистрация ККТ");
  EXPECT_EQ(Text("lbl1"), "Будет произведена регистрация ККТ со следующими параметрами:");
  const std::string memo = Text("Memo").toStdString();
  EXPECT_NE(memo.find("0012345678"), std::string::npos) << memo;
  EXPECT_NE(memo.find("9999078900012345"), std::string::npos) << memo;
  EXPECT_NE(memo.find("771234567859"), std::string::npos) << memo;
  EXPECT_EQ(memo.find("ОТЧЕТ О РЕГИСТРАЦИИ"), std::string::npos);
  EXPECT_EQ(Controller().RegParams.KKTSerial, "0012345678");
  EXPECT_EQ(Controller().RegParams.FNSerial, "9999078900012345");
  SaveScreenshot("wiz_fiscalization_before_registration");

  Dev().ClearReceived();
  NextClick();
  NoBoxes();
  ASSERT_EQ(Current(), Controller().FindPage<TfmFiscalizationInfo>());
  std::vector<std::string> expected = {"1E 17.1.17", "1E 17.1.3"};
  for (const std::string& w : RegistrationTexts()) expected.push_back(w);
  for (const char* w :
       {"1E 18.1.21", "1E 19.1.1", "1E 19.1.2", "1E 19.1.5", "1E 19.1.6", "FF05", "FF0C", "FF06"})
    expected.push_back(w);
  EXPECT_EQ(WritesUpToTheReport(), expected);
  EXPECT_EQ(Written(17, 1, 17), std::string(1, '\x04'));
  std::string cashier = UnicodeToAnsi("Иванов И.И.", 1251);
  cashier.resize(64, '\0');
  EXPECT_EQ(Written(18, 1, 8), cashier);
  std::string server = "ofd.example.ru";
  server.resize(64, '\0');
  EXPECT_EQ(Written(19, 1, 1), server);
  // The report: a registration (type 0), the cashier's INN as tag 1203, the
  // INN and the registration number blank-filled.
  ASSERT_EQ(Count(0xFF05), 1);
  EXPECT_EQ(CommandsOf(0xFF05)[0].substr(6), std::string(1, '\0'));
  ASSERT_EQ(Count(0xFF0C), 1);
  EXPECT_EQ(CommandsOf(0xFF0C)[0].substr(6), std::string("\xB3\x04\x0C\x00", 4) + "771234567859");
  ASSERT_EQ(Count(0xFF06), 1);
  EXPECT_EQ(CommandsOf(0xFF06)[0].substr(6),
            "7701234560  0000000001036455    " + std::string("\x01\x00", 2));
  EXPECT_EQ(Count(0xFF08), 0);

  // Read back: the device's date, document number and fiscal sign.
  const DeviceState s = Dev().State();
  ASSERT_EQ(s.fn.documents.size(), 1u);
  const velkor::emu::FNDocument& doc = s.fn.documents.back();
  EXPECT_FALSE(Enabled("btnPrev")) << "a way back would form a second report";
  EXPECT_EQ(Text("lbl1"), "Произведена фискализация ККТ со следующими параметрами:");
  EXPECT_FALSE(Visible("btnSaveQ8"));
  const QStringList lines = MemoLines();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines[0].trimmed(), "ОТЧЕТ О РЕГИСТРАЦИИ");
  EXPECT_TRUE(EndsWith(SlipLine("Дата, Время:"), "03.04.2027 9:41:00")) << SlipLine("Дата, Время:");
  EXPECT_TRUE(EndsWith(SlipLine("Номер ФД:"), " " + std::to_string(doc.number)));
  EXPECT_TRUE(EndsWith(SlipLine("ФПД:"), " " + std::to_string(doc.fiscalSign)));
  EXPECT_TRUE(EndsWith(SlipLine("РНМ ККТ:"), " 0000000001036455"));
  EXPECT_TRUE(EndsWith(SlipLine("Кассир:"), " Иванов И.И."));
  EXPECT_EQ(Controller().RegParams.DocNumber, static_cast<int>(doc.number));
  EXPECT_EQ(Controller().RegParams.DocType, 1);
  EXPECT_EQ(Controller().RegParams.VersionKKT, "001");
  // A slip as wide as the paper: 576 dots of 12-dot characters.
  for (const QString& line : lines) EXPECT_LE(line.size(), 48) << line.toStdString();
  SaveScreenshot("wiz_fiscalization_info_registration");

  // Printed line by line, then 8 lines fed and the paper cut.
  Dev().ClearReceived();
  State([](DeviceState& st) { st.cash.paper.clear(); });
  Click("btnPrintReceipt");
  NoBoxes();
  // One print command a line, the plain or the font one the driver wraps with.
  EXPECT_EQ(Count(0x17) + Count(0x2F), lines.size());
  ASSERT_EQ(Count(0x29), 1);
  EXPECT_EQ(static_cast<uint8_t>(CommandsOf(0x29)[0][6]), 8);
  ASSERT_EQ(Count(0x25), 1);
  std::vector<uint16_t> order;
  for (const std::string& c : Dev().Received()) {
    const uint16_t code = EmulatorDevice::CodeOf(c);
    if (code == 0x17 || code == 0x2F || code == 0x29 || code == 0x25) order.push_back(code);
  }
  EXPECT_EQ(order.back(), 0x25);
  EXPECT_EQ(order[order.size() - 2], 0x29);
  const std::vector<std::string> paper = Dev().State().cash.paper;
  bool title = false;
  for (const std::string& line : paper)
    title = title || line.find("ОТЧЕТ О РЕГИСТРАЦИИ") == 0 ||
            line.find(" ОТЧЕТ О РЕГИСТРАЦИИ") != std::string::npos;
  EXPECT_TRUE(title);

  // Saved as the system's code page with CR LF.
  const std::string path = velkor::testing::MakeTempDir("slip") + "/registration.txt";
  velkor::ui::testing::ChooseFile("SaveDialog", path);
  Click("btnSave");
  NoBoxes();
  std::string want;
  for (const QString& line : lines) want += UnicodeToAnsi(line.toStdString(), 1251) + "\r\n";
  EXPECT_EQ(ReadFileData(path), want);

  NextClick();
  EXPECT_EQ(Current(), Controller().FindPage<TfmFinalMessage>());
  NoBoxes();
}

TEST_F(RegistrationPages, ReplacementOfTheFNAndTheFieldsEachModelKeepsItsSettingsIn) {
  struct Case {
    const char* What;
    uint8_t Model;
    bool CashCore;
    int FFD;
    uint8_t WorkMode;
    uint8_t Agent;
    std::vector<std::string> Writes;
    std::string FFDValue;  // the version as written
  };
  const std::vector<std::string> texts = RegistrationTexts();
  auto with = [&texts](std::vector<std::string> Head, std::vector<std::string> Tail) {
    Head.insert(Head.end(), texts.begin(), texts.end());
    Head.insert(Head.end(), Tail.begin(), Tail.end());
    return Head;
  };
  const std::vector<Case> cases = {
      {"ordinary, FFD 1.2: the registration report", 0, false, 4, 0, 0,
       with({"1E 17.1.17", "1E 17.1.3"}, {"1E 18.1.21", "1E 18.1.22", "1E 19.1.1", "1E 19.1.2",
                                          "1E 19.1.5", "1E 19.1.6", "FF05", "FF06"}),
       std::string(1, '\x04')},
      {"ordinary, FFD 1.05, a vending machine and agents: their fields", 0, false, 2, 0x04, 0x04,
       with({"1E 17.1.17", "1E 17.1.3"},
            {"1E 18.1.16", "1E 18.1.21", "1E 24.1.1", "1E 19.1.1", "1E 19.1.2", "FF05", "FF06"}),
       std::string(1, '\x02')},
      {"model 19, FFD 1.2 in table 10 field 4", 19, false, 4, 0, 0,
       with({"1E 10.1.4"}, {"1E 18.1.21", "1E 18.1.22", "1E 19.1.1", "1E 19.1.2", "1E 19.1.5",
                            "1E 19.1.6", "FF05", "FF06"}),
       std::string(1, '\x04')},
      {"cash core (model 16), FFD 1.2: the re-registration report, table 13", 16, true, 4, 0x04, 0,
       with({"1E 10.1.32", "1E 10.1.29"}, {"1E 13.1.21", "1E 16.1.1", "1E 13.1.22", "1E 19.1.1",
                                           "1E 19.1.2", "1E 19.1.5", "1E 19.1.6", "FF05", "FF34"}),
       std::string(1, '\x04')},
      {"cash core, FFD 1.05 with agents: tag 1057", 16, true, 2, 0, 0x04,
       with({"1E 10.1.32", "1E 10.1.29"},
            {"1E 13.1.21", "1E 19.1.1", "1E 19.1.2", "FF05", "FF0C", "FF34"}),
       std::string(1, '\x02')},
      {"cash core, FFD 1.0 written as 0", 16, true, 1, 0, 0,
       with({"1E 10.1.32", "1E 10.1.29"}, {"1E 13.1.21", "1E 19.1.1", "1E 19.1.2", "FF05", "FF34"}),
       std::string(1, '\x00')},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    State([&c](DeviceState& s) {
      velkor::emu::MakeFreshFN(s);
      velkor::emu::SetModelIdentity(s, {c.Model, true, true, c.CashCore});
    });
    TRegParams p = NewRegistration();
    p.FirstTime = false;
    p.NewFN = true;
    p.ReasonCode = 3;  // not sent: an FN replacement is reason 1
    p.FFD = c.FFD;
    p.WorkMode = c.WorkMode;
    p.AutomatNumber = "A-17";
    p.Agent = c.Agent;
    p.ReasonCodesEx = 0x80000001u;
    Controller().RegParams = p;
    Go<TfmFiscalizationBefore>();
    EXPECT_EQ(Text("lbl1"), "Будет произведена перерегистрация ККТ со следующими параметрами:");
    Dev().ClearReceived();
    NextClick();
    NoBoxes();
    ASSERT_EQ(Current(), Controller().FindPage<TfmFiscalizationInfo>());
    EXPECT_EQ(WritesUpToTheReport(), c.Writes);
    const int ffdTable = c.Model == 19 ? 10 : c.CashCore ? 10 : 17;
    const int ffdField = c.Model == 19 ? 4 : c.CashCore ? 29 : 17;
    EXPECT_EQ(Written(ffdTable, 1, ffdField), c.FFDValue);
    ASSERT_EQ(Count(0xFF05), 1);
    EXPECT_EQ(CommandsOf(0xFF05)[0].substr(6), std::string(1, '\x01')) << "an FN replacement";
    if (c.CashCore) {
      ASSERT_EQ(Count(0xFF34), 1);
      EXPECT_EQ(CommandsOf(0xFF34)[0].back(), '\x01') << "reason 1";
      EXPECT_EQ(Written(10, 1, 32), std::string(1, '\x01'));
    }
    if (c.FFD > 2) {
      // Bit 31 of the extended reasons too.
      EXPECT_EQ(Written(c.CashCore ? 13 : 18, 1, 22), std::string("\x01\x00\x00\x80", 4));
    }
    if (c.WorkMode != 0) {
      std::string automat = "A-17";
      automat.resize(20, '\0');
      EXPECT_EQ(Written(c.CashCore ? 16 : 24, 1, 1), automat);
    }
    if (c.Agent != 0 && c.CashCore) {
      EXPECT_EQ(CommandsOf(0xFF0C)[0].substr(6), std::string("\x21\x04\x01\x00\x04", 5));
    }
    EXPECT_EQ(Text("lbl1"), "Произведена перерегистрация ККТ со следующими параметрами:");
    EXPECT_EQ(Controller().RegParams.DocType, 2);
  }
  SaveScreenshot("wiz_fiscalization_info_reregistration");
}

TEST_F(RegistrationPages, SlipOfADeviceWithoutCharacterWidthIsFortyWide) {
  State([](DeviceState& s) {
    velkor::emu::MakeFreshFN(s);
    s.cash.charWidth = 0;
  });
  Start();
  Controller().RegParams = NewRegistration();
  Go<TfmFiscalizationBefore>();
  NextClick();
  NoBoxes();
  ASSERT_EQ(Current(), Controller().FindPage<TfmFiscalizationInfo>());
  int widest = 0;
  for (const QString& line : MemoLines()) widest = std::max(widest, static_cast<int>(line.size()));
  EXPECT_EQ(widest, 40);
}

TEST_F(RegistrationPages, NothingUncheckedIsSentAndAFailureAfterTheBeginCancelsTheDocument) {
  State(velkor::emu::MakeFreshFN);
  Start();
  auto* before = Controller().FindPage<TfmFiscalizationBefore>();

  // A text longer than its field: refused before any write.
  TRegParams p = NewRegistration();
  p.User = std::string(70, 'x');
  Controller().RegParams = p;
  Go<TfmFiscalizationBefore>();
  Dev().ClearReceived();
  NextClick();
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString(), "Значение \"Пользователь\" длиннее поля ККТ (64 байт)");
  EXPECT_EQ(Count(0x1E), 0);
  EXPECT_EQ(Count(0xFF05), 0);
  EXPECT_EQ(Current(), before);
  SaveScreenshot("wiz_fiscalization_before_too_long");
  // Cyrillic counts a byte a character, as the device keeps it.
  p = NewRegistration();
  p.User.clear();
  for (int i = 0; i < 64; ++i) p.User += "Я";
  p.Cashier = p.User + "Я";
  Controller().RegParams = p;
  Dev().ClearReceived();
  NextClick();
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString(), "Значение \"Кассир\" длиннее поля ККТ (64 байт)");
  EXPECT_EQ(Count(0x1E), 0);

  // A failure after the report was begun: the open document is cancelled
  // and the first error is the one shown.
  p = NewRegistration();
  p.CashierINN = "771234567859";
  Controller().RegParams = p;
  Refuse(0xFF0C, 0x02);
  Dev().ClearReceived();
  NextClick();
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.left(9).toStdString(), "Ошибка 2,") << boxes[0].Text.toStdString();
  EXPECT_EQ(Current(), before);
  std::vector<std::string> fn;
  for (const std::string& w : Writes())
    if (w[0] == 'F') fn.push_back(w);
  EXPECT_EQ(fn, (std::vector<std::string>{"FF05", "FF0C", "FF08"}));
  Refuse(0xFF0C, 0);

  // Busy three times at the begin: it goes on.
  State([](DeviceState& s) { s.fn.faults[0xFF05] = FNFault{0, 3, 0x50, 0}; });
  Dev().ClearReceived();
  NextClick();
  NoBoxes();
  EXPECT_EQ(Count(0xFF05), 4);
  EXPECT_EQ(Count(0xFF06), 1);
  EXPECT_EQ(Current(), Controller().FindPage<TfmFiscalizationInfo>());
}

TEST_F(RegistrationPages, SecondNextDuringTheWriteFormsNoSecondReport) {
  State([](DeviceState& s) {
    velkor::emu::MakeFreshFN(s);
    // The report waits for the printer for a while: the window stays live.
    s.fn.faults[0xFF06] = FNFault{0, 6, 0x50, 0};
  });
  Start();
  Controller().RegParams = NewRegistration();
  auto* before = Go<TfmFiscalizationBefore>();
  Dev().ClearReceived();
  std::vector<TWizardPage*> seen;
  // Clicks and Enter while the Next runs, as an impatient user gives them.
  auto* timer = new QTimer(&Main());
  QObject::connect(timer, &QTimer::timeout, timer, [this, &seen, timer] {
    if (Count(0xFF06) == 0) return;
    seen.push_back(Current());
    QTest::mouseClick(Main().btnNext, Qt::LeftButton);
    QTest::keyClick(&Main(), Qt::Key_Return);
    if (seen.size() >= 3) timer->stop();
  });
  timer->start(20);
  NextClick();
  timer->stop();
  PumpUntil([] { return false; }, 200);
  NoBoxes();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0], before) << "the clicks came while the report was being formed";
  EXPECT_EQ(Count(0xFF05), 1);
  EXPECT_EQ(Count(0xFF06), 7) << "six busy answers and the report";
  EXPECT_EQ(Dev().State().fn.registrations.size(), 1u);
  EXPECT_EQ(Current(), Controller().FindPage<TfmFiscalizationInfo>());
}

// A double click on Далее (presses 90 ms apart) passes one page: the
// status before a registration and the registration's summary are shown,
// and a wizard closed there has registered nothing.
TEST_F(RegistrationPages, ADoubleClickOnNextPassesOnePageAndRegistersNothing) {
  State([](DeviceState& s) { velkor::emu::MakeFreshFN(s); });
  Start();
  const auto doubleNext = [this](TWizardPage* To) {
    Dev().ClearReceived();
    velkor::ui::testing::DoubleClick(Main().btnNext, 90);
    PumpUntil([] { return false; }, 100);
    NoBoxes();
    EXPECT_EQ(Current(), To);
    EXPECT_TRUE(Main().btnNext->isEnabled());
    EXPECT_EQ(Count(0xFF05), 0) << "no registration begun";
  };
  Go<TfmSelectWorkType>();
  doubleNext(Controller().FindPage<TFmCheckStatusBeforeRegistration>());

  Controller().RegParams = NewRegistration();
  auto* tax = Go<TfmWorkMode>();
  tax->chkTax0->setChecked(true);
  doubleNext(Controller().FindPage<TfmFiscalizationBefore>());
  CloseMain();
  EXPECT_EQ(Dev().State().fn.lifeState, 1);
  EXPECT_TRUE(Dev().State().fn.registrations.empty());
}

// Return is a press of Далее, the default button: pressed twice 90 ms apart
// on the tax-system page, held down there (its repeats as X11 gives them),
// or following a click on Далее, or followed by one, it shows the summary
// and passes it by no second press. A wizard closed on the summary has
// registered nothing.
TEST_F(RegistrationPages, ReturnTwiceOrHeldOnTheTaxPageShowsTheSummaryAndRegistersNothing) {
  using velkor::ui::testing::ClickAndTap;
  State([](DeviceState& s) { velkor::emu::MakeFreshFN(s); });
  Start();
  Controller().RegParams = NewRegistration();
  auto* summary = Controller().FindPage<TfmFiscalizationBefore>();
  const std::pair<const char*, std::function<void()>> presses[] = {
      {"twice", [this] { velkor::ui::testing::TapTwice(&Main(), Qt::Key_Return, 90); }},
      {"held down", [this] { velkor::ui::testing::HoldKey(&Main(), Qt::Key_Return, 20); }},
      {"a click, Return 50 ms later",
       [this] { ClickAndTap(Main().btnNext, Qt::Key_Return, 50, true); }},
      {"a click, Return 200 ms later",
       [this] { ClickAndTap(Main().btnNext, Qt::Key_Return, 200, true); }},
      {"Return, a click 90 ms later",
       [this] { ClickAndTap(Main().btnNext, Qt::Key_Return, 90, false); }},
  };
  for (const auto& [name, press] : presses) {
    SCOPED_TRACE(name);
    auto* tax = Go<TfmWorkMode>();
    tax->chkTax0->setChecked(true);
    Dev().ClearReceived();
    press();
    PumpUntil([] { return false; }, 100);
    NoBoxes();
    EXPECT_EQ(Current(), summary);
    EXPECT_TRUE(Main().btnNext->isEnabled());
    EXPECT_EQ(Count(0xFF05), 0) << "no registration begun";
  }
  CloseMain();
  EXPECT_EQ(Dev().State().fn.lifeState, 1);
  EXPECT_TRUE(Dev().State().fn.registrations.empty());
}

// The press that closes the driver's settings opened from the summary holds
// the wizard as a Далее does: the press after it, 50 to 150 ms later, is no
// Далее on the summary, however the frame was closed (its title bar's X, the
// window manager's close, is a press the wizard never sees: the hold runs
// from the moment the frame went); a Return 600 ms after the close is the
// user's Далее and registers.
TEST_F(RegistrationPages, ThePressAfterTheSettingsClosedIsNoNextOnTheSummary) {
  using velkor::ui::testing::PressAt;
  using velkor::ui::testing::PressesAcrossABox;
  State(velkor::emu::MakeFreshFN);
  Start();
  Controller().RegParams = NewRegistration();
  auto* summary = Go<TfmFiscalizationBefore>();
  const auto click = [](const char* Button) {
    return [Button](QWidget& F) { PressAt(F.findChild<QPushButton*>(Button), Qt::Key_unknown, 0); };
  };
  const auto tap = [](Qt::Key Key) { return [Key](QWidget& F) { PressAt(&F, Key, 0); }; };
  const auto settingsThenReturn = [&](const std::function<void(QWidget&)>& Close, int Ms) {
    PressesAcrossABox(
        "fmPropertyFrame", [this] { Click("btnMenu"); }, Close, Main(),
        [&] { PressAt(&Main(), Qt::Key_Return, Ms, true); });
  };
  const std::tuple<const char*, std::function<void(QWidget&)>, int> cases[] = {
      {"a click on OK, Return 50 ms later", click("btnOK"), 50},
      {"Return twice 90 ms apart", tap(Qt::Key_Return), 90},
      {"Escape, Return 50 ms later", tap(Qt::Key_Escape), 50},
      {"a click on Отмена, Return 150 ms later", click("btnCancel"), 150},
      {"the window manager's close, Return 50 ms later",
       [](QWidget& F) { velkor::ui::testing::CloseByTheWindowManager(F); }, 50},
  };
  for (const auto& [name, close, ms] : cases) {
    SCOPED_TRACE(name);
    Dev().ClearReceived();
    settingsThenReturn(close, ms);
    NoBoxes();
    EXPECT_EQ(Current(), summary);
    EXPECT_EQ(Count(0xFF05), 0) << "no registration begun";
  }
  EXPECT_EQ(Dev().State().fn.lifeState, 1);
  settingsThenReturn([](QWidget& F) { velkor::ui::testing::CloseByTheWindowManager(F); }, 600);
  NoBoxes();
  EXPECT_EQ(Current(), Controller().FindPage<TfmFiscalizationInfo>());
  EXPECT_EQ(Dev().State().fn.lifeState, 3);
}

// The device stopped answering at the summary's Далее: the box says the
// error and that nothing was written. The press that closes it holds the
// wizard as the Далее did: Return twice 90 ms apart, or a click on its OK
// and Return 50 ms later, or its window manager's close and Return 50 ms
// after it went, registers nothing; a Return 600 ms after the
// closing press is the user's Далее again and registers.
TEST_F(RegistrationPages, ThePressAfterTheErrorBoxClosedIsNoNextOnTheSummary) {
  using velkor::ui::testing::PressAt;
  State(velkor::emu::MakeFreshFN);
  Start();
  Controller().RegParams = NewRegistration();
  auto* summary = Go<TfmFiscalizationBefore>();
  const auto failedThenReturn = [&](const std::function<void(QWidget&)>& Close, int Ms) {
    // The real box, closed by the user's presses; any other box is recorded.
    velkor::ui::SetMessageBoxHook({});
    Device().StopAnswering(true);
    QString text;
    std::vector<std::string> others;
    velkor::ui::testing::PressesAcrossABox(
        "MessageBox", [this] { NextClick(); },
        [&](QWidget& Box) {
          text = static_cast<QMessageBox&>(Box).text();
          // The device answers again before the box is closed.
          Device().StopAnswering(false);
          Close(Box);
        },
        Main(),
        [&] {
          velkor::ui::SetMessageBoxHook([&others](const velkor::ui::TMessageRequest& R) {
            others.push_back(R.Text.toStdString());
            return velkor::ui::mrOk;
          });
          PressAt(&Main(), Qt::Key_Return, Ms, true);
        });
    PumpUntil([] { return false; }, 100);
    velkor::ui::SetMessageBoxHook({});
    EXPECT_TRUE(others.empty()) << others.front();
    return text.toStdString();
  };
  const auto clickOK = [](QWidget& Box) {
    PressAt(static_cast<QMessageBox&>(Box).button(QMessageBox::Ok), Qt::Key_unknown, 0);
  };
  const std::tuple<const char*, std::function<void(QWidget&)>, int> cases[] = {
      {"Return twice 90 ms apart", [](QWidget& Box) { PressAt(&Box, Qt::Key_Return, 0); }, 90},
      {"a click on OK, Return 50 ms later", clickOK, 50},
      {"the window manager's close, Return 50 ms later",
       [](QWidget& Box) { velkor::ui::testing::CloseByTheWindowManager(Box); }, 50},
  };
  for (const auto& [name, close, ms] : cases) {
    SCOPED_TRACE(name);
    Dev().ClearReceived();
    EXPECT_EQ(failedThenReturn(close, ms),
              "Ошибка -1, Нет связи\n\nВ ККТ ничего не записано, ФН не зарегистрирован.");
    EXPECT_EQ(Current(), summary);
    EXPECT_EQ(Count(0x1E), 0) << "nothing written";
    EXPECT_EQ(Count(0xFF05), 0) << "no registration begun";
  }
  EXPECT_EQ(Dev().State().fn.lifeState, 1);
  // The press after the interval is the user's Далее, the device answering.
  failedThenReturn(clickOK, 600);
  EXPECT_EQ(Current(), Controller().FindPage<TfmFiscalizationInfo>());
  EXPECT_EQ(Dev().State().fn.lifeState, 3);
}

// The device stops answering after the first table write: the window goes
// on taking its events (a timer fires, a click on the Next that is off does
// nothing), a close asks and, confirmed, stops the work after the command in
// progress; the message names what the device holds. A new Next writes it
// all again and registers.
TEST_F(RegistrationPages, ADeviceSilentAfterTheFirstWriteLeavesTheWindowLiveAndACloseStopsTheWork) {
  State(velkor::emu::MakeFreshFN);
  Start();
  Controller().RegParams = NewRegistration();
  Go<TfmFiscalizationBefore>();
  Dev().ClearReceived();
  // The second table write.
  THeldCommand held(*this, 0x1E, 2);
  int question = 0;
  Answer = [&](const velkor::ui::TMessageRequest& R) {
    if (!(R.Buttons & QMessageBox::Yes)) return velkor::ui::mrOk;
    ++question;
    // The device answers once the window has taken the stop, which it does
    // when this box returns: an answer before it would let the next write go.
    QTimer::singleShot(0, [&] { held.Release(); });
    return velkor::ui::mrYes;
  };
  int ticks = 0;
  bool nextOff = true;
  QString writing;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
    if (!held.Reached() || question > 0) return;
    ++ticks;
    nextOff = nextOff && !Main().btnNext->isEnabled();
    if (ticks == 4) writing = Text("lblWriting");
    if (ticks == 2) QTest::mouseClick(Main().btnNext, Qt::LeftButton);
    if (ticks == 5) Main().close();
  });
  timer.start(20);
  NextClick();
  timer.stop();
  held.Release();
  EXPECT_EQ(ticks, 5) << "the window took its events while the device was silent";
  EXPECT_TRUE(nextOff);
  EXPECT_EQ(writing, "Идет запись в ККТ: Версия ФФД...") << "the page shows the write that runs";
  EXPECT_EQ(question, 1);
  EXPECT_FALSE(Main().isVisible()) << "the close was honoured";
  const auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].DefaultButton, QMessageBox::No);
  const std::string text = boxes[1].Text.toStdString();
  EXPECT_EQ(text.rfind("Регистрация прервана\n", 0), 0u) << text;
  // The window closes after this box: it offers no Далее.
  EXPECT_TRUE(EndsWith(text,
                       "\n\nВ ККТ уже записаны поля: Версия ФФД.\nФН не зарегистрирован.\n"
                       "Окно закрывается: при следующей регистрации данные будут записаны снова."))
      << text;
  EXPECT_EQ(text.find("\"Далее\""), std::string::npos) << text;
  EXPECT_EQ(Writes(), (std::vector<std::string>{"1E 17.1.17", "1E 17.1.3"}))
      << "nothing after the command in progress";
  EXPECT_EQ(Dev().State().fn.lifeState, 1);

  held.Stop();
  Answer = {};
  Start();
  Controller().RegParams = NewRegistration();
  Go<TfmFiscalizationBefore>();
  NextClick();
  NoBoxes();
  EXPECT_EQ(Current(), Controller().FindPage<TfmFiscalizationInfo>());
  EXPECT_EQ(Dev().State().fn.lifeState, 3);
  EXPECT_EQ(Dev().State().fn.registrations.size(), 1u);
}

// The first command of a registration waits for the device: the page says
// from the Next on that the registration writes into the device, and no
// more once it has ended.
TEST_F(RegistrationPages, ThePageSaysTheRegistrationRunsFromTheNextOn) {
  State(velkor::emu::MakeFreshFN);
  Start();
  Controller().RegParams = NewRegistration();
  Go<TfmFiscalizationBefore>();
  THeldCommand held(*this, 0x2E, 1);
  std::optional<QString> shown;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
    if (shown || !held.Reached()) return;
    shown = Text("lblWriting");
    held.Release();
  });
  timer.start(20);
  NextClick();
  timer.stop();
  held.Stop();
  NoBoxes();
  ASSERT_TRUE(shown.has_value()) << "the first command waited while the window ran";
  EXPECT_EQ(*shown, "Идет запись в ККТ...");
  EXPECT_EQ(Text("lblWriting"), "");
  EXPECT_EQ(Current(), Controller().FindPage<TfmFiscalizationInfo>());
}

// The device is gone after acknowledging the FFD version, inside the step
// that writes it: the message names the version as held, and the page no
// longer says that a write runs.
TEST_F(RegistrationPages, ADeviceGoneInsideTheFirstStepNamesTheFieldItAcknowledged) {
  State(velkor::emu::MakeFreshFN);
  Start();
  Controller().RegParams = NewRegistration();
  auto* before = Go<TfmFiscalizationBefore>();
  Dev().ClearReceived();
  // The second write gets no answer.
  const std::string text = NextWithTheDeviceGoneAfter(1);
  EXPECT_NE(text.find("\n\nВ ККТ уже записаны поля: Версия ФФД.\nФН не зарегистрирован.\n"
                      "Нажмите \"Далее\""),
            std::string::npos)
      << text;
  EXPECT_EQ(Current(), before);
  EXPECT_EQ(Text("lblWriting"), "");
  EXPECT_EQ(Count(0xFF05), 0);
  EXPECT_EQ(Dev().State().fn.lifeState, 1);
}

// The device is gone with the first write unanswered: it may hold that
// write, so the message claims neither that nothing was written nor a field.
TEST_F(RegistrationPages, ADeviceGoneAtTheFirstWriteIsNotSaidToHoldNothing) {
  State(velkor::emu::MakeFreshFN);
  Start();
  Controller().RegParams = NewRegistration();
  auto* before = Go<TfmFiscalizationBefore>();
  const std::string text = NextWithTheDeviceGoneAfter(0);
  EXPECT_EQ(text.find("\n\nВ ККТ"), std::string::npos) << text;
  EXPECT_EQ(Current(), before);
  EXPECT_EQ(Count(0xFF05), 0);
}

// The wizard works with a time-out of its own; the driver's settings opened
// from it show and store the user's (the page stores what it shows as it
// opens, so a Cancel stores too), and the wizard's work goes on with its own
// afterwards.
TEST_F(RegistrationPages, TheSettingsOpenedAfterARegistrationKeepTheUsersStoredTimeOut) {
  State(velkor::emu::MakeFreshFN);
  Start();
  Driver().Set_Timeout(3000);
  const auto open = [this](const char* Button) {
    QString shown;
    velkor::ui::testing::WhenModal("fmPropertyFrame", [&](QWidget& f) {
      if (auto* edit = f.findChild<QLineEdit*>("edtTimeout")) shown = edit->text();
      f.findChild<QPushButton*>(Button)->click();
    });
    Click("btnMenu");
    NoBoxes();
    return shown;
  };
  const auto stored = [] {
    TVelkorDevice fresh;
    return fresh.Get_Timeout();
  };
  EXPECT_EQ(open("btnOK"), "3000");
  ASSERT_EQ(stored(), 3000);

  Controller().RegParams = NewRegistration();
  Go<TfmFiscalizationBefore>();
  NextClick();
  NoBoxes();
  ASSERT_EQ(Current(), Controller().FindPage<TfmFiscalizationInfo>());
  EXPECT_EQ(Driver().Get_Timeout(), 10000);
  for (const char* button : {"btnOK", "btnCancel"}) {
    SCOPED_TRACE(button);
    EXPECT_EQ(open(button), "3000");
    EXPECT_EQ(stored(), 3000) << "untouched, the stored time-out stays";
    EXPECT_EQ(Driver().Get_Timeout(), 10000) << "the wizard's own work goes on with its own";
  }
  // A time-out the user types is the user's from then on.
  velkor::ui::testing::WhenModal("fmPropertyFrame", [&](QWidget& f) {
    velkor::ui::testing::TypeOver(f.findChild<QLineEdit*>("edtTimeout"), "5000");
    f.findChild<QPushButton*>("btnOK")->click();
  });
  Click("btnMenu");
  NoBoxes();
  EXPECT_EQ(stored(), 5000);
  EXPECT_EQ(open("btnCancel"), "5000");
  EXPECT_EQ(Driver().Get_Timeout(), 10000);
  // Return in the page's edit is the frame's OK, as in the frame's own edits.
  bool closed = false;
  velkor::ui::testing::WhenModal("fmPropertyFrame", [&](QWidget& f) {
    auto* edit = f.findChild<QLineEdit*>("edtTimeout");
    velkor::ui::testing::TypeOver(edit, "6000");
    QTest::keyClick(edit, Qt::Key_Return);
    closed = !f.isVisible();
    if (!closed) f.findChild<QPushButton*>("btnCancel")->click();
  });
  Click("btnMenu");
  NoBoxes();
  EXPECT_TRUE(closed);
  EXPECT_EQ(stored(), 6000);
}

// A write refused half way: the error, then what the device holds; Next
// once the device takes writes again completes the registration.
TEST_F(RegistrationPages, AWriteFailingHalfWaySaysWhatTheDeviceHoldsAndNextCompletes) {
  State(velkor::emu::MakeFreshFN);
  Start();
  Controller().RegParams = NewRegistration();
  auto* before = Go<TfmFiscalizationBefore>();
  std::atomic<int> tableWrites{0};
  Dev().SetHandler(0x1E, [&, normal = Normal(0x1E)](const std::string& C, DeviceState& S) {
    if (++tableWrites == 5) return EmulatorDevice::Answer(C, 0x03);
    return normal(C, S);
  });
  NextClick();
  const auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string text = boxes[0].Text.toStdString();
  EXPECT_EQ(text.rfind("Ошибка 3, ", 0), 0u) << text;
  EXPECT_NE(text.find("\n\nВ ККТ уже записаны поля: Версия ФФД, Пользователь, Кассир.\n"
                      "ФН не зарегистрирован.\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(Current(), before);
  EXPECT_EQ(Dev().State().fn.lifeState, 1);
  SaveScreenshot("wiz_fiscalization_before_write_failed");

  Dev().SetHandler(0x1E, Normal(0x1E));
  NextClick();
  NoBoxes();
  EXPECT_EQ(Current(), Controller().FindPage<TfmFiscalizationInfo>());
  EXPECT_EQ(Dev().State().fn.lifeState, 3);
}

TEST_F(RegistrationPages, DeviceBusyForEverGivesUpAfterThirtySecondsAndCancels) {
  State([](DeviceState& s) {
    velkor::emu::MakeFreshFN(s);
    s.fn.faults[0xFF06] = FNFault{0, 1000000, 0x50, 0};
  });
  Start();
  Controller().RegParams = NewRegistration();
  auto* before = Go<TfmFiscalizationBefore>();
  Dev().ClearReceived();
  QElapsedTimer clock;
  clock.start();
  NextClick();
  const qint64 took = clock.elapsed();
  const auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.left(11).toStdString(), "Ошибка 80, ") << boxes[0].Text.toStdString();
  EXPECT_GE(took, 30000);
  EXPECT_EQ(Current(), before);
  const std::vector<std::string> writes = Writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), "FF08");
  EXPECT_GT(Count(0xFF06), 100);
  SaveScreenshot("wiz_fiscalization_before_busy");
}

}  // namespace
}  // namespace wizardtest
