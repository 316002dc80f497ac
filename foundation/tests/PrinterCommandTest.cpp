/*
 * Checks the lookups of printer command names and time-outs by code, the list of settable commands
 * built on them, and that list's journey to and from an INI file. Tests usually put a marker value
 * in a list, save or load, then read it back through Items or ItemByCode, so a kept, reset and
 * loaded value can be told apart. Cases that depend on the program's folder or user run in child
 * processes, which report through their exit code. The common time-outs file is shared state: the
 * tests that use it write it before relying on its contents.
 */
#include "foundation/PrinterCommand.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/FilePlace.h"
#include "foundation/FileUtils.h"
#include "foundation/IniFile.h"
#include "foundation/LogFile.h"
#include "foundation/tests/FoundationTestSupport.h"
#include "platform/testing/TestSupport.h"

// Handed to posix_spawn in RunCopyFrom, so the copied program runs with the same environment as
// this one.
extern char** environ;

using foundationtest::ReadBytes;
using foundationtest::WriteBytes;

namespace {

namespace fs = std::filesystem;

TEST(CommandNames, NamesAndTheirOddSpellings) {
  struct TCase {
    uint16_t Code;
    const char* Name;
  };
  // Names are compared byte for byte, so the doubled and trailing spaces are part of the expected
  // result. An empty string means the code has no name. 0x01FF shows that the whole 16 bits count:
  // 0x01 is named, 0x01FF is not.
  const TCase Cases[] = {
      {0x01, "Запрос дампа"},
      {0x42, "Отчёт по секциям"},
      {0x95, "прихода нефтепродуктов"},
      {0xC5, "Печать графической линии"},
      {0xFE, "Сервисная команда"},
      {0xFF01, "Запрос статуса ФН"},
      {0xFF39, "Получить статус информационного  обмена"},
      {0xFF3C, "Запрос квитанции о получении данных в ОФД по номеру  документа"},
      {0xFF4B, "Скидка, надбавка на чек для Далвены"},
      {0xFF60, "Запрос параметра фискализации "},
      {0xFF61, "Проверка  маркированного товара"},
      {0xFF64, "Передача в ФН  TLV из буфера"},
      {0xFF76, "Закрытие чека расширенное v3"},
      {0x00, ""},
      {0x6A, ""},
      {0xFF, ""},
      {0xFF00, ""},
      {0xFF44, ""},
      {0xFF77, ""},
      {0x01FF, ""},
  };
  for (const TCase& c : Cases) EXPECT_EQ(GetCommandName(c.Code), c.Name) << std::hex << c.Code;

  int Named = 0;
  // The counter is an int because a uint16_t would wrap from 0xFFFF to 0 and the loop would not
  // end. Each named code adds 1, so adding or dropping a name changes the total below.
  for (int Code = 0; Code <= 0xFFFF; ++Code) Named += !GetCommandName(uint16_t(Code)).empty();
  EXPECT_EQ(Named, 212);
}

TEST(CommandNames, BuiltInTimeouts) {
  struct TCase {
    uint16_t Code;
    int Timeout;
  };
  // 30000 is also the answer for codes without a name, such as 0x00. The pair 0xFF61 (40000) and
  // 0x61FF (30000) would catch swapped bytes.
  const TCase Cases[] = {
      {0x10, 5000},    {0x11, 5000},    {0x26, 5000},    {0x61, 20000},   {0x67, 20000},
      {0xB2, 20000},   {0x66, 35000},   {0xB4, 40000},   {0xB5, 40000},   {0xBA, 40000},
      {0xE0, 40000},   {0xFF61, 40000}, {0xFF67, 40000}, {0x16, 60000},   {0xB8, 100000},
      {0xB9, 100000},  {0xB6, 150000},  {0xB7, 150000},  {0x01, 30000},   {0xB3, 30000},
      {0xFF01, 30000}, {0xFF44, 30000}, {0x00, 30000},   {0x61FF, 30000}, {0xFFFF, 30000},
  };
  for (const TCase& c : Cases) {
    EXPECT_EQ(GetCommandTimeout(c.Code), c.Timeout) << std::hex << c.Code;
  }
}

TEST(CommandList, HoldsTheSettableCommandsInFileOrder) {
  auto List = CreateCommands();
  ASSERT_EQ(List->Count(), 202);
  EXPECT_EQ(List->TimeoutsUsing, 0);
  // A set drops duplicates, so its size equals the list's count only if no code is listed twice.
  std::set<int> Codes;
  for (int i = 0; i < List->Count(); ++i) {
    TPrinterCommand* Item = List->Items(i);
    Codes.insert(Item->Code);
    EXPECT_EQ(Item->Owner(), List.get());
    EXPECT_EQ(Item->Name, GetCommandName(uint16_t(Item->Code))) << Item->Code;
    EXPECT_EQ(Item->DefTimeout, GetCommandTimeout(uint16_t(Item->Code))) << Item->Code;
    EXPECT_EQ(Item->Timeout, Item->DefTimeout) << Item->Code;
  }
  EXPECT_EQ(Codes.size(), 202u);

  EXPECT_EQ(List->Items(0)->Code, 0x01);
  EXPECT_EQ(List->Items(201)->Code, 0xFF75);
  // Out of ascending order, as the file has always had them.
  auto IndexOf = [&](int Code) {
    for (int i = 0; i < List->Count(); ++i)
      if (List->Items(i)->Code == Code) return i;
    return -1;
  };
  // Pins neighbours as well as order: 0xD1 directly follows 0xE0, and 0xFE, 0xFD, 0xFF01 stand in
  // a row. Sorting the list by code would fail here.
  EXPECT_LT(IndexOf(0xD0), IndexOf(0xE0));
  EXPECT_EQ(IndexOf(0xD1), IndexOf(0xE0) + 1);
  EXPECT_EQ(IndexOf(0xFD), IndexOf(0xFE) + 1);
  EXPECT_EQ(IndexOf(0xFF01), IndexOf(0xFD) + 1);

  // A command may be settable and still have no name, so an empty name must not be used to leave
  // an entry out.
  ASSERT_NE(List->ItemByCode(0x6A), nullptr);
  EXPECT_EQ(List->ItemByCode(0x6A)->Name, "");
  // The reverse also holds: 0xC5 and 0xFF76 have names but are not in the list, and looking them
  // up gives null.
  for (int Code : {0x44, 0x45, 0x46, 0x4E, 0x4F, 0x52, 0x53, 0x54, 0x6B, 0xC5, 0xFF44, 0xFF76}) {
    EXPECT_EQ(List->ItemByCode(Code), nullptr) << std::hex << Code;
  }
  EXPECT_THROW(List->Items(202), std::out_of_range);
  EXPECT_THROW(List->Items(-1), std::out_of_range);
}

TEST(CommandList, SetTimeoutAndBackToBuiltIn) {
  auto List = CreateCommands();
  // SetTimeout overwrites Timeout and leaves DefTimeout alone; SetDefTimeout relies on that to
  // bring the differing built-in values back.
  List->SetTimeout(777);
  for (int i = 0; i < List->Count(); ++i) EXPECT_EQ(List->Items(i)->Timeout, 777);
  List->SetDefTimeout();
  EXPECT_EQ(List->ItemByCode(0xB6)->Timeout, 150000);
  EXPECT_EQ(List->ItemByCode(0x10)->Timeout, 5000);
  EXPECT_EQ(List->ItemByCode(0xB6)->DefTimeout, 150000);
}

TEST(CommandList, AnEntryBelongsToOneList) {
  TPrinterCommands A, B;
  TPrinterCommand* First = A.Add();
  First->SetDefaults(0x10);
  A.Add()->SetDefaults(0x11);
  // Extract gives up the entry and Adopt takes it over. The object itself moves, so First stays
  // valid and its Owner now points to B.
  B.Adopt(A.Extract(First));
  ASSERT_EQ(A.Count(), 1);
  ASSERT_EQ(B.Count(), 1);
  EXPECT_EQ(B.Items(0), First);
  EXPECT_EQ(First->Owner(), &B);
  EXPECT_EQ(A.Extract(First), nullptr);  // not A's any more
  // First must not be dereferenced after this; just the count is checked.
  B.Delete(First);
  EXPECT_EQ(B.Count(), 0);
  A.Clear();
  EXPECT_EQ(A.Count(), 0);
}

TEST(TimeoutsFile, SaveThenLoadRestoresTheList) {
  std::string FileName = velkor::testing::MakeTempDir() + "/Timeouts.cfg";
  auto Saved = CreateCommands();
  // Every entry gets its own value, from 1000 up to 1201, so a time-out loaded into the wrong
  // entry shows up.
  for (int i = 0; i < Saved->Count(); ++i) Saved->Items(i)->Timeout = 1000 + i;
  Saved->TimeoutsUsing = 1;
  Saved->SaveToFile(FileName);

  auto Loaded = CreateCommands();
  Loaded->LoadFromFile(FileName);
  for (int i = 0; i < Loaded->Count(); ++i) EXPECT_EQ(Loaded->Items(i)->Timeout, 1000 + i);
  EXPECT_EQ(Loaded->TimeoutsUsing, 1);

  // The layout: a section per command in list order, then the parameters.
  TIniFile Ini(FileName);
  std::vector<std::string> Sections = Ini.ReadSections();
  // 202 command sections plus Params, which therefore has index 202.
  ASSERT_EQ(Sections.size(), 203u);
  // Section names are upper-case hex without a prefix, padded to two digits for small codes: 0x0D
  // becomes "0D".
  EXPECT_EQ(Sections[0], "01");
  EXPECT_EQ(Sections[3], "0D");
  EXPECT_EQ(Sections[201], "FF75");
  EXPECT_EQ(Sections[202], "Params");
  EXPECT_EQ(Ini.ReadSection("FF01"), (std::vector<std::string>{"Name", "Timeout"}));
  EXPECT_TRUE(Ini.ValueExists("6A", "Name"));
  // The default "?" tells a key that is present but empty from a missing one.
  EXPECT_EQ(Ini.ReadString("6A", "Name", "?"), "");
  EXPECT_EQ(Ini.ReadString("FF60", "Name", ""),
            "Запрос параметра фискализации");  // trimmed on reading
  EXPECT_EQ(Ini.ReadString("Params", "Usage", ""), "1");

  // The file is in the ANSI code page: "Запрос дампа" in CP1251.
  std::string Raw = ReadBytes(FileName);
  // Also pins the line end as CR LF. The next check makes sure that the UTF-8 form was not
  // written.
  EXPECT_NE(Raw.find("Name=\xC7\xE0\xEF\xF0\xEE\xF1 \xE4\xE0\xEC\xEF\xE0\r\n"), std::string::npos);
  EXPECT_EQ(Raw.find("Запрос"), std::string::npos);
}

TEST(TimeoutsFile, SavingReplacesWhatWasThere) {
  std::string FileName = velkor::testing::MakeTempDir() + "/Timeouts.cfg";
  // Leftovers that a merging save would keep: a section for a code outside the list, placed first,
  // and an unknown key in a section that is rewritten.
  WriteBytes(FileName, "[FF44]\r\nTimeout=5\r\n[01]\r\nExtra=1\r\nTimeout=9\r\n");
  auto List = CreateCommands();
  List->SaveToFile(FileName);
  TIniFile Ini(FileName);
  EXPECT_FALSE(Ini.SectionExists("FF44"));
  EXPECT_EQ(Ini.ReadSections().front(), "01");
  EXPECT_FALSE(Ini.ValueExists("01", "Extra"));
  EXPECT_EQ(Ini.ReadString("01", "Timeout", ""), "30000");
}

TEST(TimeoutsFile, BadValuesFallBackToBuiltIn) {
  std::string FileName = velkor::testing::MakeTempDir() + "/Timeouts.cfg";
  WriteBytes(FileName,
             "garbage before any section\r\n"
             "[FF01]\r\nName=Renamed\r\nTimeout=abc\r\n"
             "[10]\r\nTimeout=$10\r\n"
             "[11]\r\nTimeout=0x20\r\n"
             "[12]\r\nTimeout =  700 \r\n"
             "[13]\r\nTimeout=500ms\r\n"
             "[14]\r\nthis line has no equals sign\r\nTimeout=1400\r\n"
             "[0d]\r\nTIMEOUT=1300\r\n"
             "[15]\r\nTimeout=99999999999\r\n"
             "[16]\r\nTimeout=\r\n"
             "[17]\r\n=5\r\nTimeout=-5\r\n"
             "[C5]\r\nTimeout=1\r\n"
             "[Params]\r\nUsage=yes\r\n");
  auto List = CreateCommands();
  List->SetTimeout(1);  // every entry not named in the file must go back to its built-in value
  // Starts at 1 so that the 0 expected at the end must come from the load, where "yes" is not a
  // number.
  List->TimeoutsUsing = 1;
  List->LoadFromFile(FileName);

  struct TCase {
    int Code;
    int Timeout;
  };
  // "$10" and "0x20" are read as hex, giving 16 and 32, and blanks around "700" are dropped.
  // "500ms" is refused whole, not cut to 500, and 99999999999 does not fit in 32 bits, so both
  // fall back. Section and key match in any case, as 0x0D shows, and -5 is accepted as it stands.
  // The last three codes have no section.
  const TCase Cases[] = {
      {0xFF01, 30000}, {0x10, 16},    {0x11, 32},      {0x12, 700},   {0x13, 30000},
      {0x14, 1400},    {0x0D, 1300},  {0x15, 30000},   {0x16, 60000}, {0x17, -5},
      {0xB6, 150000},  {0x01, 30000}, {0xFF61, 40000},
  };
  for (const TCase& c : Cases) {
    EXPECT_EQ(List->ItemByCode(c.Code)->Timeout, c.Timeout) << std::hex << c.Code;
  }
  // Name in the file is for the reader: "Renamed" does not replace the built-in name.
  EXPECT_EQ(List->ItemByCode(0xFF01)->Name, "Запрос статуса ФН");
  // A section for a code outside the list adds no entry.
  EXPECT_EQ(List->ItemByCode(0xC5), nullptr);
  EXPECT_EQ(List->TimeoutsUsing, 0);
  EXPECT_EQ(List->Count(), 202);
}

TEST(TimeoutsFile, BinaryJunkIsSkipped) {
  std::string FileName = velkor::testing::MakeTempDir() + "/Timeouts.cfg";
  std::string Junk;
  // A fixed seed makes the same junk on every run, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition.
  uint32_t Seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    Seed = Seed * 1103515245 + 12345;
    const char Alphabet[] = {'\0', '\r', '\n', '[', ']', '=', ';', 'F', '1', '\xFF', '\x98', ' '};
    // Takes the upper half of the seed because the low bits of such a generator repeat after short
    // cycles.
    Junk += Alphabet[(Seed >> 16) % sizeof(Alphabet)];
  }
  // The leading line end closes the last junk line, so [01] starts a line of its own. The junk
  // holds no '0' and no lower-case letters, so it cannot form this section or its key by chance.
  Junk += "\r\n[01]\r\nTimeout=55\r\n[Params]\r\nUsage=1\r\n";
  WriteBytes(FileName, Junk);
  auto List = CreateCommands();
  ASSERT_NO_THROW(List->LoadFromFile(FileName));
  EXPECT_EQ(List->Count(), 202);
  EXPECT_EQ(List->ItemByCode(0x01)->Timeout, 55);
  EXPECT_EQ(List->TimeoutsUsing, 1);
}

TEST(TimeoutsFile, MissingFileKeepsTheListAndUnreadableFileRaises) {
  std::string Dir = velkor::testing::MakeTempDir();
  auto List = CreateCommands();
  // 7 differs from the built-in 30000, so a reset would be noticed. An existing file resets the
  // entries it does not name; a missing one must leave them all as they are.
  List->SetTimeout(7);
  List->TimeoutsUsing = 1;
  List->LoadFromFile(Dir + "/Timeouts.cfg");
  EXPECT_EQ(List->ItemByCode(0x01)->Timeout, 7);
  EXPECT_EQ(List->TimeoutsUsing, 1);

  // A folder where the file should be: an error, and the list is unchanged.
  fs::create_directory(Dir + "/Folder.cfg");
  EXPECT_THROW(List->LoadFromFile(Dir + "/Folder.cfg"), std::exception);
  EXPECT_EQ(List->ItemByCode(0x01)->Timeout, 7);

  // Saving where no file can be made raises and leaves nothing behind.
  WriteBytes(Dir + "/plain", "x");
  // "plain" is a regular file, so no path can lead through it, even for root.
  EXPECT_THROW(List->SaveToFile(Dir + "/plain/Timeouts.cfg"), std::exception);
  EXPECT_THROW(List->SaveToFile(Dir + "/Folder.cfg"), std::exception);
  EXPECT_TRUE(fs::is_directory(Dir + "/Folder.cfg"));
}

// Runs a copy of this test program from Folder, so that the file beside the
// module is looked for there and never beside the build's own program.
int RunCopyFrom(const std::string& Folder, const std::string& Child) {
  std::string Copy =
      Folder + "/" + fs::path(fs::read_symlink("/proc/self/exe")).filename().string();
  // copy_file follows the link and copies the program itself. Later calls with the same folder
  // reuse that copy.
  if (!fs::exists(Copy)) fs::copy_file("/proc/self/exe", Copy);
  std::vector<std::string> Args{Copy, "--velkor-child", Child};
  std::vector<char*> Argv;
  // Argv points into the strings of Args, so Args must stay alive and unchanged until the spawn.
  // The list has to end with a null pointer.
  for (auto& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  pid_t Pid = 0;
  // posix_spawn returns an error number instead of setting errno. The -1 matches none of the
  // child's own codes.
  if (posix_spawn(&Pid, Copy.c_str(), nullptr, nullptr, Argv.data(), environ) != 0) return -1;
  return velkor::testing::WaitChild(Pid);
}

// 1: the file beside the module was read; 2: the common one; 3: none.
VELKOR_CHILD(LoadTimeoutsFile) {
  auto List = CreateCommands();
  List->LoadFromFile(GetTimeoutsLoadFileName());
  // 1111 and 2222 are the markers the parent test writes into the two files; 30000 is the built-in
  // value of 0x01.
  switch (List->ItemByCode(0x01)->Timeout) {
    case 1111:
      return 1;
    case 2222:
      return 2;
    case 30000:
      return 3;
    default:
      return 4;
  }
}

TEST(TimeoutsFile, CommonDataFolderWinsOverTheModuleFolder) {
  const std::string Root = velkor::testing::Root();
  std::string Common = GetTimeoutsFileName();
  // Stops before anything is written if the common file lies outside the test root. rfind from
  // position 0 is a prefix test, and the added slash keeps "/a/bc" from passing for root "/a/b".
  ASSERT_EQ(Common.rfind(Root + "/", 0), 0u) << Common;
  EXPECT_EQ(fs::path(Common).filename(), "Timeouts.cfg");

  std::string ModuleDir = velkor::testing::MakeTempDir("module");
  std::string Shipped = ModuleDir + "/Timeouts.cfg";
  EXPECT_EQ(RunCopyFrom(ModuleDir, "LoadTimeoutsFile"), 3);

  WriteBytes(Shipped, "[01]\r\nTimeout=1111\r\n");
  EXPECT_EQ(RunCopyFrom(ModuleDir, "LoadTimeoutsFile"), 1);

  // What the system saves goes to the common folder, and is read from then on.
  auto List = CreateCommands();
  List->ItemByCode(0x01)->Timeout = 2222;
  List->SaveToFile(GetTimeoutsFileName());
  EXPECT_EQ(RunCopyFrom(ModuleDir, "LoadTimeoutsFile"), 2);
  // The save must leave the module folder's file as it was.
  EXPECT_EQ(ReadBytes(Shipped), "[01]\r\nTimeout=1111\r\n");

  fs::remove(Shipped);
  EXPECT_EQ(RunCopyFrom(ModuleDir, "LoadTimeoutsFile"), 2);
}

// Root's driver takes the common folder's file only when no other user could
// have written it; otherwise one log line names it and why, and the built-in
// time-outs hold.
TEST(TimeoutsFile, OnlyAFileNoOtherUserCouldHaveWrittenIsTaken) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the file is given to uid 65534";
  const std::string Common = GetTimeoutsFileName();
  auto Saved = CreateCommands();
  // The built-in time-out of 0xFF45 is 30000, so 4321 shows that the file was taken.
  Saved->ItemByCode(0xFF45)->Timeout = 4321;
  Saved->TimeoutsUsing = 1;
  Saved->SaveToFile(Common);
  const std::string Log = velkor::testing::MakeTempDir("log") + "/timeouts.log";
  Logger()->SetFileName(Log);
  Logger()->SetEnabled(true);
  struct {
    const char* Name;
    uid_t Owner;
    mode_t Mode;
    // Doubles as the switch for the expected result: null expects 4321 and Usage 1, a text expects
    // the built-in values and that reason in the log.
    const char* Why;  // none: taken
  } Cases[] = {
      {"root's", 0, 0644, nullptr},
      {"another user's", 65534, 0644, "it belongs to user 65534"},
      {"root's that anyone may write", 0, 0666, "it may be written by other users"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each row sets both owner and mode, since all rows reuse one file and would otherwise inherit
    // the row before.
    ASSERT_EQ(chown(Common.c_str(), C.Owner, C.Owner), 0);
    ASSERT_EQ(chmod(Common.c_str(), C.Mode), 0);
    auto List = CreateCommands();
    List->LoadFromFile(GetTimeoutsLoadFileName());
    EXPECT_EQ(List->ItemByCode(0xFF45)->Timeout, C.Why ? 30000 : 4321);
    EXPECT_EQ(List->TimeoutsUsing, C.Why ? 0 : 1);
    if (C.Why) {
      // Log lines may still be waiting to be written, so they are flushed before the file is read.
      FlushLog();
      EXPECT_NE(ReadBytes(Log).find(Common + " is not read: " + C.Why), std::string::npos)
          << ReadBytes(Log);
    }
  }
  // The logger and the common file outlive this test, so both are put away for the tests that
  // follow.
  Logger()->SetEnabled(false);
  fs::remove(Common);
}

// A user whose group is shared (as velhost's velkor, with the service's umask
// 007) saves its time-outs and reads them back: a file its group could write
// would be refused as another user's.
VELKOR_CHILD(SavedTimeoutsReadBackAsNobody) {
  // Groups go first, while the process is still root: after setresuid it could no longer change
  // them. 126 marks a failed set-up, apart from the results 1 and 2 below.
  if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
      setresuid(65534, 65534, 65534) != 0)
    return 126;
  // With this mask a file created as 0666 comes out as 0660, writable by its group, unless the
  // save sees to the mode itself.
  umask(007);
  const std::string File = args.at(0) + "/Timeouts.cfg";
  auto Saved = CreateCommands();
  Saved->ItemByCode(0xFF45)->Timeout = 4321;
  Saved->SaveToFile(File);
  if (!SettingsFileTrusted(File)) return 1;
  auto Read = CreateCommands();
  Read->LoadFromFile(File);
  return Read->ItemByCode(0xFF45)->Timeout == 4321 ? 0 : 2;
}

TEST(TimeoutsFile, AUsersOwnSaveIsTakenWhateverItsUmask) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the saver runs as uid 65534";
  // A writable array, because mkdtemp replaces the X's in place.
  char Folder[] = "/tmp/velkor-own-XXXXXX";
  ASSERT_NE(mkdtemp(Folder), nullptr);
  // mkdtemp makes the folder for root alone, mode 0700; the child could not create its file there
  // without the new owner.
  ASSERT_EQ(chown(Folder, 65534, 65534), 0);
  ASSERT_EQ(chmod(Folder, 0755), 0);
  EXPECT_EQ(velkor::testing::RunChild("SavedTimeoutsReadBackAsNobody", {Folder}), 0);
  fs::remove_all(Folder);
}

}  // namespace
