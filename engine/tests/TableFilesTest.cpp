// Every table to a CSV file and back, against the emulator: the file's
// bytes, which cells reach the device, and the ends of the table list.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorTables.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/FileUtils.h"
#include "foundation/LogFile.h"
#include "platform/testing/TestPaths.h"

namespace {

using enginetest::Hex;
using enginetest::TProtocolTest;
using velkor::emu::DeviceState;
using velkor::emu::EmulatedTable;

// Returns the raw bytes in the ANSI code page. The path starts at the source folder, so the
// working directory of the test run does not matter.
std::string Golden() {
  return ReadFileData(std::string(VELKOR_SOURCE_DIR) + "/engine/tests/golden/tables3.csv");
}

// Three tables: a text with an apostrophe and a comma and an integer at its
// 32-bit maximum; the operators (three rows, the driver's password in the
// last); a one-field table.
void ThreeTables(DeviceState& s) {
  // Each field gives its name, whether it is text, its size, its limits and one value per row.
  // Table 2 has three rows but only two names, so the third reads as empty, and tests below fill
  // that cell. Field names are capitals here but appear in the file as 'Порт' or 'Сквозной номер',
  // which is the spelling replacements must use.
  velkor::emu::ReplaceTables(
      s, {EmulatedTable{1,
                        "РЕКВИЗИТЫ",
                        1,
                        {{"НАЗВАНИЕ ОРГАНИЗАЦИИ", true, 40, 0, 0, {"О'Брайен, Лтд"}},
                         {"СКВОЗНОЙ НОМЕР", false, 4, 0, 0xFFFFFFFFu, {"4294967295"}}}},
          EmulatedTable{2,
                        "КАССИРЫ",
                        3,
                        {{"ПАРОЛЬ", false, 4, 0, 99999999, {"1", "2", "30"}},
                         {"ИМЯ", true, 21, 0, 0, {"КАССИР 1", "КАССИР 2"}}}},
          EmulatedTable{3, "СВЯЗЬ", 1, {{"ПОРТ", false, 2, 0, 65535, {"7790"}}}}});
}

// Shared steps for the tests: a temporary folder, export and import through the FileName property,
// edited copies of the golden file, and the log. Commands reach the emulator, whose record of
// received bytes shows what the driver really sent.
class TableFilesTest : public TProtocolTest {
 protected:
  std::string Dir() {
    // Made on first use and then kept, so repeated calls within one test give paths in the same
    // folder.
    if (FDir.empty()) FDir = velkor::testing::MakeTempDir("tables");
    return FDir;
  }
  int32_t Export(const std::string& Name) {
    P.FileName = Name;
    return P.ExportTables();
  }
  int32_t Import(const std::string& Name) {
    P.FileName = Name;
    // Clears the record first, so that Sent() afterwards counts the commands of this import alone.
    emu.Device().ClearReceived();
    return P.ImportTables();
  }
  // The golden file with lines replaced.
  std::string GoldenWith(const std::vector<std::pair<std::string, std::string>>& Changes) {
    // The replacements are written in the encoding of this source, so the file is converted for
    // the search and converted back to its own bytes at the end.
    std::string text = AnsiToUnicode(Golden(), CP_ACP);
    // Changes are applied in turn to the same text, and each replaces only the first match.
    for (const auto& [from, to] : Changes) {
      const size_t at = text.find(from);
      // A pattern that is not found fails the test; otherwise an unchanged file could pass for an
      // edited one. The guard below keeps replace() from throwing on npos.
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return UnicodeToAnsi(text, CP_ACP);
  }
  std::string GoldenWith(const std::string& From, const std::string& To) {
    return GoldenWith({{From, To}});
  }
  // The engine's log from StartLog to StopLog.
  void StartLog() { FLog = linktest::StartLog(); }
  std::string StopLog() {
    // Logging is switched off before the file is read, so the text returned ends here and later
    // commands add nothing to it.
    Logger()->SetEnabled(false);
    return AnsiToUnicode(ReadFileData(FLog), LogFileCodePage());
  }
  // The four password bytes in hex, as they follow the command code. Taking them from the printer
  // keeps the expected commands right whatever password it uses.
  std::string Passw() {
    std::string pw;
    velkor::emu::Put(pw, static_cast<uint32_t>(P.FPassword), 4);
    return Hex(pw);
  }
  // Empty until Dir() is first called.
  std::string FDir;
  std::string FLog;
};

TEST_P(TableFilesTest, ExportMakesTheFolderAndWritesEveryCell) {
  Connect(ThreeTables);
  // Neither folder in this path exists yet, so the export has to create both levels.
  const std::string name = Dir() + "/new/folder/t.csv";
  ASSERT_EQ(Export(name), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.ResultCode, 0);
  // Compared byte for byte, which covers the code page, the line ends and the quoting as well as
  // the values.
  EXPECT_EQ(ReadFileData(name), Golden());
  struct stat st {};
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  // The mask leaves only the permission bits: the owner may read and write, and nobody else has
  // access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // 2Dh for tables 1 to 4, the last answered 93.
  EXPECT_EQ(Sent(0x2D).size(), 4u);
}

TEST_P(TableFilesTest, AFailingCellReadLeavesTheOlderFile) {
  Connect(ThreeTables);
  const std::string name = Dir() + "/t.csv";
  WriteFileData(name, "older");
  // The original handler is fetched before it is replaced and captured by value, so other cells
  // are still answered normally.
  auto read = emu.Device().GetHandler(0x1F);
  emu.Device().SetHandler(0x1F, [read](const std::string& c, DeviceState& s) {
    // In a cell command byte 5 is the table, bytes 6 and 7 the row, and byte 8 the field. Row 2 of
    // table 2 lies in the middle of the list, so the export fails partway and not at its first
    // cell.
    if (c[5] == 2 && c[6] == 2) return velkor::emu::EmulatorDevice::Answer(c, 0x33);
    return read(c, s);
  });
  EXPECT_EQ(Export(name), 0x33);
  EXPECT_EQ(P.ResultCode, 0x33);
  // The old content survives a failed export, so the target may not be opened for writing before
  // every cell has been read.
  EXPECT_EQ(ReadFileData(name), "older");
}

TEST_P(TableFilesTest, ImportWritesOnlyCellsThatDiffer) {
  Connect(ThreeTables);
  const std::string exported = Dir() + "/t.csv";
  ASSERT_EQ(Export(exported), 0) << P.ResultCodeDescription;
  // A write holds the password, table, two-byte row, field and value. Port 8080 is 1F90h, so it
  // ends in 03 01 00 01 90 1F. Texts are padded with zeros to the field's size: 21 characters and
  // 19 zeros make 40.
  struct TCase {
    const char* Name;
    std::string File;
    std::vector<std::string> Writes;  // 1Eh commands, hex
  } cases[] = {
      {"the file just exported", Golden(), {}},
      {"one value changed",
       GoldenWith("'Порт','7790'", "'Порт','8080'"),
       {"1E " + Passw() + " 03 01 00 01 90 1F"}},
      {"a text with an apostrophe and a comma",
       GoldenWith("'О'Брайен, Лтд'", "'ООО 'Ромашка', Москва'"),
       {"1E " + Passw() + " 01 01 00 01 " +
        Hex(UnicodeToAnsi("ООО 'Ромашка', Москва", CP_ACP) + std::string(19, '\0'))}},
      // The device's own structure codes the value: two bytes of an
      // integer, whatever size and type the file gives.
      {"a file that lies about the field",
       GoldenWith("3,1,1,2,0,0,65535,'Порт','7790'", "3,1,1,40,1,0,9,'Порт','8080'"),
       {"1E " + Passw() + " 03 01 00 01 90 1F"}},
      {"a table the device lacks",
       Golden() + UnicodeToAnsi("9,1,1,1,0,0,255,'Поле','5'\r\n", CP_ACP),
       {}},
  };
  // Only differing cells are sent, so each case depends on the device holding the original values;
  // the exported file is imported again after each one to restore them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = Dir() + "/in.csv";
    WriteFileData(name, c.File);
    EXPECT_EQ(Import(name), 0) << P.ResultCodeDescription;
    EXPECT_EQ(enginetest::HexList(Sent(0x1E)), c.Writes);
    // Undo for the next case.
    ASSERT_EQ(Import(exported), 0);
  }
  // A missing file: the table list is read, nothing is written.
  EXPECT_EQ(Import(Dir() + "/none.csv"), 0);
  // A missing file is no error, unlike the folders and devices in the next test.
  EXPECT_TRUE(Sent(0x1E).empty());
  // Three tables and the request for a fourth, which ends the list.
  EXPECT_EQ(Sent(0x2D).size(), 4u);
}

// The kind of file has to be checked before it is opened for reading: a named pipe without a
// writer would block, and /dev/zero has no end.
TEST_P(TableFilesTest, ImportOfAnythingButAFileIsRefusedBeforeTheDeviceIsAsked) {
  Connect(ThreeTables);
  const std::string fifo = Dir() + "/fifo.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = Dir() + "/folder.csv";
  std::filesystem::create_directory(folder);
  const struct {
    std::string Name;
    const char* Text;
  } cases[] = {
      {fifo, "Is a named pipe (FIFO)"},
      {"/dev/zero", "Is a character device"},
      {folder, "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Import(c.Name), -8);
    EXPECT_EQ(P.ResultCode, -8);
    EXPECT_NE(P.ResultCodeDescription.find(c.Text), std::string::npos)
        << P.ResultCodeDescription;
    // Nothing at all was received, so the refusal comes even before the table list is requested.
    EXPECT_TRUE(emu.Device().Received().empty()) << Sent(0x2D).size() << " table reads";
  }
}

TEST_P(TableFilesTest, AnIntegerCellThatIsNoNumberIsNotSentAndIsTheResult) {
  // Started before connecting, so the log covers the whole exchange of this test.
  StartLog();
  Connect(ThreeTables);
  const std::string exported = Dir() + "/t.csv";
  ASSERT_EQ(Export(exported), 0) << P.ResultCodeDescription;
  // Two valid changes used beside the bad ones. The name is in table 2 and the port in table 3, so
  // seeing them written shows that the import went on past a bad cell.
  const std::pair<std::string, std::string> newName{"2,3,2,21,1,0,0,'Имя',''",
                                                    "2,3,2,21,1,0,0,'Имя','НОВЫЙ'"},
      newPort{"'Порт','7790'", "'Порт','8080'"};
  // Five letters and 16 zero bytes fill the 21 bytes of the name field.
  const std::string nameWrite = "1E " + Passw() + " 02 03 00 02 " +
                                Hex(UnicodeToAnsi("НОВЫЙ", CP_ACP) + std::string(16, '\0'));
  const std::string portWrite = "1E " + Passw() + " 03 01 00 01 90 1F";
  // Text that is no number gives -9 and the allowed range, and the first such cell decides the
  // result. 4294967296 counts as no number because it needs a 33rd bit, and '7790 ' because of its
  // trailing space. 70000 does convert but exceeds 65535: it is not sent, and the import still
  // answers 0.
  struct TCase {
    const char* Name;
    std::string File;
    int32_t Result;
    std::string Text;
    std::vector<std::string> Writes;  // 1Eh commands, hex
  } cases[] = {
      // The rest of the file is written all the same.
      {"a port that is no number",
       GoldenWith({{"'Порт','7790'", "'Порт','abc'"}, newName}),
       -9,
       "Неверное значение поля (abc).\r\nДопустимые значения 0..65535.",
       {nameWrite}},
      {"a number past 32 bits",
       GoldenWith({{"'Сквозной номер','4294967295'", "'Сквозной номер','4294967296'"}, newPort}),
       -9,
       "Неверное значение поля (4294967296).\r\nДопустимые значения 0..4294967295.",
       {portWrite}},
      {"the first of two is the result",
       GoldenWith({{"'Сквозной номер','4294967295'", "'Сквозной номер','-1'"},
                   {"'Порт','7790'", "'Порт','7790 '"}}),
       -9,
       "Неверное значение поля (-1).\r\nДопустимые значения 0..4294967295.",
       {}},
      // Dropped like a line whose numbers do not convert.
      {"a value a line end cut",
       GoldenWith({{"2,1,2,21,1,0,0,'Имя','КАССИР 1'", "2,1,2,21,1,0,0,'Имя','первая\r\nвторая'"},
                   newPort}),
       0,
       "Ошибок нет",
       {portWrite}},
      // A number outside the field's range is the write's own refusal: logged,
      // and the import goes on to its end as the firmware restores expect.
      {"a number the field refuses",
       GoldenWith({{"'Порт','7790'", "'Порт','70000'"}, newName}),
       0,
       "Ошибок нет",
       {nameWrite}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = Dir() + "/in.csv";
    WriteFileData(name, c.File);
    // The returned value, ResultCode and its text must agree. They are checked before the
    // restoring import below, which sets them anew.
    EXPECT_EQ(Import(name), c.Result);
    EXPECT_EQ(P.ResultCode, c.Result);
    EXPECT_EQ(P.ResultCodeDescription, c.Text);
    EXPECT_EQ(enginetest::HexList(Sent(0x1E)), c.Writes);
    ASSERT_EQ(Import(exported), 0);
  }
  EXPECT_NE(StopLog().find("Error writing table -9, Неверное значение поля (abc)."),
            std::string::npos);

  // A value the device itself refuses is logged and skipped; the import
  // still answers 0.
  auto write = emu.Device().GetHandler(0x1E);
  emu.Device().SetHandler(0x1E, [write](const std::string& c, DeviceState& s) {
    // Table 3 now refuses every write, while the other tables still use the original handler.
    if (c[5] == 3) return velkor::emu::EmulatorDevice::Answer(c, 0x33);
    return write(c, s);
  });
  const std::string name = Dir() + "/in.csv";
  WriteFileData(name, GoldenWith({newPort}));
  EXPECT_EQ(Import(name), 0) << P.ResultCodeDescription;
  // The refused write was sent exactly once, so it is not repeated.
  EXPECT_EQ(enginetest::HexList(Sent(0x1E)), std::vector<std::string>{portWrite});
}

TEST_P(TableFilesTest, AnEarlyEndOfOneTableIsTheResultAndTheOthersAreWritten) {
  Connect(ThreeTables);
  auto read = emu.Device().GetHandler(0x1F);
  // The device answers the integer field of table 2 without its value.
  emu.Device().SetHandler(0x1F, [read](const std::string& c, DeviceState& s) {
    // A success code with no value after it, for field 1 in any row of table 2. The driver has to
    // notice the short answer itself, since the device reports no error.
    if (c[5] == 2 && c[8] == 1) return velkor::emu::EmulatorDevice::Answer(c, 0);
    return read(c, s);
  });
  const std::string name = Dir() + "/in.csv";
  WriteFileData(name, GoldenWith("'Порт','7790'", "'Порт','8080'"));
  const int32_t r = Import(name);
  // Only the sign is fixed: the driver's own errors are negative, while a code from the device,
  // such as 33h, is positive.
  EXPECT_LT(r, 0);
  EXPECT_EQ(P.ResultCode, r);
  // Table 3 comes after the broken one and is still written.
  EXPECT_EQ(enginetest::HexList(Sent(0x1E)),
            std::vector<std::string>{"1E " + Passw() + " 03 01 00 01 90 1F"});
}

// The changed cell is a name, not a password, but it is in the table that holds the passwords, and
// there the log hides values of every field.
TEST_P(TableFilesTest, PasswordTableValuesNeverReachTheLog) {
  StartLog();
  Connect(ThreeTables);
  const std::string name = Dir() + "/in.csv";
  WriteFileData(name, GoldenWith("2,3,2,21,1,0,0,'Имя',''", "2,3,2,21,1,0,0,'Имя','НОВЫЙ'"));
  EXPECT_EQ(Import(name), 0);
  // Shows that the value really went to the device; without a write, the searches below would find
  // nothing and prove nothing.
  EXPECT_EQ(Sent(0x1E).size(), 1u);
  const std::string log = StopLog();
  // Table, row and field stay readable in the log; what follows them is masked.
  EXPECT_NE(log.find("WriteTable 2, 3, 2, **, **"), std::string::npos);
  // Nowhere else either: not as text, nor in the bytes of the exchange.
  EXPECT_EQ(log.find("НОВЫЙ"), std::string::npos);
  // The same word as bytes of the ANSI code page, in upper and lower case, with and without
  // spaces, so that a hex dump of the command would be found too.
  for (const char* bytes : {"CD CE C2 DB C9", "CDCEC2DBC9", "cd ce c2 db c9", "cdcec2dbc9"})
    EXPECT_EQ(log.find(bytes), std::string::npos) << bytes;
}

TEST_P(TableFilesTest, AListWithoutEndStopsAfterTable255) {
  Connect();
  // Answers every table number with success, so the list never ends by an error from the device.
  emu.Device().SetHandler(0x2D, [](const std::string& c, DeviceState&) {
    std::string d(40, 'T');
    // The length is given because the bytes include a zero, at which a plain literal would be cut.
    d += std::string("\x01\x00\x01", 3);
    return velkor::emu::EmulatorDevice::Answer(c, 0, d);
  });
  EXPECT_EQ(Import(Dir() + "/none.csv"), 0) << P.ResultCodeDescription;
  // The table number is one byte in the cell commands, so 255 is the last one possible. The driver
  // has to stop there by itself, and the import still succeeds.
  EXPECT_EQ(Sent(0x2D).size(), 255u);
}

// Every test above runs twice, once for each value, and the same commands and file bytes are
// expected both times.
INSTANTIATE_TEST_SUITE_P(Protocols, TableFilesTest, ::testing::Values(1, 2));

}  // namespace
