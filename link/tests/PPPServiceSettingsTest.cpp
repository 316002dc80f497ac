// The PPP service's settings file, the free ports and addresses of a new
// device, its JSON configuration and the file's place.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <stdexcept>
#include <string>

#include "link/PPPServiceSettings.h"
#include "link/ServiceManager.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "platform/testing/TestSupport.h"

namespace {

// The exact bytes expected on disk, with CRLF line ends and an empty line between the sections.
constexpr const char* kExample =
    "[settings]\r\nLog=0\r\nLogFile=vellinkservice.log\r\nAddFirewallRule=1\r\n\r\n"
    "[COM3]\r\nTCPPort=7777\r\nTCPPortKKT=7778\r\nSocksPort=1080\r\nIP=192.168.1.1\r\n"
    "IPKKT=192.168.1.2\r\nDNS=8.8.8.8\r\n";

const std::string kBOM = "\xEF\xBB\xBF";

std::string TempFile(const std::string& Name) {
  return velkor::testing::MakeTempDir("ini") + "/" + Name;
}

// Binary mode keeps the line ends exactly as given, and the temporary stream is closed before the
// function returns.
void Write(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

// Builds the same settings that kExample spells out, so the two must be changed together. AddSafe
// takes the COM number, the three ports, IP, IPKKT and DNS in that order.
TPPPServiceSettings Example() {
  TPPPServiceSettings s;
  s.SetLog(false);
  s.SetLogFile("vellinkservice.log");
  s.SetAddFirewallRule(true);
  s.AddSafe(3, 7777, 7778, 1080, "192.168.1.1", "192.168.1.2", "8.8.8.8");
  return s;
}

// Com is text so that a case can pass a name that is no valid port, such as "COMX". The lines end
// in LF alone, unlike the CRLF of the written file, so reading has to accept both.
std::string Device(const std::string& Com, int Port, const std::string& IP,
                   const std::string& IPKKT) {
  return "[" + Com + "]\nTCPPort=" + std::to_string(Port) +
         "\nTCPPortKKT=7778\nSocksPort=1080\nIP=" + IP + "\nIPKKT=" + IPKKT + "\nDNS=8.8.8.8\n";
}

TEST(PPPServiceSettings, WritesTheExampleAndReadsItBack) {
  for (const bool bom : {false, true}) {
    const std::string path = TempFile("Vellink.ini");
    // An existing file's byte order mark is written again.
    if (bom) Write(path, kBOM + "[old]\r\nx=1\r\n");
    Example().SaveToFile(path);
    EXPECT_EQ(linktest::ReadFile(path), (bom ? kBOM : "") + kExample) << bom;

    TPPPServiceSettings read;
    read.ReadFromFile(path);
    EXPECT_FALSE(read.GetLog());
    EXPECT_EQ(read.GetLogFile(), "vellinkservice.log");
    EXPECT_TRUE(read.GetAddFirewallRule());
    ASSERT_EQ(read.Devices().size(), 1u);
    const TPPPDevice& d = read.Devices()[0];
    EXPECT_EQ(d.ComNumber, 3);
    EXPECT_EQ(d.TCPPort, 7777);
    EXPECT_EQ(d.TCPPortKKT, 7778);
    EXPECT_EQ(d.SocksPort, 1080);
    EXPECT_EQ(d.IP, "192.168.1.1");
    EXPECT_EQ(d.IPKKT, "192.168.1.2");
    EXPECT_EQ(d.DNS, "8.8.8.8");
  }
}

TEST(PPPServiceSettings, SkipsIncompleteAndClashingSections) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<int> coms;  // what is kept, in order
  };
  // A section is kept when it is complete, its TCPPort lies in 1..65535 and it does not clash with
  // a section kept before it, so the earlier one wins. -41759 is a counterpart to 89313: cut to 16
  // bits it would also be 23777. A section that is dropped reserves neither its port nor its
  // addresses.
  const Case cases[] = {
      {"same TCP port",
       Device("COM3", 7777, "10.0.0.1", "10.0.0.2") + Device("COM4", 7777, "10.0.0.3", "10.0.0.4"),
       {3}},
      {"same COM number",
       Device("COM3", 7777, "10.0.0.1", "10.0.0.2") + Device("com3", 7779, "10.0.0.3", "10.0.0.4"),
       {3}},
      {"IP used as IPKKT",
       Device("COM3", 7777, "10.0.0.1", "10.0.0.2") + Device("COM4", 7779, "10.0.0.2", "10.0.0.4"),
       {3}},
      {"IPKKT used as IP",
       Device("COM3", 7777, "10.0.0.1", "10.0.0.2") + Device("COM4", 7779, "10.0.0.3", "10.0.0.1"),
       {3}},
      {"IP equals IPKKT", Device("COM3", 7777, "10.0.0.1", "10.0.0.1"), {}},
      {"no DNS", "[COM5]\nTCPPort=1\nTCPPortKKT=2\nSocksPort=3\nIP=a\nIPKKT=b\n", {}},
      {"no number", Device("COMX", 7777, "10.0.0.1", "10.0.0.2"), {}},
      {"not a port", Device("settings", 7777, "10.0.0.1", "10.0.0.2"), {}},
      // Cut to 16 bits, 89313 would be port 23777.
      {"TCPPort above 65535", Device("COM3", 89313, "10.0.0.1", "10.0.0.2"), {}},
      {"TCPPort 65536", Device("COM3", 65536, "10.0.0.1", "10.0.0.2"), {}},
      {"TCPPort 0", Device("COM3", 0, "10.0.0.1", "10.0.0.2"), {}},
      {"TCPPort negative", Device("COM3", -41759, "10.0.0.1", "10.0.0.2"), {}},
      {"TCPPort at the ends of the range",
       Device("COM3", 1, "10.0.0.1", "10.0.0.2") + Device("COM4", 65535, "10.0.0.3", "10.0.0.4"),
       {3, 4}},
      {"a section out of range takes nothing from a later one",
       Device("COM3", 89313, "10.0.0.1", "10.0.0.2") +
           Device("COM4", 23777, "10.0.0.1", "10.0.0.2"),
       {4}},
      {"bad numbers read as defaults",
       "[COM7]\nTCPPort=x\nTCPPortKKT=\nSocksPort=y\nIP=a\nIPKKT=b\nDNS=c\n",
       {7}},
  };
  for (const Case& c : cases) {
    const std::string path = TempFile("Vellink.ini");
    Write(path, c.text);
    TPPPServiceSettings s;
    s.ReadFromFile(path);
    std::vector<int> coms;
    for (const TPPPDevice& d : s.Devices()) coms.push_back(d.ComNumber);
    EXPECT_EQ(coms, c.coms) << c.what;
    // Text that is no number is replaced by the default, whereas a readable number out of range
    // drops the section. The check for an empty list protects the indexing below, since a failed
    // EXPECT does not stop the test.
    if (std::string(c.what) == "bad numbers read as defaults" && !s.Devices().empty()) {
      EXPECT_EQ(s.Devices()[0].TCPPort, 7777);
      EXPECT_EQ(s.Devices()[0].TCPPortKKT, 7778);
      EXPECT_EQ(s.Devices()[0].SocksPort, 1080);
    }
  }
}

TEST(PPPServiceSettings, AMissingFileReadsAsDefaultsAnUnreadableOneRaises) {
  // Starts from filled settings, so that reading a missing file has to clear the device and not
  // just leave the object alone.
  TPPPServiceSettings s = Example();
  s.ReadFromFile(TempFile("missing.ini"));
  EXPECT_TRUE(s.Devices().empty());
  EXPECT_FALSE(s.GetLog());
  EXPECT_EQ(s.GetLogFile(), "vellinkservice.log");
  EXPECT_TRUE(s.GetAddFirewallRule());
  // A path that runs through a regular file.
  const std::string file = TempFile("plain");
  Write(file, "x");
  // A folder part that is really a file counts as a missing file. The directory below does exist
  // but cannot be read as a file, and that raises.
  EXPECT_NO_THROW(s.ReadFromFile(file + "/Vellink.ini"));
  const std::string folder = velkor::testing::MakeTempDir("asfile");
  EXPECT_THROW(s.ReadFromFile(folder), std::runtime_error);
}

TEST(PPPServiceSettings, AddAutoTakesTheFirstFreePortAndAddressPair) {
  TPPPServiceSettings s;
  s.AddAuto(5, 7777, 7778);
  // Asks for the same starting port. 7777 is taken, so the search moves up to 7778, and the
  // address pair .1/.2 is followed by .3/.4. That 7778 is also the first device's TCPPortKKT does
  // not matter.
  s.AddAuto(6, 7777, 7778);
  ASSERT_EQ(s.Devices().size(), 2u);
  const TPPPDevice& a = s.Devices()[0];
  const TPPPDevice& b = s.Devices()[1];
  EXPECT_EQ(a.ComNumber, 5);
  EXPECT_EQ(a.TCPPort, 7777);
  EXPECT_EQ(a.TCPPortKKT, 7778);
  EXPECT_EQ(a.SocksPort, 1080);
  EXPECT_EQ(a.IP, "192.168.1.1");
  EXPECT_EQ(a.IPKKT, "192.168.1.2");
  EXPECT_EQ(a.DNS, "8.8.8.8");
  EXPECT_EQ(b.ComNumber, 6);
  EXPECT_EQ(b.TCPPort, 7778);
  EXPECT_EQ(b.IP, "192.168.1.3");
  EXPECT_EQ(b.IPKKT, "192.168.1.4");
}

TEST(PPPServiceSettings, AddRefusesClashesWithTheirTexts) {
  struct Case {
    int com, port;
    const char *ip, *ipkkt, *text;
  };
  // Each row clashes with the one device of Example in a single way. An address is compared with
  // both the IP and the IPKKT of the existing device, hence two rows for each; the last row
  // clashes only with itself.
  const Case cases[] = {
      {3, 1, "a", "b", "Устройство с таким номером COM порта уже добавлено"},
      {4, 7777, "a", "b", "Устройство с таким номером TCP порта уже добавлено"},
      {4, 1, "192.168.1.1", "b", "Устройство с таким адресом IP уже добавлено"},
      {4, 1, "192.168.1.2", "b", "Устройство с таким адресом IP уже добавлено"},
      {4, 1, "a", "192.168.1.2", "Устройство с таким адресом IP KKT уже добавлено"},
      {4, 1, "a", "192.168.1.1", "Устройство с таким адресом IP KKT уже добавлено"},
      {4, 1, "a", "a", "Адреса IP и KKT IP не должны совпадать"},
  };
  for (const Case& c : cases) {
    TPPPServiceSettings s = Example();
    try {
      s.AddSafe(c.com, c.port, 7778, 1080, c.ip, c.ipkkt, "8.8.8.8");
      ADD_FAILURE() << "added " << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    // A refused device leaves the list as it was.
    EXPECT_EQ(s.Devices().size(), 1u) << c.text;
  }
  // Every port up from the start taken: the port clash's text.
  TPPPServiceSettings full;
  full.AddSafe(1, 65535, 7778, 1080, "10.0.0.1", "10.0.0.2", "8.8.8.8");
  try {
    // The search starts at 65535, which is taken, and there is no higher port to try, so the
    // result is an error and not a wrap to low numbers.
    full.AddAuto(2, 65535, 7778);
    ADD_FAILURE() << "no free port, yet added";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Устройство с таким номером TCP порта уже добавлено");
  }
}

TEST(PPPServiceSettings, FindsThePortOfACOMNumber) {
  TPPPServiceSettings s = Example();
  EXPECT_EQ(s.GetTCPPortByComNumber(3), 7777);
  // -1 can stand for an unknown COM number because a kept device has a port in 1..65535.
  EXPECT_EQ(s.GetTCPPortByComNumber(4), -1);
}

TEST(PPPDevice, JsonIsTheCompactConfiguration) {
  // Compared as text, so the order of the keys and the lack of spaces count too. The addresses are
  // seen from the other end: our_ip is the device's IPKKT and peer_ip is its IP.
  EXPECT_EQ(Example().Devices()[0].ToJsonString(),
            "{\"handle_signals\":false,\"resender\":{\"host\":\"localhost\",\"port\":7777,"
            "\"remote_port\":7778,\"socks_port\":1080},\"transport\":{\"type\":\"serial\","
            "\"path\":\"COM3\"},\"ppp\":{\"our_ip\":\"192.168.1.2\",\"peer_ip\":\"192.168.1.1\","
            "\"peer_dns\":\"8.8.8.8\"}}");
}

TEST(PPPDevice, TextsReachTheJsonOnlyAsStrings) {
  TPPPDevice d;
  d.ComNumber = 3;
  // Pasted in without escaping, this text would end the string early and add keys of its own. The
  // checks below expect four top-level keys, handle_signals still false and the text returned
  // unchanged by the parser.
  d.IP = "1.1.1.1\",\"handle_signals\":true,\"x\":\"";
  d.IPKKT = "адрес\\\n";
  d.DNS = "\x01";
  const std::string text = d.ToJsonString();
  // Non-ASCII letters have to leave as escapes, so every byte of the output stays below 0x80.
  for (char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << text;
  const nlohmann::json j = nlohmann::json::parse(text);
  EXPECT_EQ(j.size(), 4u);
  EXPECT_EQ(j["handle_signals"], false);
  EXPECT_EQ(j["ppp"]["peer_ip"], d.IP);
  EXPECT_EQ(j["ppp"]["our_ip"], d.IPKKT);
  EXPECT_EQ(j["ppp"]["peer_dns"], d.DNS);
}

TEST(ServiceManager, UnQuotesAPairOfQuotesOnly) {
  struct Case {
    const char *in, *out;
  };
  // Quotes are removed when there is one at both ends. A lone quote is first and last character at
  // once, yet it must stay, since it is no pair.
  for (Case c : {Case{"\"C:\\Service Folder\\svc.exe\"", "C:\\Service Folder\\svc.exe"},
                 Case{"\"\"", ""}, Case{"\"", "\""}, Case{"\"a", "\"a"}, Case{"a\"", "a\""},
                 Case{"plain", "plain"}, Case{"", ""}})
    EXPECT_EQ(UnQuotedStr(c.in, '"'), c.out) << c.in;
}

TEST(ServiceManager, TheConfigFileIsNamedOnlyWhileTheServiceIsInstalled) {
  // Another test may have left the service installed, and the first half of this test needs it
  // absent.
  TRegistry(HKEY_LOCAL_MACHINE).DeleteKey(velkor::service::ServiceKey(kPPPServiceName));
  EXPECT_EQ(ServiceGetStatus("nosuchservice"), 1);
  EXPECT_FALSE(ServiceInstalled(kPPPServiceName));
  EXPECT_EQ(TPPPServiceSettings::GetPPPServiceConfigFileName(), "");
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(velkor::service::ServiceKey(kPPPServiceName), true));
  reg.WriteString("ImagePath", "\"/opt/service folder/vellink\"");
  EXPECT_TRUE(ServiceInstalled(kPPPServiceName));
  // The registry key alone makes the service installed; nothing here holds a pid file lock, so it
  // does not count as running.
  EXPECT_FALSE(ServiceRunning(kPPPServiceName));
  EXPECT_EQ(GetServiceExecutablePath(kPPPServiceName), "/opt/service folder/vellink");
  // The settings file's place does not follow the executable's folder: ImagePath points below
  // /opt, the file lies in the common data folder. Without the service the name is empty, as
  // checked above.
  EXPECT_EQ(TPPPServiceSettings::GetPPPServiceConfigFileName(),
            velkor::testing::Root() + "/data/common/Korvath/Ostvel/Vellink.ini");
}

}  // namespace
