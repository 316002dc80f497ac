// The OFD template files: the format written and read back, the documents
// that change nothing or raise, and the files the list refuses because
// another user could have planted them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/LogFile.h"
#include "platform/testing/TestSupport.h"
#include "wizard/untOFDTemplate.h"

namespace ofdtemplatetest {
namespace {

// Each field holds a different, non-empty value, so a field that is dropped or swapped shows up in
// any comparison. OFDName carries quotes, an ampersand and Cyrillic letters to exercise escaping
// and encoding.
TOFDTemplate Sample() {
  TOFDTemplate t;
  t.OFDServer = "ofd.example.ru";
  t.OFDPort = "7777";
  t.OFDName = "ООО \"Оператор\" & Ко";
  t.OFDUrl = "www.ofd.example.ru";
  t.INNOFD = "7709876545";
  t.TaxOfficeURL = "www.nalog.gov.ru";
  t.ServerKM = "km.example.ru";
  t.PortKM = "8888";
  t.SenderEmail = "box@example.ru";
  return t;
}

// Flattens a template in the order of the XML elements, so two templates compare in one
// expectation. OFDName sits at index 2, which the table test below relies on.
std::vector<std::string> Values(const TOFDTemplate& t) {
  return {t.OFDServer,    t.OFDPort,  t.OFDName, t.OFDUrl,     t.INNOFD,
          t.TaxOfficeURL, t.ServerKM, t.PortKM,  t.SenderEmail};
}

// The explicit chmod makes the mode exact whatever the umask. The stream is a temporary, closed at
// the end of its statement, so the text is written out before the mode changes. A failed ASSERT
// leaves only this helper, not the calling test.
void Put(const std::string& FileName, const std::string& Text, mode_t Mode = 0644) {
  std::ofstream(FileName, std::ios::binary) << Text;
  ASSERT_EQ(chmod(FileName.c_str(), Mode), 0);
}

std::string Slurp(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare name comes back whole.
std::string Base(const std::string& Path) {
  return Path.substr(Path.rfind('/') + 1);
}

std::vector<std::string> Bases(const std::vector<std::string>& Paths) {
  std::vector<std::string> out;
  for (const std::string& p : Paths) out.push_back(Base(p));
  return out;
}

}  // namespace

TEST(OFDTemplate, WritesTheNineValuesAsIndentedUtf8AndReadsThemBack) {
  const std::string file = velkor::testing::MakeTempDir("tpl") + "/t.xml";
  WriteTemplate(file, Sample());
  // Compared byte for byte: element order, two-space indents and LF line ends are all part of the
  // format. In the text only the ampersand is escaped; the quotes stay as they are.
  EXPECT_EQ(Slurp(file),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<OFDParams>\n"
            "  <OFDServer>ofd.example.ru</OFDServer>\n"
            "  <OFDPort>7777</OFDPort>\n"
            "  <OFDName>ООО \"Оператор\" &amp; Ко</OFDName>\n"
            "  <OFDUrl>www.ofd.example.ru</OFDUrl>\n"
            "  <INNOFD>7709876545</INNOFD>\n"
            "  <TaxOfficeURL>www.nalog.gov.ru</TaxOfficeURL>\n"
            "  <ServerKM>km.example.ru</ServerKM>\n"
            "  <PortKM>8888</PortKM>\n"
            "  <SenderEmail>box@example.ru</SenderEmail>\n"
            "</OFDParams>\n");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  TOFDTemplate back;
  ASSERT_TRUE(ReadTemplate(file, back));
  EXPECT_EQ(Values(back), Values(Sample()));
  // Saving over a file others could write leaves one the list offers.
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  WriteTemplate(file, Sample());
  // The empty string means no objection, so the second save must have replaced the 0666 mode as
  // well as the contents.
  EXPECT_EQ(TemplateDistrust(file), "");
}

TEST(OFDTemplate, DocumentsThatChangeNothingOrEmptyTheRest) {
  struct TCase {
    const char* Name;
    std::string Xml;
    // The expected result of ParseTemplate: true only when OFDParams is the root element itself,
    // not when it is nested inside another one.
    bool Found;
    std::string OFDName;  // the rest empty when found
  };
  const TCase cases[] = {
      {"other root", "<Settings><OFDName>x</OFDName></Settings>", false, ""},
      {"not at the top", "<Root><OFDParams><OFDName>x</OFDName></OFDParams></Root>", false, ""},
      {"only the name", "<OFDParams><OFDName>Имя</OFDName></OFDParams>", true, "Имя"},
      {"byte order mark", "\xEF\xBB\xBF<OFDParams><OFDName>Имя</OFDName></OFDParams>", true, "Имя"},
      {"unknown and empty elements",
       "<?xml version=\"1.0\"?><!-- c --><OFDParams><Extra>1</Extra><OFDName/></OFDParams>", true,
       ""},
      // The DTD is not read: its entity stays unexpanded text.
      {"entity of a DTD",
       "<!DOCTYPE OFDParams [<!ENTITY b \"bbbbbbbb\">]><OFDParams><OFDName>&b;</OFDName>"
       "</OFDParams>",
       true, "&b;"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starting from a full template makes both outcomes visible: a document that is not found must
    // leave all values alone, and one that is found must clear the values it does not name.
    TOFDTemplate t = Sample();
    EXPECT_EQ(ParseTemplate(c.Xml, t), c.Found);
    if (!c.Found) {
      EXPECT_EQ(Values(t), Values(Sample()));
      continue;
    }
    // Nine empty strings in the order of Values(), with only OFDName filled in. For the case "only
    // the name" that is two empty strings, "Имя", then six empty ones.
    std::vector<std::string> expected(9);
    expected[2] = c.OFDName;
    EXPECT_EQ(Values(t), expected);
  }
}

TEST(OFDTemplate, NoXmlRaisesAndChangesNothing) {
  const std::string dir = velkor::testing::MakeTempDir("tpl");
  // The OFDName element is complete but the root is never closed, so a reader that filled fields
  // as it went would already have changed the template before the error.
  Put(dir + "/bad.xml", "<OFDParams><OFDName>x</OFDName>");
  TOFDTemplate t = Sample();
  try {
    ReadTemplate(dir + "/bad.xml", t);
    FAIL() << "no error";
  } catch (const EXMLError& e) {
    EXPECT_NE(std::string(e.what()).find(dir + "/bad.xml: "), std::string::npos) << e.what();
  }
  EXPECT_EQ(Values(t), Values(Sample()));
  // Empty text is an error, unlike a well-formed document with another root, which merely returns
  // false.
  EXPECT_THROW(ParseTemplate("", t), EXMLError);
  // A FIFO is refused at once instead of waiting for a writer.
  ASSERT_EQ(mkfifo((dir + "/fifo.xml").c_str(), 0600), 0);
  // A path that cannot be opened as a file raises EFOpenError, while bad content raises EXMLError,
  // so a caller can tell the two apart.
  EXPECT_THROW(ReadTemplate(dir + "/fifo.xml", t), EFOpenError);
  EXPECT_THROW(ReadTemplate(dir + "/missing.xml", t), EFOpenError);
}

TEST(OFDTemplate, FolderIsTheCommonOne) {
  const std::string folder = TemplateFolder();
  EXPECT_EQ(folder, velkor::testing::Root() + "/data/common/Korvath/Velwizard/Templates");
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(ListTemplates(folder).empty());
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(ListTemplates(folder + "/missing").empty());
}

TEST(OFDTemplate, ListsTrustedXmlFilesByNameAndLogsTheRefused) {
  const std::string log = velkor::testing::MakeTempDir("log") + "/wizard.log";
  Logger()->SetFileName(log);
  Logger()->SetEnabled(true);

  const std::string dir = velkor::testing::MakeTempDir("tpl");
  // The folder's own mode counts too, so it has to be writable by the owner alone before any of
  // its files can be listed.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const std::string xml = TemplateToXml(Sample());
  Put(dir + "/b.xml", xml);
  Put(dir + "/A.XML", xml);
  Put(dir + "/c.xml", xml, 0600);
  Put(dir + "/notes.txt", xml);
  // 0664 sets the group's write bit and 0646 that of all others; either one alone is enough for a
  // refusal.
  Put(dir + "/group.xml", xml, 0664);
  Put(dir + "/world.xml", xml, 0646);
  ASSERT_EQ(mkdir((dir + "/folder.xml").c_str(), 0755), 0);
  // A link is judged by what it names: a file in a folder anyone may write.
  const std::string open = velkor::testing::MakeTempDir("open");
  ASSERT_EQ(chmod(open.c_str(), 01777), 0);
  // The file itself is 0644, so the only ground for refusing the link to it is the mode of its
  // folder.
  Put(open + "/planted.xml", xml);
  ASSERT_EQ(symlink((open + "/planted.xml").c_str(), (dir + "/link.xml").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/b.xml").c_str(), (dir + "/same.xml").c_str()), 0);
  // Giving a file to another owner needs root, so this case and its log check below run only then.
  if (geteuid() == 0) {
    Put(dir + "/foreign.xml", xml);
    ASSERT_EQ(chown((dir + "/foreign.xml").c_str(), 65534, 65534), 0);
  }

  EXPECT_EQ(Bases(ListTemplates(dir)),
            (std::vector<std::string>{"A.XML", "b.xml", "c.xml", "same.xml"}));
  // The log is read back from disk, so pending lines have to be written out first.
  Logger()->Flush();
  const std::string text = Slurp(log);
  for (const char* line :
       {"/group.xml: writable by other users", "/world.xml: writable by other users",
        "/folder.xml: not a regular file", "/link.xml: its folder is writable by other users"})
    EXPECT_NE(text.find(std::string("OFD template not listed: ") + dir + line), std::string::npos)
        << line << "\n"
        << text;
  if (geteuid() == 0) {
    EXPECT_NE(text.find(dir + "/foreign.xml: owned by another user"), std::string::npos) << text;
  }

  // A folder others may write offers nothing.
  ASSERT_EQ(chmod(dir.c_str(), 0775), 0);
  // Nothing but the folder's mode changed: the group's write bit in 0775 now rules out b.xml,
  // which was listed a moment ago.
  EXPECT_TRUE(ListTemplates(dir).empty());
  Logger()->Flush();
  EXPECT_NE(Slurp(log).find(dir + "/b.xml: its folder is writable by other users"),
            std::string::npos);
  // The logger outlives this test, so it is switched off to keep later tests from writing into
  // this log.
  Logger()->SetEnabled(false);
}

}  // namespace ofdtemplatetest
