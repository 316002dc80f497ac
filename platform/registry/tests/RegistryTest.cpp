/*
 * Runs TRegistry within one process, from typed values, name lookup and paths to file modes, tree
 * deletion and hives that cannot be used. A test makes its keys through a TRegistry and reads them
 * back through the same object or a new one, which works because the data lives in a hive file per
 * root. Expected failures go through ErrorOf, so that the wording can be checked as well as the
 * raise. ReadOnlyOpenNeverCreates expects no machine hive file at its start and
 * HivesAreSeparateFilesWithTheirModes creates one, so a root left over from the latter would break
 * the former.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry/tests/RegistryTestSupport.h"
#include "platform/testing/TestSupport.h"

using registrytest::FileExists;

namespace {

using Names = std::vector<std::string>;

// Gives the message of the ERegistryException that fn raises, or "" when it returns normally, so
// an empty result means no error. An exception of another type passes through and fails the
// calling test.
std::string ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ERegistryException& e) {
    return e.what();
  }
  return "";
}

// Each write lands, each read gives it back with its type, and a read of the
// wrong type raises instead of making something up.
TEST(RegistryTest, TypedValuesAndWrongTypeReads) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Korvath\\Test", true));
  reg.WriteString("Text", "Привет, мир");
  reg.WriteExpandString("Expand", "$HOME/x");
  reg.WriteInteger("Int", -2);
  reg.WriteBool("Flag", true);
  // The length is given because the first byte is 0, which would end the text at once if it were
  // taken as a C string.
  reg.WriteBinaryData("Bytes", std::string("\x00\x01\xFF", 3));
  // A null pointer with size 0 stores a real value of no bytes. The table below expects type
  // rdBinary and size 0 for it, while a missing value has size -1.
  reg.WriteBinaryData("Empty", nullptr, 0);

  EXPECT_EQ(reg.ReadString("Text"), "Привет, мир");
  EXPECT_EQ(reg.ReadString("Expand"), "$HOME/x");
  EXPECT_EQ(reg.ReadInteger("Int"), -2);
  EXPECT_TRUE(reg.ReadBool("Flag"));
  EXPECT_EQ(reg.ReadBinaryData("Bytes"), std::string("\x00\x01\xFF", 3));
  char buf[8];
  EXPECT_EQ(reg.ReadBinaryData("Bytes", buf, sizeof buf), 3);
  EXPECT_EQ(reg.ReadBinaryData("Empty"), "");
  // A buffer of 2 for the 3 stored bytes raises instead of handing back a cut value.
  EXPECT_FALSE(ErrorOf([&] { reg.ReadBinaryData("Bytes", buf, 2); }).empty());

  // Sizes count UTF-8 bytes without a terminator: "Привет, мир" is nine Cyrillic letters of two
  // bytes plus a comma and a space, 20 in all. A bool is stored as an integer, hence rdInteger and
  // 4 bytes for "Flag".
  const struct {
    const char* name;
    TRegDataType type;
    int size;
  } infos[] = {{"Text", rdString, 20}, {"Expand", rdExpandString, 7}, {"Int", rdInteger, 4},
               {"Flag", rdInteger, 4}, {"Bytes", rdBinary, 3},        {"Empty", rdBinary, 0}};
  for (const auto& c : infos) {
    TRegDataInfo info;
    EXPECT_TRUE(reg.GetDataInfo(c.name, info)) << c.name;
    EXPECT_EQ(info.RegData, c.type) << c.name;
    EXPECT_EQ(info.DataSize, c.size) << c.name;
    EXPECT_EQ(reg.GetDataType(c.name), c.type) << c.name;
  }
  EXPECT_EQ(reg.GetDataType("Missing"), rdUnknown);
  EXPECT_EQ(reg.GetDataSize("Missing"), -1);

  // The last row is a missing value, not a wrong type: an integer has no empty form to fall back
  // on, so reading a missing one raises, unlike the string and binary reads further down.
  const struct {
    const char* what;
    std::function<void()> read;
  } wrong[] = {
      {"string as integer", [&] { reg.ReadInteger("Text"); }},
      {"string as bool", [&] { reg.ReadBool("Text"); }},
      {"string as binary", [&] { reg.ReadBinaryData("Text"); }},
      {"integer as string", [&] { reg.ReadString("Int"); }},
      {"integer as binary", [&] { reg.ReadBinaryData("Int"); }},
      {"binary as string", [&] { reg.ReadString("Bytes"); }},
      {"binary as integer", [&] { reg.ReadInteger("Bytes"); }},
      {"missing integer", [&] { reg.ReadInteger("Missing"); }},
  };
  for (const auto& c : wrong) {
    std::string error = ErrorOf(c.read);
    EXPECT_FALSE(error.empty()) << c.what;
    // The message must quote something, so that the user can tell which value was meant.
    EXPECT_NE(error.find('\''), std::string::npos) << c.what << ": " << error;
  }
  EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("Text"); }), "Invalid data type for 'Text'");
  // A missing string or binary value reads as empty.
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_EQ(reg.ReadBinaryData("Missing", buf, sizeof buf), 0);

  // A value of another type replaces the old one.
  reg.WriteInteger("Text", 7);
  EXPECT_EQ(reg.GetDataType("Text"), rdInteger);
  EXPECT_TRUE(reg.DeleteValue("Text"));
  // A second delete finds nothing and reports that with false, without raising.
  EXPECT_FALSE(reg.DeleteValue("Text"));
  EXPECT_FALSE(reg.ValueExists("Text"));
}

// Names are found in any letter case (Cyrillic too), keep the case they were
// made with, and are listed in case-insensitive ordinal order.
TEST(RegistryTest, NamesIgnoreCaseKeepCaseAndSort) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Order", true));
  // The names are made out of order and in mixed case, so the sorted list below cannot come from
  // the order of creation.
  for (const char* key : {"beta", "Alpha", "gamma", "Ёлка", "Яблоко", "абв", "ALPHA2", "_x"})
    ASSERT_TRUE(reg.CreateKey(key));
  for (const char* value : {"zeta", "Eta", "theta", "Ключ", "_v"}) reg.WriteInteger(value, 1);

  Names keys, values;
  reg.GetKeyNames(keys);
  reg.GetValueNames(values);
  // Ordinal on the upper-case form: '_' comes after the letters of either case.
  EXPECT_EQ(keys, (Names{"Alpha", "ALPHA2", "beta", "gamma", "_x", "Ёлка", "абв", "Яблоко"}));
  // In upper case '_' is 0x5F, just past 'Z' at 0x5A, and Cyrillic lies beyond both. Among the
  // keys above, Ё (U+0401) comes before А (U+0410), which puts "Ёлка" ahead of "абв".
  EXPECT_EQ(values, (Names{"Eta", "theta", "zeta", "_v", "Ключ"}));

  EXPECT_TRUE(reg.KeyExists("АБВ"));
  EXPECT_TRUE(reg.KeyExists("ёлка"));
  EXPECT_TRUE(reg.ValueExists("КЛЮЧ"));
  EXPECT_TRUE(reg.ValueExists("ETA"));
  // Writing through another case keeps the first spelling.
  reg.WriteString("ETA", "x");
  reg.GetValueNames(values);
  EXPECT_EQ(values[0], "Eta");
  EXPECT_EQ(reg.ReadString("eta"), "x");
  EXPECT_TRUE(reg.CreateKey("BETA"));
  reg.GetKeyNames(keys);
  // The vector held eight names before the call, so eight again shows that GetKeyNames replaces
  // its contents and that CreateKey("BETA") accepted the existing "beta" without adding a ninth
  // key.
  EXPECT_EQ(keys.size(), 8u);
  EXPECT_TRUE(reg.HasSubKeys());
}

// A leading backslash counts from the root; without it a path counts from the
// open key, or from the root when none is open.
TEST(RegistryTest, AbsoluteAndRelativePaths) {
  TRegistry reg;
  ASSERT_TRUE(reg.CreateKey("Software\\Korvath\\Ostvel\\Param"));
  const struct {
    const char* open;  // Opened first ("" for none).
    const char* key;
    bool exists;
    const char* path;  // CurrentPath after OpenKeyReadOnly(key).
  } cases[] = {
      {"", "\\Software\\Korvath", true, "Software\\Korvath"},
      {"", "Software\\Korvath", true, "Software\\Korvath"},
      {"", "software\\KORVATH\\", true, "software\\KORVATH"},
      {"\\Software\\Korvath", "Ostvel\\Param", true, "Software\\Korvath\\Ostvel\\Param"},
      {"\\Software\\Korvath", "\\Software\\Korvath\\Ostvel", true, "Software\\Korvath\\Ostvel"},
      {"\\Software\\Korvath", "Software\\Korvath", false, ""},
      {"", "\\Software\\Missing", false, ""},
      {"", "\\", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.open) + " | " + c.key);
    // Without this the key opened by the row before would be the base for a relative path in this
    // one.
    reg.CloseKey();
    if (*c.open) {
      ASSERT_TRUE(reg.OpenKeyReadOnly(c.open));
    }
    // KeyExists has to run before the open, which moves the base of relative paths: once
    // "Ostvel\\Param" is open, the same path would be looked for below itself.
    EXPECT_EQ(reg.KeyExists(c.key), c.exists);
    EXPECT_EQ(reg.OpenKeyReadOnly(c.key), c.exists);
    if (c.exists) {
      // The path keeps the spelling it was asked for, not the stored one, and loses a trailing
      // backslash: "software\\KORVATH\\" gives "software\\KORVATH".
      EXPECT_EQ(reg.CurrentPath(), c.path);
    }
  }
}

// Reading never creates: neither the key nor the hive file.
TEST(RegistryTest, ReadOnlyOpenNeverCreates) {
  const std::string file = TRegistry::HiveFileName(HKEY_LOCAL_MACHINE);
  TRegistry reg(HKEY_LOCAL_MACHINE);
  // With no hive file yet, two opens, a lookup and a delete must all answer false, neither raising
  // nor making the file.
  EXPECT_FALSE(reg.OpenKeyReadOnly("\\HARDWARE\\DEVICEMAP\\SERIALCOMM"));
  EXPECT_FALSE(reg.KeyExists("HARDWARE"));
  EXPECT_FALSE(reg.OpenKey("HARDWARE", false));
  EXPECT_FALSE(reg.DeleteKey("HARDWARE"));
  EXPECT_FALSE(FileExists(file));

  ASSERT_TRUE(reg.OpenKey("\\HARDWARE\\DEVICEMAP\\SERIALCOMM", true));
  reg.WriteString("/dev/ttyACM0", "COM3");
  EXPECT_FALSE(reg.OpenKeyReadOnly("\\HARDWARE\\Other"));
  EXPECT_FALSE(reg.KeyExists("\\HARDWARE\\Other"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\HARDWARE\\DEVICEMAP\\SERIALCOMM"));
  EXPECT_EQ(reg.ReadString("/dev/ttyACM0"), "COM3");
  // Writes through a read-only key raise and change nothing.
  EXPECT_FALSE(ErrorOf([&] { reg.WriteString("/dev/ttyACM0", "COM4"); }).empty());
  // DeleteValue reports a read-only key by returning false, where WriteString raises. The read
  // that follows proves that the value survived both.
  EXPECT_FALSE(reg.DeleteValue("/dev/ttyACM0"));
  EXPECT_EQ(reg.ReadString("/dev/ttyACM0"), "COM3");
  // No key open: writes raise, reads find nothing.
  reg.CloseKey();
  EXPECT_FALSE(ErrorOf([&] { reg.WriteInteger("x", 1); }).empty());
  EXPECT_FALSE(reg.ValueExists("/dev/ttyACM0"));
}

TEST(RegistryTest, HivesAreSeparateFilesWithTheirModes) {
  const struct {
    HKEY root;
    mode_t mode;
  } hives[] = {{HKEY_CURRENT_USER, 0600}, {HKEY_LOCAL_MACHINE, 0644}, {HKEY_CLASSES_ROOT, 0644}};
  // All roots are written before the first is read back. If two of them shared a file, the later
  // write to the same path would replace the earlier one and the loop below would read the wrong
  // root.
  for (const auto& h : hives) {
    TRegistry reg(h.root);
    ASSERT_TRUE(reg.OpenKey("Software\\Hive", true));
    reg.WriteInteger("Root", static_cast<int32_t>(h.root));
  }
  for (const auto& h : hives) {
    TRegistry reg(h.root);
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Hive"));
    EXPECT_EQ(static_cast<HKEY>(reg.ReadInteger("Root")), h.root);
    struct stat st {};
    ASSERT_EQ(stat(TRegistry::HiveFileName(h.root).c_str(), &st), 0);
    // The mask drops the file type bits. The current user's hive is for its owner alone, while the
    // other two can be read by everyone.
    EXPECT_EQ(st.st_mode & 0777, h.mode) << TRegistry::HiveFileName(h.root);
  }
  // Switching the root closes the open key.
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Hive", false));
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.HasCurrentKey());
  // The constructor itself raises for a root that has no hive.
  EXPECT_FALSE(ErrorOf([] { TRegistry bad(0x80000003u); }).empty());
}

TEST(RegistryTest, DeleteKeyRemovesTheWholeTree) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tree\\A\\B\\C", true));
  reg.WriteString("deep", "1");
  // A stays the open key from here through the DeleteKey calls, because the calls in between use
  // absolute paths and open nothing. The write to a deleted key further down depends on it.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tree\\A", false));
  reg.WriteString("top", "1");
  ASSERT_TRUE(reg.CreateKey("\\Software\\Tree\\A\\D"));
  ASSERT_TRUE(reg.CreateKey("\\Software\\Tree\\Keep"));

  EXPECT_TRUE(reg.DeleteKey("\\software\\tree\\a"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Tree\\A"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Tree\\A\\B\\C"));
  EXPECT_TRUE(reg.KeyExists("\\Software\\Tree\\Keep"));
  EXPECT_FALSE(reg.DeleteKey("\\Software\\Tree\\A"));
  // The root itself cannot be deleted.
  EXPECT_FALSE(reg.DeleteKey("\\"));

  // The deleted key was open here: writing to it fails clearly.
  std::string error = ErrorOf([&] { reg.WriteString("top", "2"); });
  EXPECT_NE(error.find("deleted"), std::string::npos) << error;

  // A new key of the same name starts empty.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tree\\A\\B\\C", true));
  EXPECT_FALSE(reg.ValueExists("deep"));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tree\\A", false));
  EXPECT_FALSE(reg.ValueExists("top"));
  Names keys;
  reg.GetKeyNames(keys);
  // Only B, just made on the way to C, is there: D went with the old tree.
  EXPECT_EQ(keys, Names{"B"});
}

TEST(RegistryTest, AHiveFileThatIsNoDatabaseIsNamed) {
  const std::string file = TRegistry::HiveFileName(HKEY_CURRENT_USER);
  {
    // The scope ends this registry before its file is overwritten, and creating a key makes sure
    // that the file and its folder exist.
    TRegistry reg;
    ASSERT_TRUE(reg.CreateKey("Software"));
  }
  // The stream is a temporary, so the text is flushed and the file closed before the uses below
  // open it.
  std::ofstream(file, std::ios::trunc) << std::string(4096, 'x');
  const std::function<void(TRegistry&)> uses[] = {
      [](TRegistry& r) { r.OpenKeyReadOnly("Software"); },
      [](TRegistry& r) { r.KeyExists("Software"); },
      [](TRegistry& r) { r.OpenKey("Software\\New", true); },
  };
  // Each use gets a new TRegistry, so its error comes from its own attempt to open the file and
  // not from state left by the one before.
  for (const auto& use : uses) {
    TRegistry reg;
    std::string error = ErrorOf([&] { use(reg); });
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_NE(error.find("not a registry database"), std::string::npos) << error;
  }
}

// A machine hive folder that cannot be made: reads find nothing, writes fail
// naming the file.
TEST(RegistryTest, UnwritableHiveFolder) {
  const std::string root = velkor::testing::MakeTempDir("badroot");
  // A plain file takes the name the hive folder needs. Unlike a permission bit, this stops even a
  // test run as root.
  std::ofstream(root + "/machine") << "x";
  const std::string saved = velkor::testing::Root();
  // The variable holds for the whole process, so the old root is put back at the end. The checks
  // in between are EXPECT ones, so a failed check still reaches that line.
  setenv("VELKOR_ROOT", root.c_str(), 1);
  {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.OpenKeyReadOnly("Software"));
    // OpenKey reports the failure with false even when asked to create, while CreateKey raises,
    // and only the raise can name the file.
    EXPECT_FALSE(reg.OpenKey("Software", true));
    std::string error = ErrorOf([&] { reg.CreateKey("Software"); });
    EXPECT_NE(error.find(root + "/machine/machine.db"), std::string::npos) << error;
  }
  setenv("VELKOR_ROOT", saved.c_str(), 1);
}

}  // namespace
