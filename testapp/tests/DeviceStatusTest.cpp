// The page "Запросы" against the emulator: the status reports as the user
// reads them, the listings, the beep's road to the info panel, and the
// driver's table editor over the main window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/fmuDeviceStatus.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"

namespace devicestatustest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velprobetest::Concat;
using velprobetest::Contains;
using velprobetest::Join;
using velprobetest::MemoLines;

// The flags block of both status reports for flags 2812h on a model with a
// fiscal storage (no EKLZ rows; the sensors it lacks read as the driver sets
// them).
// clang-format off
const std::vector<std::string> kFlagsOfFNModel = {
    " ----------------------------------------",
    " Флаги                     : 2812h, 10258",
    " ----------------------------------------",
    " Увеличенная точность количества  : [нет]",
    " Бумага на выходе из накопителя   : [да]",
    " Бумага на входе в накопитель     : [нет]",
    " Денежный ящик открыт             : [да]",
    " Крышка корпуса поднята           : [нет]",
    " Рычаг термоголовки чека опущен   : [да]",
    " Рычаг термоголовки журнала опущен: [да]",
    " Оптический датчик чека           : [да]",
    " Оптический датчик журнала        : [да]",
    " 2 знака после запятой в цене     : [да]",
    " Нижний датчик ПД                 : [да]",
    " Верхний датчик ПД                : [да]",
    " Рулон чековой ленты              : [да]",
    " Рулон контрольной ленты          : [нет]",
};
// clang-format on

// The device both long reports read: its own numbers, a flag word whose
// bits differ from their neighbours', an unknown interface.
void CommonState(DeviceState& s) {
  // Mode 4 is what both the long and the short report print as "Закрытая смена". The long report
  // puts two spaces before the number, the short one puts one.
  s.mode = 4;
  s.submode = 0;
  // 2812h has bits 1, 4, 11 and 13 set, and the reports print it in both bases: 2 * 4096 + 8 * 256
  // + 1 * 16 + 2 = 10258. Changing it means changing that line and the flag rows in both expected
  // texts.
  s.flags = 0x2812;
  s.documentNumber = 5;
  s.sessionNumber = 3;
  // The long report has no name for interface 7 and prints "неизвестный тип" after the number. The
  // short report has no interface row.
  s.portNumber = 7;
}

// Each test calls Page() first and keeps the returned reference to the end. After that it changes
// the emulated device with State or SetHandler, clicks a button by its object name, and compares
// the memo and the info panel with the expected text.
class DeviceStatus : public velprobetest::TVelprobeTest {
 protected:
  // The order matters: the main window has to exist before it can be activated, and the emulator
  // is in place before the page is shown and any of its buttons clicked.
  TfmDeviceStatus& Page() {
    StartMain();
    UseEmulator();
    // Focus comes back to a button only in the active window.
    Main().activateWindow();
    // A fatal ASSERT_TRUE can't be used in a function that returns a value, so a window that never
    // becomes active is recorded as a failure and the test goes on. The focus check after the
    // refused beep would then be likely to fail too.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Main()));
    return ShowPage<TfmDeviceStatus>();
  }
};

// A model with a fiscal storage, then one without it that speaks the cash
// core and has a tax control unit (SKNO 0801h), then a refused status.
TEST_F(DeviceStatus, LongStatusOfModelsWithAndWithoutFiscalStorage) {
  TfmDeviceStatus& page = Page();
  State([](DeviceState& s) {
    CommonState(s);
    // Six bytes of FFh stand for a taxpayer number that was never entered, so the report prints
    // "не задан" and not a number of fifteen digits.
    s.inn = 0xFFFFFFFFFFFFull;
    // With this table text empty the serial number row reads "не введен". The serial number button
    // reads the same text in the next test.
    s.SetTableText(18, 1, 1, "");
  });
  Click("btnEcrStatus");
  // The flags block carries its own dashed lines at the top, so the part before it ends with the
  // ИНН row. Rows about the fiscal memory, such as its version, the fiscalisation counts and its
  // free records, must be absent for this model.
  const std::vector<std::string> withFN =
      Concat({{
                  "",
                  " ----------------------------------------",
                  " Запрос состояния:",
                  " ----------------------------------------",
                  " Режим: ",
                  "  4, Закрытая смена",
                  " ----------------------------------------",
                  " Версия ПО                 : A.4",
                  " Сборка ПО                 : 1234",
                  " Дата ПО                   : 01.12.2026",
                  " ----------------------------------------",
                  " Подрежим                  : 0, Бумага присутствует",
                  " Статус режима             : 0",
                  " Номер ККМ в зале          : 1",
                  " Номер документа           : 5",
                  " Интерфейс подключения     : 7, неизвестный тип",
                  " Последняя закрытая смена  : 3",
                  " Дата                      : 15.12.2026",
                  " Время                     : 12:00:00",
                  " Заводской номер           : не введен",
                  " ИНН                       : не задан",
              },
              kFlagsOfFNModel,
              {
                  " ----------------------------------------",
              }});
  // The whole text is compared, so a missing, extra or moved row fails the test, not just a wrong
  // value.
  EXPECT_EQ(page.Memo->toPlainText().toStdString(), Join(withFN));
  // The cursor at 0 means the memo is left at the top of a report that is longer than it can be
  // expected to show, so the user starts reading at the heading.
  EXPECT_EQ(page.Memo->textCursor().position(), 0);
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  Screenshot("fmDeviceStatus_long_fn");

  // This change is laid over the state set above. Document 5, session 3 and flags 2812h are not
  // set again here, yet the second report still expects them.
  State([](DeviceState& s) {
    SetModelIdentity(s, {0, false, true, true});
    // The result is checked so that a capability that could not be set is reported here, and not
    // only as a missing block of СКНО rows at the end of the report.
    EXPECT_TRUE(s.SetCapability("CapSKNO", true));
    s.mode = 2;
    // On this model the report's "Подрежим" row shows this 3, although CommonState left submode at
    // 0.
    s.cash.idleAdvancedMode = 3;
    s.inn = 7701234567ull;
    s.portNumber = 0;
    s.registrationCount = 2;
    s.freeRegistrations = 14;
    // 55h is printed as 85 and has bits 0, 2, 4 and 6 set, yet only two of the rows below it read
    // [да]. The rows are therefore not a plain list of the set bits, and a new value needs each
    // row worked out again.
    s.fmFlags = 0x55;
    s.fmFlagsEx = 0xA6;
    // 0801h is bit 0 plus bit 11. The report has twelve СКНО rows, and exactly the first, "Занят",
    // and the last, "СКНО исправно", read [да].
    s.sknoStatus = 0x0801;
  });
  // The model has changed under the driver, so it connects anew before the report is asked for.
  Reconnect();
  Click("btnEcrStatus");
  // The flags are written out here because two ЭКЛЗ rows stand among them, which rules out the
  // shared block. The other flag rows give the same answers as before, as the flag word is the
  // same. The СКНО rows at the end have no leading space.
  const std::vector<std::string> withoutFN = {
      "",
      " ----------------------------------------",
      " Запрос состояния:",
      " ----------------------------------------",
      " Режим: ",
      "  2, Открытая смена; 24 часа не кончились",
      " ----------------------------------------",
      " Версия ПО                 : A.4",
      " Сборка ПО                 : 1234",
      " Дата ПО                   : 01.12.2026",
      " ----------------------------------------",
      " Версия ПО ФП              : A.1",
      " Сборка ПО ФП              : 100",
      " Дата ПО ФП                : 01.12.2026",
      " ----------------------------------------",
      " Подрежим                  : 3, После активного отсутствия бумаги",
      " Статус режима             : 0",
      " Номер ККМ в зале          : 1",
      " Номер документа           : 5",
      " Интерфейс подключения     : 0, RS-232",
      " Количество фискализаций   : 2",
      " Осталось фискализаций     : 14",
      " Последняя закрытая смена  : 3",
      " Свободных записей в ФП    : 2100",
      " Дата                      : 15.12.2026",
      " Время                     : 12:00:00",
      " Заводской номер           : 12345678",
      " ИНН                       : 7701234567",
      " ----------------------------------------",
      " Флаги                     : 2812h, 10258",
      " ----------------------------------------",
      " Увеличенная точность количества  : [нет]",
      " Бумага на выходе из накопителя   : [да]",
      " Бумага на входе в накопитель     : [нет]",
      " ЭКЛЗ почти заполнена             : [нет]",
      " Денежный ящик открыт             : [да]",
      " Крышка корпуса поднята           : [нет]",
      " Рычаг термоголовки чека опущен   : [да]",
      " Рычаг термоголовки журнала опущен: [да]",
      " Оптический датчик чека           : [да]",
      " Оптический датчик журнала        : [да]",
      " ЭКЛЗ есть                        : [нет]",
      " 2 знака после запятой в цене     : [да]",
      " Нижний датчик ПД                 : [да]",
      " Верхний датчик ПД                : [да]",
      " Рулон чековой ленты              : [да]",
      " Рулон контрольной ленты          : [нет]",
      " ----------------------------------------",
      " Флаги ФП                  : 55h, 85",
      " ----------------------------------------",
      " 24 часа в ФП кончились           : [нет]",
      " Смена в ФП открыта               : [да]",
      " Последняя запись в ФП повреждена : [нет]",
      " Батарея ФП заряжена более 80 %   : [нет]",
      " Переполнение ФП                  : [нет]",
      " ФП2 есть                         : [нет]",
      " ФП1 есть                         : [да]",
      " ----------------------------------------",
      " Режим АСПД                       : [да]",
      " Блокировка ККТ по неверному паролю НИ: [да]",
      " Повреждены 3 или более записей   : [нет]",
      " Повреждена запись фискализации   : [да]",
      " Тип последней записи ФП   : Сменный итог",
      " ----------------------------------------",
      "Статус СКНО: 0801h",
      "Занят: [да]",
      "СКЗИ: [нет]",
      "Соединение с сервером: [нет]",
      "Запрет обслуживания по окончанию сертификата СКЗИ: [нет]",
      "Запрет обслуживания по не переданным суточным (сменным) отчетам (Z-отчетам): [нет]",
      "Запрет обслуживания по переполнению памяти СКНО: [нет]",
      "Идентификация прошла успешно: [нет]",
      "Смена открыта: [нет]",
      "Не завершена процедура по переданному документу: [нет]",
      "Наличие в памяти СКНО не переданных документов: [нет]",
      "Превышен максимальный размер электронного кассового документа: [нет]",
      "СКНО исправно: [да]",
  };
  EXPECT_EQ(page.Memo->toPlainText().toStdString(), Join(withoutFN));
  Screenshot("fmDeviceStatus_long_nofn");

  // Refused: the memo is left empty, the panel says why, no box.
  Device().Device().SetHandler(0x11, [](const std::string& c, DeviceState&) {
    // The reply is built from the command it answers and carries only the error code, which the
    // panel shows as 79. The emulated state is not used.
    return EmulatorDevice::Answer(c, velkor::emu::kErrBadPassword);
  });
  Click("btnEcrStatus");
  // The memo still held the previous report before this click, so an empty text proves that the
  // old one is removed even when the request fails. Otherwise the user could take stale data for
  // the answer.
  EXPECT_EQ(page.Memo->toPlainText(), "");
  EXPECT_EQ(Result(), "(79) Неверный пароль");
  EXPECT_TRUE(page.btnEcrStatus->isEnabled());
  EXPECT_TRUE(TakeBoxes().empty());
}

// Model 254 with its key-update lines, the error texts of a device that
// knows ten of them, the model parameters under the window lock, the
// metrics, the driver's version and the serial number.
TEST_F(DeviceStatus, ShortStatusAndListings) {
  TfmDeviceStatus& page = Page();
  // CommonState runs after SetModelIdentity, so its mode, flags and numbers are the last ones
  // written.
  State([](DeviceState& s) {
    SetModelIdentity(s, {254, true, true, false});
    CommonState(s);
    s.ejResultCode = 0;
    // One byte feeds two rows. The low two bits of 13 (1101b) are 01, printed as "Требуется
    // обновление", and the remaining bits, 13 / 4 = 3, are the number of updated keys. With result
    // code 0 that number also appears in the error row.
    s.keysStatus = 13;
  });
  Click("btnShortEcrStatus");
  const std::vector<std::string> shortStatus =
      Concat({{
                  "",
                  " ----------------------------------------",
                  " Краткий запрос состояния:",
                  " ----------------------------------------",
                  " Режим: ",
                  " 4, Закрытая смена",
                  " ----------------------------------------",
                  " Подрежим                  : 0, Бумага присутствует",
                  " Статус режима             : 0",
                  " Количество операций в чеке: 0",
                  " Напряжение батареи, В     : 3,92",
                  " Напряжение источника, В   : 12,00",
                  " Предыдущий режим ККТ      : 0",
                  " Температура ТПГ           : 25",
                  " Код ошибки при обновлении ключей: 0, ОБНОВЛЕНО КЛЮЧЕЙ: 3, ОШИБОК НЕТ",
                  " Статус обновления ключей  : 13, Требуется обновление",
                  " Кол-во обновленных ключей : 3",
                  " Результат последней печати: 0",
              },
              kFlagsOfFNModel,
              {
                  " ----------------------------------------",
              }});
  EXPECT_EQ(page.Memo->toPlainText().toStdString(), Join(shortStatus));
  EXPECT_EQ(page.Memo->textCursor().position(), 0);
  Screenshot("fmDeviceStatus_short");

  // A case holds the two bytes the device reports and the ends of the three rows they lead to. The
  // rest of the short report was compared in full above, so the loop looks only for these rows.
  struct KeyCase {
    uint8_t code, status;
    std::string result, state, count;
  };
  // Status 3 has both low bits set and no keys counted, hence "срочное" and 0. Status 8 is 1000b:
  // its low bits are 0, so nothing follows the comma, and 8 / 4 gives 2 keys. Code 254 with status
  // 8 shows that the count comes from the status byte even when the error text says no update was
  // made.
  const KeyCase keys[] = {
      {0, 3, "0, ОБНОВЛЕНО КЛЮЧЕЙ: 0, ОШИБОК НЕТ", "3, Требуется срочное обновление", "0"},
      {0, 0, "0, ОБНОВЛЕНО КЛЮЧЕЙ: 0, ОШИБОК НЕТ", "0, ", "0"},
      {254, 8, "254, Обновление не производилось, потому что не требуется", "8, ", "2"},
      {255, 1, "255, Нет связи с сервером АС ОКП", "1, Требуется обновление", "0"},
      {3, 0, "3, Отказ ФН", "0, ", "0"},
  };
  for (const auto& k : keys) {
    State([&](DeviceState& s) {
      s.ejResultCode = k.code;
      s.keysStatus = k.status;
    });
    Click("btnShortEcrStatus");
    const auto lines = MemoLines(page.Memo);
    EXPECT_TRUE(Contains(lines, " Код ошибки при обновлении ключей: " + k.result)) << k.result;
    EXPECT_TRUE(Contains(lines, " Статус обновления ключей  : " + k.state)) << k.state;
    EXPECT_TRUE(Contains(lines, " Кол-во обновленных ключей : " + k.count)) << k.count;
  }

  // Code 0 gets no text here, but the list still expects "00: Ошибок нет". The nine texts end
  // exactly at lastDescribedError, so there is nothing to list from code 10 on.
  State([](DeviceState& s) {
    s.lastDescribedError = 9;
    for (uint8_t code = 1; code <= 9; ++code) s.errorTexts[code] = "Ошибка " + std::to_string(code);
  });
  EXPECT_TRUE(ClickLocked("btnErrorList"));
  std::vector<std::string> errors = {"", " " + std::string(40, '-'), " Описания ошибок",
                                     " " + std::string(40, '-'), " 00: Ошибок нет"};
  // The literal "0" pads the code to two digits, which is right only while the codes stay below
  // 10.
  for (int code = 1; code <= 9; ++code)
    errors.push_back(" 0" + std::to_string(code) + ": Ошибка " + std::to_string(code));
  EXPECT_EQ(page.Memo->toPlainText().toStdString(), Join(errors));
  // The list is complete, yet the panel keeps result 51. That result belongs to the end of the
  // list and must bring neither a message box nor an empty memo.
  EXPECT_EQ(Result().left(5), "(51) ");
  EXPECT_TRUE(page.btnErrorList->isEnabled());
  EXPECT_TRUE(TakeBoxes().empty());
  Screenshot("fmDeviceStatus_errors");

  EXPECT_TRUE(ClickLocked("btnGetModelParams"));
  // The list must be usable again once the parameters have been read, or the user could not leave
  // the page through it.
  EXPECT_TRUE(Find("ListBox")->isEnabled());
  const auto params = MemoLines(page.Memo);
  // Four lines come before the parameters: an empty one, a dashed one, the title and another
  // dashed one. The first parameter is therefore at index 4, and the number of parameters is taken
  // from the driver, so it is not fixed here.
  EXPECT_EQ(params.size(), 4u + static_cast<size_t>(untDriver::Driver().Get_ModelParamCount()));
  EXPECT_EQ(params[2], " Параметры Модели:");
  EXPECT_EQ(params[4], "    1. Весовой датчик контрольной ленты      : [да]");
  // Numbers are right-aligned in five columns, so 53 has three spaces before it where 1 has four.
  // This parameter prints a number, unlike the [да] and [нет] rows around it.
  EXPECT_TRUE(Contains(params, "   53. Максимальная длина команды            : 255"));
  EXPECT_TRUE(Contains(params, "   57. Поддержка СКНО                        : [нет]"));
  EXPECT_TRUE(Contains(params, "   71. Поддержка фискального накопителя      : [да]"));
  Screenshot("fmDeviceStatus_params");

  Click("btnDeviceMetrics");
  EXPECT_EQ(
      page.Memo->toPlainText().toStdString(),
      Join({"", " " + std::string(40, '-'), " Параметры принтера:", " " + std::string(40, '-'),
            " Кодовая страница    : 0, Русская", " Описание устройства : ККТ-ЭМУЛЯТОР",
            " Версия протокола    : 1", " Подверсия протокола : 13", " Тип устройства      : 0",
            " Подтип устройства   : 0", " Модель устройства   : 254"}));

  Click("btnDriverVersion");
  TDriver& d = untDriver::Driver();
  // The expected values are asked from the driver itself, so a new build does not break the test.
  // What is checked is the layout and which value goes into which row.
  EXPECT_EQ(page.Memo->toPlainText().toStdString(),
            Join({"", " " + std::string(40, '-'), " Версия драйвера:", " " + std::string(40, '-'),
                  " Версия        : " + std::to_string(d.Get_DriverMajorVersion()),
                  " Подверсия     : " + std::to_string(d.Get_DriverMinorVersion()),
                  " Релиз         : " + std::to_string(d.Get_DriverRelease()),
                  " Сборка        : " + std::to_string(d.Get_DriverBuild()),
                  " Полная версия : " + d.Get_DriverVersion()}));
  Screenshot("fmDeviceStatus_version");

  State([](DeviceState& s) { s.SetTableText(18, 1, 1, ""); });
  Click("btnSerial");
  // This button replaces the memo with a single row, with no empty line or heading before it.
  EXPECT_EQ(page.Memo->toPlainText(), " Заводской номер           : не введен");
  State([](DeviceState& s) { s.SetTableText(18, 1, 1, "0012345678"); });
  Click("btnSerial");
  // The leading zeros survive, so the serial number is handled as text and not as a number.
  EXPECT_EQ(page.Memo->toPlainText(), " Заводской номер           : 0012345678");
}

// "Гудок" from the click to the device and back to the info panel, then
// refused; the reset leaves the memo; "Таблицы..." opens the driver's
// editor owned by the main window.
TEST_F(DeviceStatus, BeepResetAndTables) {
  TfmDeviceStatus& page = Page();
  // This fills the memo with a known text, so that the later comparisons can show that neither the
  // beep nor the reset touches it.
  Click("btnDriverVersion");
  const QString memo = page.Memo->toPlainText();

  // Forgetting the earlier commands makes sure that a beep found below comes from this click.
  Device().Device().ClearReceived();
  Click("btnBeep");
  const auto sent = Device().Device().Received();
  // The length 5 is needed because the command holds zero bytes; without it the string would end
  // after 1Eh. The bytes are the command 13h and the number 30 in four bytes, lowest first.
  // Searching the list leaves room for other commands sent around the beep.
  EXPECT_TRUE(std::find(sent.begin(), sent.end(), std::string("\x13\x1E\0\0\0", 5)) != sent.end());
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  // The time differs from run to run, so only its form is checked: digits, a space and "мс".
  EXPECT_TRUE(QRegularExpression("^\\d+ мс$").match(Time()).hasMatch()) << Time().toStdString();
  EXPECT_EQ(Operator(), "30");
  Screenshot("fmDeviceStatus_beep");

  // The answer 50h is 80 in decimal, the number the panel shows. The handler stays in place for
  // the rest of the test, and the reset below still succeeds with it.
  Device().Device().SetHandler(
      0x13, [](const std::string& c, DeviceState&) { return EmulatorDevice::Answer(c, 0x50); });
  Click("btnBeep");
  EXPECT_EQ(Result(), "(80) Идет печать предыдущей команды");
  EXPECT_TRUE(TakeBoxes().empty());
  // Every button on the page is checked, not just the clicked one, since a refused command must
  // not leave any of them disabled. The object name in the message tells which one failed.
  for (QPushButton* b : page.findChildren<QPushButton*>())
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
  // Focus has to return to the button that was clicked. The message also names the active window,
  // because an inactive window gives a null focus widget and looks like the same failure.
  EXPECT_EQ(QApplication::focusWidget(), page.btnBeep)
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                      : "none")
      << " active "
      << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString()
                                       : "none");
  EXPECT_EQ(page.Memo->toPlainText(), memo);
  Screenshot("fmDeviceStatus_beep_refused");

  Click("btnResetPrinter");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_EQ(page.Memo->toPlainText(), memo);

  bool shown = false;
  // The callback is set before the click, since a modal dialog keeps the click from returning
  // until it is closed. The shown flag proves that the callback ran; without it the checks inside
  // could be skipped and the test would still pass.
  velkor::ui::testing::WhenModal("fmTables", [&](QWidget& w) {
    shown = true;
    EXPECT_EQ(w.parentWidget(), page.window());
    velkor::ui::testing::SaveScreenshot(w, "fmDeviceStatus_tables", "velprobe");
    // Rejecting the dialog ends its modal loop and lets the click below return. The cast is not
    // checked at run time, so the window named here has to be a QDialog.
    static_cast<QDialog&>(w).reject();
  });
  Click("btnTables");
  EXPECT_TRUE(shown);
  EXPECT_TRUE(page.btnTables->isEnabled());
  EXPECT_TRUE(TakeBoxes().empty());
}

}  // namespace
}  // namespace devicestatustest
