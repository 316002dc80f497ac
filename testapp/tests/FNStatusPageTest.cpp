// The page "Состояние ФН" against the emulator: the FN's status with its
// phase bits, the queries and the ones whose refusal writes nothing, the
// found documents by type with their bit blocks, sessions and the key-update
// state, the settlement report, the closing of the fiscal mode refused and
// confirmed, and the key update with the registry's guard that no log or
// panel shows.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "foundation/FileUtils.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/com/OleVariant.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/fmuFN.h"
#include "testapp/fmuMain.h"
#include "testapp/fmuResetSettings.h"
#include "testapp/fmuTable.h"
#include "testapp/fmuTest.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"
#include "testapp/untKeyUpdateGuard.h"

namespace fnstatuspagetest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::FNDocument;
using velkor::emu::LeBytes;
using velprobetest::B;
using velprobetest::Join;
using velprobetest::MemoLines;

const std::string kRule = " " + std::string(40, '-');
const std::string kGuard("\x5A\xC3\x01\x9E", 4);

// A document as the FN keeps it: dated 15.12.2026 10:30, with FF0Ah's
// fields of its type after the date, number and fiscal sign.
FNDocument Document(uint32_t Number, uint8_t Type, const std::string& Fields, bool Ticket) {
  FNDocument d;
  d.number = Number;
  d.type = Type;
  d.date[0] = 26, d.date[1] = 12, d.date[2] = 15;
  d.time[0] = 10, d.time[1] = 30;
  d.fiscalSign = 0xF0000001u;
  d.fields = Fields;
  d.ticket = Ticket;
  return d;
}

std::string Padded(std::string Text, size_t Size) {
  Text.resize(Size, ' ');
  return Text;
}

class FNStatusPage : public velprobetest::TVelprobeTest {
 protected:
  std::vector<std::string> Memo() { return MemoLines(FPage->Memo); }
  std::string MemoText() { return Join(Memo()); }
  void Open() { FPage = &Page<TfmFN>(); }
  // Something in the memo, to see a handler clear it or leave it.
  void Mark() {
    Click("btnFNGetSerial");
    ASSERT_EQ(MemoText(), " Номер ФН                : 9999078900012345");
  }
  void GuardInRegistry(const std::string& Guard) {
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteBinaryData(untKeyUpdateGuard::kValueName, Guard);
  }
  TfmFN* FPage = nullptr;
};

TEST_F(FNStatusPage, StatusQueriesAndRefusalsThatWriteNothing) {
  Open();
  EXPECT_EQ(Text("edtRequestType"), "0");
  EXPECT_EQ(Text("edtDocumentNumber"), "0");
  Screenshot("fmFN");

  // Fiscal mode (3), a settlement report begun, data received, the session
  // open, flags 0Bh; the FN's clock at midnight; the last document's number
  // past 2^31.
  State([](DeviceState& s) {
    s.fn.openDocument = 0x17;
    s.fn.pendingTags = "x";
    s.fn.sessionOpen = true;
    s.fn.warningFlags = 0x0B;
    s.time[0] = 0;
    s.time[1] = 0;
    s.fn.documents.push_back(Document(0xFFFFFFF0u, 2, "", true));
  });
  Click("btnFNGetStatus");
  EXPECT_EQ(MemoText(), Join({
                            kRule,
                            " Состояние фазы жизни    : 03h, 3",
                            kRule,
                            "   Проведена настройка ФН: [да]",
                            "   Открыт фискальный режим: [да]",
                            "   Закрыт фискальный режим: [нет]",
                            "   Закончена передача фискальных данных в ОФД: [нет]",
                            kRule,
                            " Текущий документ        : 17h, Отчет о текущем состоянии расчетов",
                            " Данные документа        : 01h, Получены данные документа",
                            " Состояние смены         : 01h, Смена открыта",
                            " Флаги предупреждения    : 0Bh, 11",
                            " Дата и время ФН         : 15.12.2026",
                            " Номер ФН                : 9999078900012345",
                            " Номер последнего ФД     : 4294967280",
                        }));
  Screenshot("fmFN_status");

  Click("btnFNGetExpirationTime");
  EXPECT_EQ(MemoText(), Join({" Срок действия ФН        : 31.12.2029",
                              " Кол-во оставшихся отчетов о перерегистрации: 11",
                              " Выполнено отчетов о перерегистрации: 1"}));
  const struct {
    uint8_t Type;
    const char* Line;
  } versions[] = {{1, " Тип ПО ФН               : 01h, Серийная версия"},
                  {0, " Тип ПО ФН               : 00h, Отладочная версия"},
                  {0x1C, " Тип ПО ФН               : 1Ch, Неизвестное значение"}};
  for (const auto& v : versions) {
    SCOPED_TRACE(v.Line);
    State([&v](DeviceState& s) { s.fn.softType = v.Type; });
    Click("btnFNGetVersion");
    EXPECT_EQ(MemoText(), Join({" Версия ПО ФН            : fn-emu 2.41", v.Line}));
  }
  Click("btnFNGetImplementation");
  EXPECT_EQ(MemoText(), " Исполнение ФН:          : ФН эмулятора исп. 1");

  // Labels longer than the width are written whole, ": " right after them.
  State([](DeviceState& s) {
    velkor::emu::SetFNBacklog(s, 1);
    velkor::emu::AddFNNotification(s, std::string(40, 'n'));
  });
  Click("btnFNGetDocumentSize");
  std::vector<std::string> lines = Memo();
  ASSERT_EQ(lines.size(), 2u) << Join(lines);
  EXPECT_EQ(lines[0].rfind(" Размер текущего документа для ОФД, байт: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0], " Размер текущего документа для ОФД, байт: 0");
  EXPECT_EQ(lines[1],
            " Размер текущего уведомления о реализации маркированных товаров для ОИСМ, байт: 42");

  State([](DeviceState& s) { s.board.osuState = B({1}); });
  Click("btnFNGetOSUSupportStatus");
  EXPECT_EQ(MemoText(), " Статус поддержки ОСУ:   : 1, ФН поддерживает ОСУ, функция активна");
  State([](DeviceState& s) { s.board.osuState = B({0xFF}); });
  Click("btnFNGetOSUSupportStatus");
  EXPECT_EQ(MemoText(), " Статус поддержки ОСУ:   : 255, ФН не поддерживает ОСУ");

  State([](DeviceState& s) {
    s.fn.resource5Year = 0xFFFFFFFFu;
    s.fn.markingFill = 0;
  });
  Click("btnFNGetFreeMemoryResource");
  EXPECT_EQ(MemoText(),
            Join({" Ресурс данных 5 летнего хранения: 4294967295 документов",
                  " Ресурс данных 30 дневного хранения: 30 Кб",
                  " Процент заполнения оласти хранения увед. о реализации маркир. товара: 0 %"}));
  // An FN that does not report the marking store: no line for it.
  State([](DeviceState& s) { s.fn.markingFill = -1; });
  Click("btnFNGetFreeMemoryResource");
  EXPECT_EQ(Memo().size(), 2u);

  // The four unchecked queries refused: the memo cleared, nothing written,
  // the code in the panel.
  const struct {
    const char* Button;
    uint16_t Code;
    uint8_t Error;
  } refusals[] = {{"btnFNGetImplementation", 0xFF74, 0x01},
                  {"btnFNGetDocumentSize", 0xFF75, 0x02},
                  {"btnFNGetOSUSupportStatus", 0xFE0F, 55},
                  {"btnFNGetFreeMemoryResource", 0xFF63, 0x02}};
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.Button);
    Mark();
    State([&r](DeviceState& s) {
      s.fn.faults[r.Code].errorCount = 1;
      s.fn.faults[r.Code].error = r.Error;
    });
    Click(r.Button);
    EXPECT_EQ(MemoText(), "");
    EXPECT_TRUE(Result().startsWith(QString("(%1)").arg(r.Error))) << Result().toStdString();
  }

  // The counters synchronised: the memo as it was.
  Mark();
  Click("btnFNCountersSync");
  EXPECT_EQ(Count(0xFF62), 1);
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_EQ(MemoText(), " Номер ФН                : 9999078900012345");

  State([](DeviceState& s) {
    s.sessionNumber = 6;
    s.cash.receiptCount = 3;
  });
  Click("btnFNGetCurrentSessionParams");
  EXPECT_EQ(MemoText(), Join({" Номер смены             : 7", " Состояние смены         : 1",
                              " Номер чека              : 3"}));

  // The saved memo: its lines, CR LF ended, in the ANSI code page.
  const std::string folder = velkor::testing::MakeTempDir("fnstatus");
  velprobetest::ChooseFile("dlgSave", folder + "/session");
  Click("btnSaveAs");
  const std::string saved = ReadFileData(folder + "/session.txt");
  EXPECT_EQ(saved.substr(0, 30),
            " \xCD\xEE\xEC\xE5\xF0 \xF1\xEC\xE5\xED\xFB" + std::string(13, ' ') + ": 7\r\n");
  EXPECT_EQ(saved.substr(saved.size() - 2), "\r\n");
  NoBoxes();

  // The reset's request code goes as its low byte; a code that is no
  // integer stops before the driver, with the standard message.
  Type("edtRequestType", "258");
  Click("btnFNResetState");
  ASSERT_EQ(Count(0xFF07), 1);
  EXPECT_EQ(CommandsOf(0xFF07)[0].substr(6), B({0x02}));
  Type("edtRequestType", ".");
  Click("btnFNResetState");
  const auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString(), "'.' is not a valid integer value");
  EXPECT_EQ(Count(0xFF07), 1);
  EXPECT_TRUE(Find<QPushButton>("btnFNResetState")->isEnabled());
  // Only digits and "." are typed.
  Type("edtRequestType", "1a-2");
  EXPECT_EQ(Text("edtRequestType"), "12");
}

TEST_F(FNStatusPage, FoundDocumentsByTypeAndTheReceiptsQR) {
  Open();
  const std::string inn = Padded("7701234567", 12);
  const std::string rnm = Padded("0000000001012345", 20);
  const std::string innOFD = Padded("7709876543", 12);
  State([&](DeviceState& s) {
    velkor::emu::MakeFreshFN(s);
    s.fn.lifeState = velkor::emu::kFNFiscal;
    auto& docs = s.fn.documents;
    // Registration: ОСН and Патент; work modes 0, 2 and 6 (the page shows
    // bits 0-5); extended modes 0 and 3 (it shows bits 0-3).
    docs.push_back(Document(1, 1, inn + rnm + B({0x21, 0x45, 0x19}) + innOFD, true));
    docs.push_back(Document(2, 2, LeBytes(7, 2), false));
    docs.push_back(Document(3, 3, B({2}) + LeBytes(12345, 5), true));
    docs.push_back(Document(4, 7, B({0, 0, 0}), true));
    // A re-registration with extended reasons, and one of the short form.
    docs.push_back(
        Document(5, 11, inn + rnm + B({1, 0, 0}) + innOFD + LeBytes(0x80000001u, 4), false));
    docs.push_back(Document(6, 11, inn + rnm + B({4, 1, 2}), false));
    docs.push_back(Document(7, 21, LeBytes(3, 4) + B({26, 12, 10}), false));
    docs.push_back(Document(8, 6, inn + rnm, false));
    docs.push_back(Document(9, 99, "", false));
  });
  const std::string type1[] = {
      " Тип фиск. документа     : 1, Отчет о регистрации",
      " Получена ли квитанция из ОФД: [да]",
      " Дата                    : 15.12.2026 10:30:00",
      " Номер ФД                : 1",
      " Фискальный признак      : 4026531841",
      " ИНН                     : 7701234567  ",
      " ИНН ОФД                 : 7709876543  ",
      " Рег. номер ККТ          : 0000000001012345    ",
      " Код сист. налогообложения: 33",
      "   ОСН                                   : [да]",
      "   УСН доход                             : [нет]",
      "   УСН доход минус расход                : [нет]",
      "   ЕНВД                                  : [нет]",
      "   ЕСХН                                  : [нет]",
      "   Патент                                : [да]",
      " Режим работы            : 69",
      "   Шифрование                            : [да]",
      "   Автономный режим                      : [нет]",
      "   Автоматический режим                  : [да]",
      "   Применение в сфере услуг              : [нет]",
      "   Режим БСО                             : [нет]",
      "   Применение в Интернет                 : [нет]",
      " Расширенные признаки работы ККТ: 25",
      "   Продажа подакцизного товара           : [да]",
      "   Признак проведения азартных игр       : [нет]",
      "   Признак проведения лотереи            : [нет]",
      "   Признак установки принтера в автомате : [да]",
  };
  const auto head = [](int Number, const std::string& Type, const char* Ticket) {
    return std::vector<std::string>{" Тип фиск. документа     : " + Type,
                                    std::string(" Получена ли квитанция из ОФД: ") + Ticket,
                                    " Дата                    : 15.12.2026 10:30:00",
                                    " Номер ФД                : " + std::to_string(Number),
                                    " Фискальный признак      : 4026531841"};
  };
  const struct {
    int Number;
    std::vector<std::string> Lines;
  } cases[] = {
      {1, {std::begin(type1), std::end(type1)}},
      {2, velprobetest::Concat(
              {head(2, "2, Отчет об открытии смены", "[нет]"), {" Номер смены             : 7"}})},
      {3, velprobetest::Concat(
              {head(3, "3, Кассовый чек", "[да]"),
               {" Тип операции            : 2", " Сумма операции          : 123,45"}})},
      // An operator's confirmation: its type and ticket alone.
      {4,
       {" Тип фиск. документа     : 7, Подтверждение оператора",
        " Получена ли квитанция из ОФД: [да]"}},
      {7, velprobetest::Concat({head(7, "21, Отчет о текущем состоянии расчетов", "[нет]"),
                                {" Кол-во неподтвержд. документов: 3",
                                 " Дата 1-го неподтвержд. документа: 10.12.2026"}})},
      {8, velprobetest::Concat({head(8, "6, Отчет о закрытии фискального накопителя", "[нет]"),
                                {" ИНН                     : 7701234567  ",
                                 " Рег. номер ККТ          : 0000000001012345    "}})},
      {9,
       {" Тип фиск. документа     : 99, Неизвестный тип документа",
        " Получена ли квитанция из ОФД: [нет]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Number);
    Type("edtDocumentNumber", QString::number(c.Number));
    Click("btnFNFindDocument");
    EXPECT_EQ(Result(), "(0) Ошибок нет");
    EXPECT_EQ(MemoText(), Join(c.Lines));
  }

  // The re-registration: the registration's lines, the reason code, then
  // only the reasons whose bits are set.
  Type("edtDocumentNumber", "5");
  Click("btnFNFindDocument");
  std::vector<std::string> lines = Memo();
  ASSERT_EQ(lines.size(), 31u) << Join(lines);
  EXPECT_EQ(lines[0], " Тип фиск. документа     : 11, Отчет об изменении параметров регистрации");
  EXPECT_EQ(lines[9], "   ОСН                                   : [да]");
  EXPECT_EQ(
      Join({lines.begin() + 27, lines.end()}),
      Join({" Код причины перерегистрации: 0", " Код причины изменения сведений о ККТ: 2147483649",
            "   Замена фискального накопителя         : [да]",
            "   Иные причины                          : [да]"}));
  Screenshot("fmFN_document");
  // The short form: its reason code, no extended reasons.
  Type("edtDocumentNumber", "6");
  Click("btnFNFindDocument");
  lines = Memo();
  ASSERT_EQ(lines.size(), 29u) << Join(lines);
  EXPECT_EQ(Join({lines.begin() + 27, lines.end()}),
            Join({" Код причины перерегистрации: 2", " Код причины изменения сведений о ККТ: 0"}));

  // A number the FN does not have: its error, an empty memo.
  Type("edtDocumentNumber", "40");
  Click("btnFNFindDocument");
  EXPECT_TRUE(Result().startsWith("(8)")) << Result().toStdString();
  EXPECT_EQ(MemoText(), "");

  // The receipt's QR text replaces the memo; another type is refused.
  Type("edtDocumentNumber", "3");
  Click("btnFNReadFiscalBarcode");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_EQ(MemoText(), "t=20261215T1030&s=123.45&fn=9999078900012345&i=3&fp=4026531841&n=2");
  Type("edtDocumentNumber", "2");
  Click("btnFNReadFiscalBarcode");
  EXPECT_TRUE(Result().startsWith("(-9)")) << Result().toStdString();
  EXPECT_EQ(MemoText(), "");
  NoBoxes();
}

TEST_F(FNStatusPage, SessionsReportAndTheClosingOfTheFiscalMode) {
  Open();
  Mark();
  Click("btnFNBeginOpenSessioin");
  EXPECT_EQ(Count(0xFF41), 1);
  EXPECT_EQ(MemoText(), "");
  State([](DeviceState& s) { s.fn.openDocument = 0; });

  // The key-update state the short status gives after the opening.
  const struct {
    uint8_t Result;
    uint8_t Status;
    std::vector<std::string> Lines;
  } states[] = {
      {0,
       0x0B,
       {"ОБНОВЛЕНО КЛЮЧЕЙ: 2, ОШИБОК НЕТ",
        "Обновление ключей проверки не выполнено. Обратитесь в службу технической поддержки"}},
      {254, 0x01, {"Обновление не требуется", "Обновление ключей проверки не выполнено."}},
      {255, 0x04, {"НЕТ СВЯЗИ"}},
      {2, 0, {"Другое состояние ФН"}},
  };
  for (const auto& st : states) {
    SCOPED_TRACE(st.Lines[0]);
    State([&st](DeviceState& s) {
      s.ejResultCode = st.Result;
      s.keysStatus = st.Status;
    });
    Click("btnFNOpenSession");
    EXPECT_EQ(Result(), "(0) Ошибок нет");
    EXPECT_EQ(MemoText(), Join(velprobetest::Concat({{"Состояние обновления ключей:"}, st.Lines})));
    // Closed again: the shift report with clearing.
    ASSERT_EQ(Driver().WaitForPrinting(), 0);
    Click("btnFNCloseSession");
    EXPECT_EQ(Result(), "(0) Ошибок нет");
    EXPECT_EQ(MemoText(), "");
    ASSERT_EQ(Driver().WaitForPrinting(), 0);
  }
  EXPECT_EQ(Count(0xE0), 4);
  EXPECT_EQ(Count(0x41), 4);
  Screenshot("fmFN_session");
  Click("btnFNBeginCloseSession");
  EXPECT_TRUE(Result().startsWith("(2)")) << Result().toStdString();
  EXPECT_EQ(Count(0xFF42), 1);

  // The settlement report: the FN gives the first unconfirmed document's
  // date alone, so no earlier answer's time is shown with it.
  State([](DeviceState& s) { velkor::emu::SetFNBacklog(s, 2); });
  Click("btnFNGetStatus");
  Click("btnBeginCalculationStateReport");
  EXPECT_EQ(Count(0xFF37), 1);
  Click("btnBuildCalculationStateReport");
  std::vector<std::string> lines = Memo();
  ASSERT_EQ(lines.size(), 4u) << Join(lines);
  EXPECT_EQ(lines[0].rfind(" Номер ФД                : ", 0), 0u);
  EXPECT_EQ(lines[1].rfind(" Фискальный признак      : ", 0), 0u);
  EXPECT_EQ(lines[2], " Кол-во неподтвержденных документов: 2");
  EXPECT_EQ(lines[3], " Дата первого неподтвержденного документа: 15.12.2026");
  Click("btnFNCancelDocument");
  EXPECT_EQ(Count(0xFF08), 1);

  // Closing answered Cancel: nothing sent, the memo untouched.
  Mark();
  Answer = velkor::ui::mrCancel;
  Click("btnFNCloseFiscalMode");
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Caption, "Закрытие фискального режима?");
  EXPECT_EQ(boxes[0].Text,
            "Вы уверены, что хотите произвести закрытие фискального режима?\n"
            "Данное действие необратимо.");
  EXPECT_EQ(boxes[0].Icon, static_cast<int>(QMessageBox::Warning));
  EXPECT_EQ(Count(0xFF3D), 0);
  EXPECT_EQ(Count(0xFF3E), 0);
  EXPECT_EQ(MemoText(), " Номер ФН                : 9999078900012345");
  EXPECT_TRUE(Find<QPushButton>("btnFNCloseFiscalMode")->isEnabled());

  // Confirmed: begun, closed, the closing's number and sign; the FN's phase
  // then shows the fiscal mode closed.
  Answer = 0;
  Click("btnFNBeginCloseFiscalMode");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  Click("btnFNCloseFiscalMode");
  EXPECT_EQ(TakeBoxes().size(), 1u);
  EXPECT_EQ(Count(0xFF3E), 1);
  uint32_t number = 0;
  uint32_t sign = 0;
  Dev().WithState([&](DeviceState& s) {
    number = s.fn.documents.back().number;
    sign = s.fn.documents.back().fiscalSign;
    EXPECT_EQ(s.fn.documents.back().type, velkor::emu::kDocFiscalClose);
  });
  EXPECT_EQ(MemoText(), Join({" Номер ФД                : " + std::to_string(number),
                              " Фискальный признак      : " + std::to_string(sign)}));
  Click("btnFNGetStatus");
  lines = Memo();
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[1], " Состояние фазы жизни    : 07h, 7");
  EXPECT_EQ(lines[5], "   Закрыт фискальный режим: [да]");
  EXPECT_EQ(lines[6], "   Закончена передача фискальных данных в ОФД: [нет]");
  NoBoxes();
}

// Enter on the question before an irreversible action answers the way that
// does nothing: the device receives nothing and the FN stays fiscal.
TEST_F(FNStatusPage, EnterOnAnIrreversibleQuestionDoesNothing) {
  StartMain();
  UseEmulator();
  struct TCase {
    const char* Button;
    std::function<void()> Show;
  };
  const TCase cases[] = {
      {"btnFNCloseFiscalMode", [this] { ShowPage<TfmFN>(); }},
      {"btnResetSettings", [this] { ShowPage<TfmResetSettings>(); }},
      {"btnResetSummary", [this] { ShowPage<TfmResetSettings>(); }},
      {"btnInitTable", [this] { ShowPage<TfmTable>(); }},
  };
  LeaveBoxesOpen();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Button);
    c.Show();
    Dev().ClearReceived();
    bool asked = false;
    velkor::ui::testing::WhenModal("MessageBox", [&](QWidget& Box) {
      asked = true;
      QTest::keyClick(&Box, Qt::Key_Return);
    });
    Click(c.Button);
    EXPECT_TRUE(PumpUntil([&] { return asked; }, 5000));
    EXPECT_TRUE(Dev().Received().empty()) << Dev().Received().size() << " commands sent";
  }
  uint8_t life = 0;
  Dev().WithState([&](DeviceState& s) { life = s.fn.lifeState; });
  EXPECT_EQ(life, velkor::emu::kFNFiscal);
}

TEST_F(FNStatusPage, KeyUpdateWithTheRegistryGuardHiddenEverywhere) {
  // No guard, then one of three bytes: the button stays off.
  StartMain();
  UseEmulator();
  EXPECT_FALSE(ShowPage<TfmFN>().btnFNUpdateOKPKeys->isEnabled());
  GuardInRegistry(kGuard.substr(0, 3));
  ShowPage<TfmTest>();
  EXPECT_FALSE(ShowPage<TfmFN>().btnFNUpdateOKPKeys->isEnabled());
  // Another button of the page gives it no way back.
  Click("btnFNGetSerial");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_FALSE(Find<QPushButton>("btnFNUpdateOKPKeys")->isEnabled());

  GuardInRegistry(kGuard);
  State([](DeviceState& s) {
    s.board.guard = kGuard;
    s.board.keyUpdateResult = 1;
  });
  const std::string log = StartDriverLog();
  ShowPage<TfmTest>();
  FPage = &ShowPage<TfmFN>();
  ASSERT_TRUE(FPage->btnFNUpdateOKPKeys->isEnabled());
  Mark();
  Click("btnFNUpdateOKPKeys");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_EQ(MemoText(), Join({"Результат обновления ключей ОКП: ", "Успешно. 1 ключ обновлен"}));
  EXPECT_EQ(CommandsOf(0xFE).back(), B({0xFE, 0xE1}) + kGuard);
  // The info panel shows the frame as the log does.
  EXPECT_TRUE(Sent().contains("FE E1 ** ** ** **")) << Sent().toStdString();
  EXPECT_TRUE(Received().contains("FE 00 01")) << Received().toStdString();
  Screenshot("fmFN_keys");

  const struct {
    int Result;
    std::vector<std::string> Lines;
  } answers[] = {
      {0, {"Результат обновления ключей ОКП: ", "Успешно. 0 ключей обновлено"}},
      {2, {"Результат обновления ключей ОКП: ", "Успешно. 2 ключа обновлено"}},
      {0xFE,
       {"Результат обновления ключей ОКП: ", "Ошибка. См. напечатанное.",
        " Либо не поддерживается данной прошивкой,", " либо ключи уже обновлены"}},
      {0xFF, {"Результат обновления ключей ОКП: ", "Нет связи с сервером ОКП"}},
      {0x07, {"Результат обновления ключей ОКП: ", "Неизвестный ответ"}},
      // No data byte: no line.
      {-1, {}},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.Result);
    State([&a](DeviceState& s) { s.board.keyUpdateResult = a.Result; });
    Click("btnFNUpdateOKPKeys");
    EXPECT_EQ(Result(), "(0) Ошибок нет");
    EXPECT_EQ(MemoText(), Join(a.Lines));
  }
  // Another guard than the device's: refused, nothing written.
  State([](DeviceState& s) {
    s.board.guard = "\x01\x02\x03\x04";
    s.board.keyUpdateResult = 1;
  });
  Mark();
  Click("btnFNUpdateOKPKeys");
  EXPECT_TRUE(Result().startsWith("(79)")) << Result().toStdString();
  EXPECT_EQ(MemoText(), "");
  EXPECT_EQ(Dev().State().board.keyUpdates, 7);
  Driver().Set_LogOn(VARIANT_FALSE);

  // The guard is in no log line and nowhere on the page or its panel.
  const std::string text = linktest::ReadFile(log);
  EXPECT_NE(text.find("FE E1 ** ** ** **"), std::string::npos) << text;
  EXPECT_EQ(text.find("5A C3"), std::string::npos);
  EXPECT_EQ(text.find("5AC3"), std::string::npos);
  EXPECT_EQ(text.find(kGuard), std::string::npos);
  EXPECT_FALSE(Sent().contains("5A"));
  EXPECT_EQ(MemoText().find("5A"), std::string::npos);
  NoBoxes();
}

}  // namespace
}  // namespace fnstatuspagetest
