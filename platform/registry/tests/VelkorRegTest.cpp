// The command-line tool and the code see one registry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"

// POSIX leaves this declaration to the program. Reg copies the list to build the environment of
// the child.
extern char** environ;

namespace {

// What one run of the tool left behind. rc is its exit status, or -1 when it could not be started
// or did not exit normally, as when a signal ended it; out and err hold the full text of its two
// output streams.
struct Result {
  int rc;
  std::string out, err;
};

// Reads a whole file byte for byte. A file that cannot be opened gives "", the same as an empty
// one.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs velkor-reg under the test's root (or Root) with stdin closed for
// questions.
Result Reg(const std::vector<std::string>& args, const std::string& Root = "") {
  // The output files are opened without O_TRUNC, so the folder must hold none from an earlier run,
  // or the tail of a longer output would show behind a shorter one.
  const std::string dir = velkor::testing::MakeTempDir("run");
  std::vector<std::string> all{VELKOR_REG_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  // These pointers lead into the strings of all, which must neither change nor go away until the
  // child has been spawned. The null pointer marks the end of the list.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Reading /dev/null gives end of file at once, so a question from the tool gets no answer and
  // cannot hang the test.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (dir + "/out").c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, (dir + "/err").c_str(), O_WRONLY | O_CREAT, 0600);
  std::vector<std::string> env;
  // When Root is given, the inherited VELKOR_ROOT is left out before the new one is added. With
  // both in the list, which of them the child finds would depend on their order.
  for (char** e = environ; *e; ++e)
    if (Root.empty() || std::string(*e).rfind("VELKOR_ROOT=", 0) != 0) env.push_back(*e);
  if (!Root.empty()) env.push_back("VELKOR_ROOT=" + Root);
  // Pointers are taken once env is complete, since a later push_back could move the strings and
  // leave the pointers dangling.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns its error number directly, and then there is no child to wait for.
  if (spawned != 0) return {-1, "", "cannot start " + all[0]};
  int status = 0;
  // The wait must come before the files are read, or they could still lack part of the output.
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir + "/out"), Slurp(dir + "/err")};
}

// The serial map with the short root name. The tests reach the same key through a TRegistry on
// HKEY_LOCAL_MACHINE with the rest of the path.
const char* kSerial = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

TEST(VelkorRegTest, QueryShowsWhatTheCodeWrote) {
  {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\HARDWARE\\DEVICEMAP\\SERIALCOMM", true));
    reg.WriteString("/dev/ttyACM0", "COM3");
    // 258 is 0x102, which shows that the tool prints an integer in hex without leading zeros.
    reg.WriteInteger("Count", 258);
    reg.WriteBinaryData("Raw", std::string("\x00\xAB\x10", 3));
    // The space at the end must survive into the output, where nothing would mark its loss but the
    // exact comparison below.
    reg.WriteString("Имя", "Значение с пробелом ");
    ASSERT_TRUE(reg.CreateKey("Sub"));
  }
  Result all = Reg({"query", kSerial});
  EXPECT_EQ(all.rc, 0) << all.err;
  // The short root name is printed in full. The subkey follows as a block of its own, just a
  // heading here because it has no values.
  EXPECT_EQ(all.out,
            "\n"
            "HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM\n"
            "    /dev/ttyACM0    REG_SZ    COM3\n"
            "    Count    REG_DWORD    0x102\n"
            "    Raw    REG_BINARY    00AB10\n"
            "    Имя    REG_SZ    Значение с пробелом \n"
            "\n"
            "HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM\\Sub\n"
            "\n");
  // With /v the output has the one value and no subkeys, and the heading repeats the key as it was
  // typed, in lower case, though it was made in upper case.
  Result one =
      Reg({"query", "HKEY_LOCAL_MACHINE\\hardware\\devicemap\\serialcomm", "/v", "/dev/ttyACM0"});
  EXPECT_EQ(one.rc, 0) << one.err;
  EXPECT_EQ(one.out,
            "\nHKEY_LOCAL_MACHINE\\hardware\\devicemap\\serialcomm\n"
            "    /dev/ttyACM0    REG_SZ    COM3\n\n");
  EXPECT_EQ(Reg({"query", kSerial, "/v", "/dev/ttyS9"}).rc, 1);
  EXPECT_EQ(Reg({"query", "HKLM\\Missing"}).rc, 1);
}

// What velkor-reg writes is what the code reads; tokens after /v and /d are
// values even when they begin with '/'.
TEST(VelkorRegTest, AddWritesWhatTheCodeReads) {
  // The integer rows fix how numbers are read: 4294967295 is 0xFFFFFFFF, which ReadInteger returns
  // as -1, and a leading zero does not mean octal, so "010" is 10 and not 8, and "09" is valid.
  // Without /t the type is a string, and without /d that string is empty.
  const struct {
    std::vector<std::string> args;
    const char* name;
    TRegDataType type;
    std::string expect;  // Text, decimal integer, or bytes.
  } cases[] = {
      {{"/v", "/dev/ttyACM0", "/t", "REG_SZ", "/d", "COM3"}, "/dev/ttyACM0", rdString, "COM3"},
      {{"/v", "Port", "/d", "/dev/ttyUSB0"}, "Port", rdString, "/dev/ttyUSB0"},
      {{"/v", "Dw", "/t", "reg_dword", "/d", "0x1F"}, "Dw", rdInteger, "31"},
      {{"/v", "Max", "/t", "REG_DWORD", "/d", "4294967295"}, "Max", rdInteger, "-1"},
      {{"/v", "Lead", "/t", "REG_DWORD", "/d", "010"}, "Lead", rdInteger, "10"},
      {{"/v", "Nine", "/t", "REG_DWORD", "/d", "09"}, "Nine", rdInteger, "9"},
      {{"/v", "Bin", "/t", "REG_BINARY", "/d", "00fF10"},
       "Bin",
       rdBinary,
       std::string("\0\xff\x10", 3)},
      {{"/v", "Exp", "/t", "REG_EXPAND_SZ", "/d", "%PATH%"}, "Exp", rdExpandString, "%PATH%"},
      {{"/v", "Empty"}, "Empty", rdString, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"add", kSerial};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = Reg(args);
    ASSERT_EQ(r.rc, 0) << r.err;
    // Opened after the tool has exited, so the value comes from what the other process stored.
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\HARDWARE\\DEVICEMAP\\SERIALCOMM"));
    EXPECT_EQ(reg.GetDataType(c.name), c.type);
    // The reader has to match the type, because a read of the wrong type raises.
    if (c.type == rdInteger) {
      EXPECT_EQ(std::to_string(reg.ReadInteger(c.name)), c.expect);
    } else if (c.type == rdBinary) {
      EXPECT_EQ(reg.ReadBinaryData(c.name), c.expect);
    } else {
      EXPECT_EQ(reg.ReadString(c.name), c.expect);
    }
  }
  // add of only a key makes it; HKCU is another hive.
  EXPECT_EQ(Reg({"add", "HKCU\\Software\\Korvath\\Ostvel"}).rc, 0);
  EXPECT_TRUE(TRegistry(HKEY_CURRENT_USER).KeyExists("Software\\Korvath\\Ostvel"));
  EXPECT_FALSE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists("Software\\Korvath\\Ostvel"));
}

// Bad input changes nothing and fails with a message; without /f nothing is
// overwritten or deleted when nobody answers.
// A port name of the serial map stays on one device: given to a second one
// it is refused unless /f moves it; other keys take any data.
TEST(VelkorRegTest, APortNameMovesOnlyWhenToldTo) {
  Result first = Reg({"add", kSerial, "/v", "/dev/pts/71", "/d", "COM3"});
  ASSERT_EQ(first.rc, 0) << first.err;
  EXPECT_EQ(first.err, "");
  // The rows run in order on one registry, each starting from the holder the last one left:
  // refused at 71, moved to 72, moved back to 71. The last two put COM3 under the same path in
  // HKCU and under another HKLM key, and 71 keeps it, as neither is the machine's serial map.
  // "com3" clashes with the stored "COM3", so the check ignores case.
  const struct {
    std::vector<std::string> args;
    int rc;
    const char* err;     // part of the error text, "" for none
    const char* holder;  // the device under COM3 afterwards
  } cases[] = {
      {{"add", kSerial, "/v", "/dev/pts/72", "/d", "com3"},
       1,
       "com3 is already mapped to /dev/pts/71; nothing changed",
       "/dev/pts/71"},
      {{"add", kSerial, "/v", "/dev/pts/72", "/d", "com3", "/f"}, 0, "", "/dev/pts/72"},
      {{"add", kSerial, "/v", "/dev/pts/71", "/d", "COM3", "/f"}, 0, "", "/dev/pts/71"},
      {{"add", kSerial, "/v", "/dev/pts/73", "/d", "COM4"}, 0, "", "/dev/pts/71"},
      {{"add", "HKCU\\HARDWARE\\DEVICEMAP\\SERIALCOMM", "/v", "/dev/pts/74", "/d", "COM3"},
       0,
       "",
       "/dev/pts/71"},
      {{"add", "HKLM\\Software\\Other", "/v", "/dev/pts/75", "/d", "COM3"}, 0, "", "/dev/pts/71"},
  };
  for (const auto& c : cases) {
    // args[3] is the device. A row has six arguments without /f and seven with it.
    SCOPED_TRACE(c.args[3] + (c.args.size() > 6 ? " /f" : ""));
    Result r = Reg(c.args);
    EXPECT_EQ(r.rc, c.rc) << r.err;
    // An empty text means that the tool must print no error at all, not that anything will do.
    if (*c.err)
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err, "");
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\HARDWARE\\DEVICEMAP\\SERIALCOMM"));
    // All devices under the name are gathered, so a move that left the old entry in place would
    // show up as two holders. The comparison ignores case because the second row stores "com3".
    std::vector<std::string> holders;
    std::vector<std::string> names;
    reg.GetValueNames(names);
    for (const auto& n : names)
      if (strcasecmp(reg.ReadString(n).c_str(), "COM3") == 0) holders.push_back(n);
    EXPECT_EQ(holders, std::vector<std::string>{c.holder});
  }
  // The table left COM3 with 71, so the message must name that device as the old holder.
  Result moved = Reg({"add", kSerial, "/v", "/dev/pts/76", "/d", "COM3", "/f"});
  EXPECT_EQ(moved.out,
            "COM3 moved from /dev/pts/71 to /dev/pts/76.\nThe operation completed successfully.\n");
}

TEST(VelkorRegTest, BadInputAndUnconfirmedChangesLeaveTheRegistryAlone) {
  ASSERT_EQ(Reg({"add", kSerial, "/v", "/dev/ttyACM0", "/d", "COM3"}).rc, 0);
  // The rows with a bad type or bad data carry /f, so what refuses them is the input and not the
  // lack of an answer. 4294967296 is 2^32, one more than a REG_DWORD holds; "0x" has no digits,
  // and " 1" shows that a leading space is not skipped.
  const std::vector<std::vector<std::string>> bad = {
      {"add", "HKXX\\Software", "/v", "a"},
      {"add", kSerial, "/v", "/dev/ttyACM0", "/t", "REG_DWORD", "/d", "abc", "/f"},
      {"add", kSerial, "/v", "/dev/ttyACM0", "/t", "REG_DWORD", "/d", "4294967296", "/f"},
      {"add", kSerial, "/v", "/dev/ttyACM0", "/t", "REG_DWORD", "/d", "-1", "/f"},
      {"add", kSerial, "/v", "/dev/ttyACM0", "/t", "REG_DWORD", "/d", " 1", "/f"},
      {"add", kSerial, "/v", "/dev/ttyACM0", "/t", "REG_DWORD", "/d", "0x", "/f"},
      {"add", kSerial, "/v", "/dev/ttyACM0", "/t", "REG_BINARY", "/d", "0g", "/f"},
      {"add", kSerial, "/v", "/dev/ttyACM0", "/t", "REG_QWORD", "/d", "1", "/f"},
      {"add", kSerial, "/v", "/dev/ttyACM0", "/d"},
      {"add", kSerial, "/v", "/dev/ttyACM0", "/x", "/f"},
      {"add", kSerial, "/v", "/dev/ttyACM0", "/d", "COM4"},  // Exists, not confirmed.
      {"delete", kSerial, "/v", "/dev/ttyACM0"},             // Not confirmed.
      {"delete", kSerial},                                   // Not confirmed.
      {"delete", "HKLM", "/f"},
      {"frobnicate", kSerial},
      {"query"},
  };
  for (const auto& args : bad) {
    // The rows have no names, so the joined command line tells which one failed.
    std::string line;
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    Result r = Reg(args);
    EXPECT_NE(r.rc, 0);
  }
  // Looked at once after all the rows: a change by any of them to this value, the key or its type
  // would show here, as ReadString raises on an integer or binary value.
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\HARDWARE\\DEVICEMAP\\SERIALCOMM"));
  EXPECT_EQ(reg.ReadString("/dev/ttyACM0"), "COM3");
  EXPECT_FALSE(reg.KeyExists("\\HKXX"));
}

// A hive whose folder cannot be made (the service's state folder not made
// yet, say) is refused with the folder that is missing, or the file that
// stands in its path.
TEST(VelkorRegTest, AnAddWhoseHiveFolderCannotBeMadeNamesWhatIsMissing) {
  const std::string dir = velkor::testing::MakeTempDir("hive");
  // A plain file where a folder is needed, so nothing can be made below it.
  std::ofstream(dir + "/file") << "x";
  // root is given to the tool as VELKOR_ROOT and why is the reason expected in brackets. In the
  // first row both velkor-no-such-folder and state are missing, and the message must name the
  // upper one, where the trouble starts; /proc takes no new folders, even from root.
  const struct {
    std::string root, why;
  } cases[] = {{"/proc/velkor-no-such-folder/state", "(/proc/velkor-no-such-folder is missing)"},
               {dir + "/file/state", "(" + dir + "/file is no folder)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    // The root goes into the child's environment alone, so this process keeps its own and has
    // nothing to restore.
    Result r = Reg({"add", "HKCU\\SOFTWARE\\Test", "/v", "a", "/d", "1", "/f"}, c.root);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("ERROR: Access is denied. "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot make the folder " + c.root + "/config " + c.why),
              std::string::npos)
        << r.err;
  }
}

TEST(VelkorRegTest, DeleteAndExport) {
  {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\HARDWARE\\DEVICEMAP\\SERIALCOMM", true));
    reg.WriteString("/dev/ttyACM0", "COM3");
    // The stored text is C:\"x", with one backslash and two quotes. The export below must put a
    // backslash before each of the three.
    reg.WriteString("/dev/ttyACM1", "C:\\\"x\"");
    reg.WriteInteger("Dw", 16);
    // No leading backslash, so Sub is made below SERIALCOMM, the key now open.
    ASSERT_TRUE(reg.OpenKey("Sub", true));
    reg.WriteBinaryData("B", std::string("\x01\xfe", 2));
  }
  const std::string file = velkor::testing::MakeTempDir("export") + "/serial.reg";
  Result e = Reg({"export", "HKLM\\HARDWARE\\DEVICEMAP", file});
  ASSERT_EQ(e.rc, 0) << e.err;
  // DEVICEMAP has no values and still gets its heading. The integer 16 is written as eight hex
  // digits, 00000010, and the bytes as lower-case pairs with commas between them.
  EXPECT_EQ(Slurp(file),
            "Velkor Registry Export Version 1.00\n\n"
            "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP]\n\n"
            "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"
            "\"/dev/ttyACM0\"=\"COM3\"\n"
            "\"/dev/ttyACM1\"=\"C:\\\\\\\"x\\\"\"\n"
            "\"Dw\"=dword:00000010\n\n"
            "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM\\Sub]\n"
            "\"B\"=hex:01,fe\n\n");

  ASSERT_EQ(Reg({"delete", kSerial, "/v", "/dev/ttyACM1", "/f"}).rc, 0);
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\HARDWARE\\DEVICEMAP\\SERIALCOMM"));
  EXPECT_FALSE(reg.ValueExists("/dev/ttyACM1"));
  EXPECT_TRUE(reg.ValueExists("/dev/ttyACM0"));
  ASSERT_EQ(Reg({"delete", "HKLM\\HARDWARE\\DEVICEMAP", "/f"}).rc, 0);
  // reg still has the deleted SERIALCOMM open, so the lookup uses an absolute path, which counts
  // from the root.
  EXPECT_FALSE(reg.KeyExists("\\HARDWARE\\DEVICEMAP"));
  EXPECT_TRUE(reg.KeyExists("\\HARDWARE"));
  // /f answers the question but does not turn a missing key into success.
  EXPECT_EQ(Reg({"delete", "HKLM\\HARDWARE\\DEVICEMAP", "/f"}).rc, 1);
}

}  // namespace
