// The pages "Таблицы", "Печать реквизитов", "Минимизация ЭФ" and "Маппинг"
// against the emulator's tables: what the user sees after each button, the
// frames the device gets, and the device's refusals.

#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorTables.h"
#include "foundation/TextEncoding.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/fmuMapping.h"
#include "testapp/fmuMinimizeEF.h"
#include "testapp/fmuPrintCheckAttributeParams.h"
#include "testapp/fmuTable.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"

namespace tablepagestest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using F = DeviceState::TableField;

const std::string kPassword("\x1E\0\0\0", 4);  // the operator's password 30

std::string Le(uint64_t V, int Size) {
  std::string s;
  for (int i = 0; i < Size; ++i) s += static_cast<char>((V >> (8 * i)) & 0xFF);
  return s;
}

// A table write as the device receives it.
std::string WriteFrame(uint8_t Table, uint16_t Row, uint8_t Field, const std::string& Value) {
  return "\x1E" + kPassword + static_cast<char>(Table) + Le(Row, 2) + static_cast<char>(Field) +
         Value;
}

class TablePages : public velprobetest::TVelprobeTest {
 public:
  // The scenario table opens its pages through these.
  using TVelprobeTest::Page;
  using TVelprobeTest::State;
  DeviceState Now() {
    DeviceState copy;
    State([&](DeviceState& s) { copy = s; });
    return copy;
  }
  uint64_t Cell(uint8_t Table, uint16_t Row, uint8_t Field) {
    const DeviceState s = Now();
    const auto it = s.tableValues.find({Table, Row, Field});
    return it == s.tableValues.end() ? 0 : velkor::emu::Le(it->second, 0, it->second.size());
  }
  // The commands of this code (on this table, when given) received since
  // the last ClearReceived.
  std::vector<std::string> Commands(uint8_t Code, int Table = -1) {
    std::vector<std::string> found;
    for (const std::string& c : Device().Device().Received())
      if (!c.empty() && static_cast<uint8_t>(c[0]) == Code &&
          (Table < 0 || (c.size() > 5 && static_cast<uint8_t>(c[5]) == Table)))
        found.push_back(c);
    return found;
  }
  // The number of fields of a table as the device counts them.
  int FieldCount(uint8_t Table) {
    int count = 0;
    for (const auto& [key, field] : Now().fields)
      if (key.first == Table) count = std::max<int>(count, key.second);
    return count;
  }
  void Forget() { Device().Device().ClearReceived(); }
  QString Memo(const TfmTable& P) { return P.Memo->toPlainText(); }
  void SetCell(TfmTable& P, int Table, int Row, int Field) {
    P.seTableNumber->setValue(Table);
    P.seRowNumber->setValue(Row);
    P.seFieldNumber->setValue(Field);
  }
};

// Structure and value reads, writes of a text and a number with their frames,
// values that do not fit, the initialisation answered No and Yes, the editor.
TEST_F(TablePages, TablePageReadsWritesAndInitialises) {
  auto& page = Page<TfmTable>();
  State([](DeviceState& s) {
    s.tableValues[{1, 1, 5}] = Le(0xFFFFFFFFu, 4);  // -1 as the driver reads it
  });

  SetCell(page, 1, 1, 1);
  Click("btnGetTableStruct");
  EXPECT_EQ(Memo(page), QString("Название таблицы: Тип и режим кассы\nКоличество рядов: 1\n"
                                "Количество полей: %1")
                            .arg(FieldCount(1)));
  Screenshot("fmTable_table_struct");

  SetCell(page, 1, 1, 6);
  Click("btnGetFieldStruct");
  EXPECT_EQ(Memo(page), "Название поля: Название магазина\nТип поля: строка\nРазмер поля: 30");

  SetCell(page, 1, 1, 5);
  Click("btnReadTable");
  EXPECT_EQ(Memo(page),
            "Название поля: Сквозной номер документа\nТип поля: число\nРазмер поля: 4\n"
            "Мин. значение: 0\nМакс. значение: 4294967295");
  EXPECT_EQ(page.edtValue->text(), "4294967295");
  Screenshot("fmTable_read_number");

  // A text: the bytes in the device's code page padded to the field's size.
  SetCell(page, 1, 1, 6);
  Type("edtValue", "ЛАВКА 7");
  Forget();
  Click("btnWriteTable");
  std::string text = UnicodeToAnsi("ЛАВКА 7", 1251);
  text.resize(30, '\0');
  EXPECT_EQ(Commands(0x1E), std::vector<std::string>{WriteFrame(1, 1, 6, text)});
  EXPECT_EQ(Memo(page),
            "Структура поля:\n    Название поля: Название магазина\nТип поля: строка\n"
            "    Размер поля: 30");
  EXPECT_EQ(page.edtValue->text(), "ЛАВКА 7");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  Screenshot("fmTable_write_text");

  // A number: one byte, shown back as the device holds it.
  SetCell(page, 1, 1, 2);
  Type("edtValue", "42");
  Forget();
  Click("btnWriteTable");
  EXPECT_EQ(Commands(0x1E), std::vector<std::string>{WriteFrame(1, 1, 2, "\x2A")});
  EXPECT_EQ(Cell(1, 1, 2), 42u);
  EXPECT_EQ(page.edtValue->text(), "42");
  EXPECT_EQ(Memo(page),
            "Структура поля:\n    Название поля: Номер кассы в магазине\nТип поля: число\n"
            "    Размер поля: 1\nМин. значение: 1\nМакс. значение: 99");

  // What does not fit: the driver's or the device's result, the memo empty,
  // the value as typed, nothing written.
  struct TBad {
    int Table, Row, Field;
    const char* Value;
    const char* Result;
    bool Sent;  // the device was asked and refused
  };
  const TBad bad[] = {
      {1, 1, 2, "100", "(-9) Неверное значение поля (100).", false},
      {1, 1, 2, "текст", "(-9) Неверное значение поля (0).", false},
      {1, 1, 2, "-1", "(-9) Неверное значение поля (-1).", false},
      {300, 1, 2, "1", "(-9) ", false},
      {1, 70000, 2, "1", "(-9) ", false},
      {99, 1, 1, "1", "(93) ", false},
  };
  for (const TBad& b : bad) {
    SetCell(page, b.Table, b.Row, b.Field);
    Type("edtValue", b.Value);
    Forget();
    Click("btnWriteTable");
    EXPECT_TRUE(Result().startsWith(b.Result)) << Result().toStdString() << " for " << b.Value;
    EXPECT_EQ(Memo(page), "") << b.Value;
    EXPECT_EQ(page.edtValue->text(), b.Value);
    EXPECT_EQ(Commands(0x1E).empty(), !b.Sent) << b.Value;
    EXPECT_TRUE(page.btnWriteTable->isEnabled());
  }
  EXPECT_EQ(Cell(1, 1, 2), 42u);
  EXPECT_TRUE(TakeBoxes().empty());
  Screenshot("fmTable_write_refused");

  // A failing read leaves the value and an empty memo.
  Click("btnGetTableStruct");
  EXPECT_EQ(Memo(page), "");
  EXPECT_TRUE(Result().startsWith("(93) ")) << Result().toStdString();

  Answer = velkor::ui::mrNo;
  Forget();
  Click("btnInitTable");
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Caption, "Инициализировать таблицы");
  EXPECT_EQ(boxes[0].Text, "Вы уверены?");
  EXPECT_EQ(boxes[0].Icon, static_cast<int>(QMessageBox::Warning));
  EXPECT_TRUE(Device().Device().Received().empty());
  EXPECT_EQ(Now().tables.initCount, 0);
  EXPECT_TRUE(page.btnInitTable->isEnabled());

  Answer = velkor::ui::mrYes;
  Click("btnInitTable");
  EXPECT_EQ(Commands(0x24), std::vector<std::string>{"\x24" + kPassword});
  EXPECT_EQ(Now().tables.initCount, 1);
  EXPECT_EQ(Cell(1, 1, 2), 1u);  // the default again
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  TakeBoxes();

  bool shown = false;
  velkor::ui::testing::WhenModal("fmTables", [&](QWidget& w) {
    shown = true;
    EXPECT_EQ(w.parentWidget(), page.window());
    velkor::ui::testing::SaveScreenshot(w, "fmTable_editor", "velprobe");
    static_cast<QDialog&>(w).reject();
  });
  Click("btnShowTablesDlg");
  EXPECT_TRUE(shown);
  EXPECT_TRUE(TakeBoxes().empty());
}

// All tables to a file and back; a file the driver cannot read changes
// nothing on the device and says why; the file chooser fills the name.
TEST_F(TablePages, TablePageSavesAndLoadsTables) {
  auto& page = Page<TfmTable>();
  State([](DeviceState& s) {
    velkor::emu::ReplaceTables(s, {{1,
                                    "Параметры",
                                    2,
                                    {{"Номер", false, 1, 0, 99, {"5", "6"}},
                                     {"Название", true, 10, 0, 0, {"ПЕРВЫЙ", "ВТОРОЙ"}}}},
                                   {2, "Пароли", 1, {{"Пароль", false, 4, 0, 99999999, {"30"}}}}});
  });
  QTemporaryDir dir;
  const QString file = dir.filePath("tables.csv");
  Type("edtFileName", file);
  Click("btnExportTables");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_NE(linktest::ReadFile(file.toStdString())
                .find(UnicodeToAnsi("1,2,1,1,0,0,99,'Номер','6'\r\n", 1251)),
            std::string::npos);
  Screenshot("fmTable_export");

  State([](DeviceState& s) {
    s.tableValues[{1, 2, 1}] = Le(9, 1);
    s.SetTableText(1, 1, 2, "ДРУГОЙ");
  });
  Click("btnImportTables");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_EQ(Cell(1, 2, 1), 6u);
  EXPECT_EQ(Now().tableValues.at({1, 1, 2}).substr(0, 6), UnicodeToAnsi("ПЕРВЫЙ", 1251));

  // Files with nothing the driver can take: nothing written, the driver's
  // result in the panel (it skips lines that are no cell and a missing file).
  State([](DeviceState& s) { s.tableValues[{1, 2, 1}] = Le(9, 1); });
  struct TBadFile {
    const char* Name;
    std::string Bytes;  // empty: no file
    const char* Result;
  };
  const TBadFile files[] = {
      {"missing.csv", "", "("},
      {"junk.csv",
       std::string("\x00\xFF\x10"
                   "garbage,,,\r\n'1,x",
                   18),
       "("},
      {"number.csv", UnicodeToAnsi("1,2,1,1,0,0,99,'Номер','шесть'\r\n", 1251),
       "(-9) Неверное значение поля (шесть)."},
  };
  for (const TBadFile& f : files) {
    const QString path = dir.filePath(f.Name);
    if (!f.Bytes.empty()) std::ofstream(path.toStdString(), std::ios::binary) << f.Bytes;
    Type("edtFileName", path);
    Forget();
    Click("btnImportTables");
    EXPECT_TRUE(Result().startsWith(f.Result)) << f.Name << ": " << Result().toStdString();
    EXPECT_TRUE(Commands(0x1E).empty()) << f.Name;
    EXPECT_EQ(Cell(1, 2, 1), 9u) << f.Name;
    EXPECT_TRUE(page.btnImportTables->isEnabled());
  }
  EXPECT_TRUE(TakeBoxes().empty());
  Screenshot("fmTable_import_refused");

  // The chooser: a name typed without an extension gets ".csv".
  velkor::ui::testing::WhenModal("dlgSave", [&](QWidget& w) {
    auto& dialog = static_cast<QFileDialog&>(w);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog.nameFilters(), QStringList({"CSV (*.csv)", "ALL (*.*)"}));
    velkor::ui::testing::SaveScreenshot(w, "fmTable_save_dialog", "velprobe");
    velkor::ui::testing::ChooseFile(dialog, dir.filePath("chosen"));
  });
  Click("btnOpenFile");
  EXPECT_EQ(page.edtFileName->text(), dir.filePath("chosen.csv"));
}

// Both bit pages: a read sets the boxes and the value without writing, a
// click recomputes the value, a write sends the boxes' value; a bit no box
// shows is dropped at the next write; a refused read keeps what is shown.
TEST_F(TablePages, BitMaskPagesFollowTheField) {
  struct TCase {
    const char* Name;
    std::function<TPage&(TablePages&)> Show;
    uint8_t Field;
    uint32_t Value;       // in the device
    const char* Box;      // clicked after the read
    uint32_t AfterClick;  // the value then
    uint32_t Written;     // and after one more read and write with bit 20 set
  };
  const TCase cases[] = {
      {"PrintCheckAttributeParams",
       [](TablePages& t) -> TPage& { return t.Page<TfmPrintCheckAttributeParams>(); }, 12,
       (1u << 0) | (1u << 7) | (1u << 18), "chkAttribute7", (1u << 0) | (1u << 18),
       (1u << 0) | (1u << 7) | (1u << 18)},
      {"MinimizeEF", [](TablePages& t) -> TPage& { return t.Page<TfmMinimizeEF>(); }, 28,
       (1u << 5) | (1u << 12), "chkBit10", (1u << 5) | (1u << 10) | (1u << 12),
       (1u << 5) | (1u << 12)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto& page = dynamic_cast<TBitMaskPage&>(c.Show(*this));
    State([&](DeviceState& s) {
      s.fields[{17, c.Field}] = F{"Поле маски", false, 4, 0, 0xFFFFFFFFu};
      s.tableValues[{17, 1, c.Field}] = Le(c.Value, 4);
    });
    Forget();
    Click("btnReadValue");
    EXPECT_EQ(page.edtValue->text(), QString::number(c.Value));
    for (QCheckBox* box : page.findChildren<QCheckBox*>())
      EXPECT_EQ(box->isChecked(), ((c.Value >> velkor::ui::Tag(box)) & 1) != 0)
          << box->objectName().toStdString();
    EXPECT_TRUE(Commands(0x1E).empty());
    Screenshot(std::string("fm") + c.Name + "_read");

    Click(c.Box);
    EXPECT_EQ(page.edtValue->text(), QString::number(c.AfterClick));
    EXPECT_TRUE(Commands(0x1E).empty());
    Click("btnWriteValue");
    EXPECT_EQ(Commands(0x1E),
              std::vector<std::string>{WriteFrame(17, 1, c.Field, Le(c.AfterClick, 4))});
    EXPECT_EQ(Cell(17, 1, c.Field), c.AfterClick);
    Screenshot(std::string("fm") + c.Name + "_clicked");

    // Bit 20: shown in the value, in no box, gone after the write.
    State([&](DeviceState& s) { s.tableValues[{17, 1, c.Field}] = Le(c.Value | 1u << 20, 4); });
    Click("btnReadValue");
    EXPECT_EQ(page.edtValue->text(), QString::number(c.Value | 1u << 20));
    Click("btnWriteValue");
    EXPECT_EQ(Cell(17, 1, c.Field), c.Written);

    // No box checked writes 0.
    for (QCheckBox* box : page.findChildren<QCheckBox*>())
      if (box->isChecked()) Click(box->objectName());
    EXPECT_EQ(page.edtValue->text(), "0");
    Click("btnWriteValue");
    EXPECT_EQ(Cell(17, 1, c.Field), 0u);

    // Refused: the boxes and the value stay, no box.
    Click(c.Box);
    State([&](DeviceState& s) { s.fields.erase({17, c.Field}); });
    untDriver::Driver().Disconnect();  // the field's structure is learned anew
    Click("btnReadValue");
    EXPECT_TRUE(Result().startsWith("(93) ")) << Result().toStdString();
    EXPECT_TRUE(Find<QCheckBox>(c.Box)->isChecked());
    EXPECT_EQ(page.edtValue->text(),
              QString::number(1u << velkor::ui::Tag(Find<QCheckBox>(c.Box))));
    EXPECT_TRUE(TakeBoxes().empty());
    CloseMain();
  }
}

// The three firmware profiles: field 64 (field 50 never asked), field 50
// with the fifth mode, field 50 without it (an error, nothing read or
// written, every choice unchecked).
TEST_F(TablePages, MappingChoosesItsField) {
  auto& page = Page<TfmMapping>();
  const std::vector<QRadioButton*> radios = {page.rbMappingDisabled, page.rbMapping_20_5,
                                             page.rbMapping_20_7,    page.rbMapping_N_5,
                                             page.rbMapping_N_7,     page.rbMapping_N_20};
  auto checked = [&] {
    int index = -1;
    for (size_t i = 0; i < radios.size(); ++i)
      if (radios[i]->isChecked()) index = index == -1 ? static_cast<int>(i) : -2;
    return index;
  };
  struct TProfile {
    const char* Name;
    bool Has64;
    uint64_t Max50;  // 0: no field 50
    uint8_t Field;   // the one used; 0: none
  };
  const TProfile profiles[] = {
      {"field64", true, 4, 64},
      {"field50", false, 5, 50},
      {"field50_max4", false, 4, 0},
  };
  for (const TProfile& p : profiles) {
    SCOPED_TRACE(p.Name);
    State([&](DeviceState& s) {
      s.fields.erase({17, 64});
      s.fields.erase({17, 50});
      if (p.Has64) s.fields[{17, 64}] = F{"Маппинг налогов", false, 1, 0, 5};
      if (p.Max50) s.fields[{17, 50}] = F{"Маппинг НДС", false, 1, 0, p.Max50};
      s.tableValues[{17, 1, 64}] = Le(3, 1);
      s.tableValues[{17, 1, 50}] = Le(3, 1);
    });
    untDriver::Driver().Disconnect();
    radios[1]->setChecked(true);
    Forget();
    Click("btnRead");
    if (p.Field == 0) {
      auto boxes = TakeBoxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].Text, "Ошибка.\r\nПрошивка не поддерживает маппинг");
      EXPECT_EQ(boxes[0].Icon, static_cast<int>(QMessageBox::Critical));
      EXPECT_EQ(checked(), -1);
      EXPECT_TRUE(Commands(0x1F, 17).empty());
      Screenshot("fmMapping_unsupported");
      radios[2]->setChecked(true);
      Click("btnWrite");
      EXPECT_EQ(TakeBoxes().size(), 1u);
      EXPECT_TRUE(Commands(0x1E).empty());
      EXPECT_TRUE(page.btnRead->isEnabled());
      continue;
    }
    EXPECT_EQ(checked(), 3);
    EXPECT_EQ(Commands(0x1F, 17), std::vector<std::string>{"\x1F" + kPassword + "\x11" + Le(1, 2) +
                                                           static_cast<char>(p.Field)});
    bool asked50 = false;
    for (const std::string& c : Commands(0x2E)) asked50 = asked50 || c.back() == 50;
    EXPECT_EQ(asked50, p.Field == 50);
    Screenshot(std::string("fmMapping_") + p.Name);

    Click("rbMapping_N_20");
    Forget();
    Click("btnWrite");
    EXPECT_EQ(Commands(0x1E), std::vector<std::string>{WriteFrame(17, 1, p.Field, "\x05")});
    EXPECT_EQ(Cell(17, 1, p.Field), 5u);

    // A mode beyond the six: none checked.
    State([&](DeviceState& s) {
      s.fields[{17, p.Field}].max = 9;
      s.tableValues[{17, 1, p.Field}] = Le(7, 1);
    });
    untDriver::Driver().Disconnect();
    Click("btnRead");
    EXPECT_EQ(checked(), -1);
    EXPECT_TRUE(TakeBoxes().empty());
  }
}

}  // namespace
}  // namespace tablepagestest
