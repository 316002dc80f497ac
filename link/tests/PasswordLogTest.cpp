// Password bytes never reach the log: the mask table, and a run of commands
// whose dumps are searched afterwards.

#include <gtest/gtest.h>

#include <sstream>

#include "emulator/Emulator.h"
#include "foundation/PasswordMask.h"
#include "link/LocalDriver.h"
#include "link/TCPSocketDriver.h"
#include "link/tests/LinkTestSupport.h"

using linktest::Bytes;
using linktest::Hex;

namespace {

// One character per byte, P for hidden and a dot for shown, so {false, true, false} becomes ".P."
// and lines up with the hex bytes it describes.
std::string Marks(const TByteMask& m) {
  std::string s;
  for (bool b : m) s += b ? 'P' : '.';
  return s;
}

TEST(PasswordMask, CommandsAndAnswers) {
  struct Case {
    const char* command;
    const char* marks;
  };
  // A mask is as long as its command, even when the command is cut short. For 1E the four bytes
  // after the password choose what is written and stay readable; they also decide whether the
  // value is hidden: 02 01 00 01 hides it, 01 01 00 01 does not.
  const Case commands[] = {
      {"10 01 02 03 04", ".PPPP"},
      {"13 01 02", ".PP"},  // short: what is there
      {"FF 01 01 02 03 04 05", "..PPPP."},
      {"0D 01 02 03 04 05 06 07 08 09", ".PPPPPPPP."},
      {"65 01 02 03 04 05 06 07 08 09", ".PPPPPPPP."},
      {"F3 01 02 03 04 05 06 07 08", ".PPPPPPPP"},
      {"F3 01 02 03 04 05", ".PPPPP"},  // short: what is there
      {"1E 01 02 03 04 02 01 00 01 0A 0B 0C 0D", ".PPPP....PPPP"},
      {"1E 01 02 03 04 01 01 00 01 0A 0B", ".PPPP......"},
      // The WiFi password, not the network name beside it.
      {"1E 01 02 03 04 15 01 00 08 41 42 43", ".PPPP....PPP"},
      {"1E 01 02 03 04 15 01 00 07 41 42 43", ".PPPP......."},
      {"FC", "."},
      {"16 01 02 03 04", "....."},
      {"F7 01", ".."},
      {"61", "."},
      {"6B 4F", ".."},
      {"FE F4 05 00 00 00", "......"},
      {"FE 0C 01 02 03", "..PPP"},      // the marking scanner's key
      {"FE E1 01 02 03 04", "..PPPP"},  // the device's guard
      {"FE E2 01 02 03 04", "..PPPP"},
      {"FE E2 01 02", "..PP"},
      {"FE E3 01 02 03 04", "......"},
      {"FF 16 01 02", "...."},
      {"FF 50 01 02 03 04", "......"},
      {"", ""},
  };
  for (const auto& c : commands)
    EXPECT_EQ(Marks(CommandPasswordMask(Bytes(c.command))), c.marks) << c.command;

  struct AnswerCase {
    const char* command;
    const char* answer;
    const char* marks;
  };
  // The command is needed because a 1F answer does not say what was asked for: the same 0A 0B
  // would be hidden after a request for 02 01 00 01 and is shown after 01 01 00 01.
  const AnswerCase answers[] = {
      {"69 1E 00 00 00", "69 00 01 02 03 04 05", "..PPPP."},
      {"1F 1E 00 00 00 02 01 00 01", "1F 00 0A 0B 0C 0D", "..PPPP"},
      {"1F 1E 00 00 00 01 01 00 01", "1F 00 0A 0B", "...."},
      {"1F 1E 00 00 00 15 01 00 08", "1F 00 41 42", "..PP"},
      {"1F 1E 00 00 00 15 01 00 07", "1F 00 41 42", "...."},
      {"11 1E 00 00 00", "11 00 01 02 03 04", "......"},
      // The payment token; a refusal carries none.
      {"FF 53", "FF 53 00 54 4B 4E", "...PPP"},
      {"FF 53", "FF 02", ".."},
  };
  for (const auto& c : answers)
    EXPECT_EQ(Marks(AnswerPasswordMask(Bytes(c.command), Bytes(c.answer))), c.marks) << c.answer;
  // A hidden byte still takes its place as **, so the dump keeps the length and positions of the
  // frame.
  EXPECT_EQ(MaskedHex(Bytes("02 9F 0A"), {false, true, false}), "02 ** 0A");
}

TEST(PasswordMask, SecretExchangeHidesEveryDataByte) {
  {
    TSecretExchange outer;
    {
      // The end of this inner scope must not end the outer one; a plain flag cleared here would
      // fail the next check.
      TSecretExchange inner;
      EXPECT_EQ(Marks(CommandPasswordMask(Bytes("FF 78 01 02 03 04 0A 0B"))), "..PPPPPP");
    }
    // Still inside the outer one.
    EXPECT_EQ(Marks(CommandPasswordMask(Bytes("DD 01 02 03 04 01 00 0A"))), ".PPPPPPP");
    // Even in a secret exchange the answer's code and the byte after it stay readable: three bytes
    // for FF 79, two for DD.
    EXPECT_EQ(Marks(AnswerPasswordMask(Bytes("FF 79"), Bytes("FF 79 00 0A 0B"))), "...PP");
    EXPECT_EQ(Marks(AnswerPasswordMask(Bytes("DD"), Bytes("DD 00 1E"))), "..P");
    EXPECT_EQ(Marks(SecretDataMask(2)), "PP");
  }
  EXPECT_FALSE(TSecretExchange::Active());
  // The same bytes as in the inner scope, now with 0A 0B shown: the scope hid them, not the
  // command code.
  EXPECT_EQ(Marks(CommandPasswordMask(Bytes("FF 78 01 02 03 04 0A 0B"))), "..PPPP..");
  EXPECT_EQ(Marks(SecretDataMask(2)), "..");
}

// The hex tokens of every dump line, in order.
std::vector<std::string> DumpTokens(const std::string& log) {
  std::vector<std::string> tokens;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    size_t p = line.find(" -> ");
    if (p == std::string::npos) p = line.find(" <- ");
    // Length of either arrow with its spaces; "Purge read " takes 11.
    size_t skip = 4;
    if (p == std::string::npos) {
      p = line.find("Purge read ");
      skip = 11;
    }
    if (p == std::string::npos) continue;
    // Tokens of all dumps go into one list, so a password split between two dump lines still gives
    // neighbouring tokens.
    std::istringstream hex(line.substr(p + skip));
    std::string t;
    while (hex >> t) tokens.push_back(t);
  }
  return tokens;
}

TEST(PasswordLog, NoPasswordBytesInAnyDump) {
  // The eight bytes of both passwords differ from each other and from the fillers 11 and 22, so a
  // neighbouring pair found in a dump points to a password.
  const std::string password = Bytes("A7 B3 C9 D1");
  const std::string password2 = Bytes("E3 F5 97 8B");
  std::string log = linktest::StartLog();
  for (int protocol : {1, 2}) {
    velkor::emu::Emulator emu(protocol);
    // The wire bytes A7 B3 C9 D1 read as a number, lowest byte first.
    emu.Device().WithState([&](velkor::emu::DeviceState& s) { s.passwords.insert(0xD1C9B3A7u); });
    // Fiscalisation parameters and the password table give passwords back.
    emu.Device().SetHandler(0x69, [&](const std::string&, velkor::emu::DeviceState&) {
      return Bytes("69 00") + password + std::string(16, '\x11');
    });
    emu.Device().SetHandler(0x1F, [&](const std::string&, velkor::emu::DeviceState&) {
      return Bytes("1F 00") + password2;
    });
    emu.Device().SetHandler(
        0x1E, [&](const std::string&, velkor::emu::DeviceState&) { return Bytes("1E 00 1E"); });
    linktest::MapCom(11, emu.StartPty());
    TConnectionParams params;
    params.ComNumber = 11;
    params.Timeout = 100;
    // Type 1 selects frame protocol 2; 0 selects protocol 1.
    params.ProtocolType = protocol == 2 ? 1 : 0;
    TLocalDriver driver(params);
    driver.OpenPort();
    // The passwords sit in different places: after a one-byte or two-byte code, back to back, and
    // as the value written by 1E.
    const std::string commands[] = {
        Bytes("13") + password,
        Bytes("11") + password,
        Bytes("0D") + password + password2 + std::string(13, '\x22'),
        Bytes("F3") + password + password2,
        Bytes("69") + password,
        Bytes("1E") + password + Bytes("02 01 00 01") + password2,
        Bytes("1F") + password + Bytes("02 01 00 01"),
        Bytes("FF 01") + password,
    };
    if (protocol == 1) {
      // A late answer with a password arrives in answer to the probe and is drained.
      emu.Expect(Bytes("05"), Bytes("05 69 00") + password + Bytes("11 11"));
      // The second probe gets a NAK, meaning idle, and only then does the command frame go out.
      emu.Expect(Bytes("05"), Bytes("15"));
      emu.Expect(Bytes("02 01 FC FD"), Bytes("06 02 03 FC 00 01 FE"));
      emu.Expect(Bytes("06"), "");
      TCommandRec rec;
      rec.Command = Bytes("FC");
      rec.Code = 0xFC;
      rec.Timeout = 300;
      driver.Send(rec);
      EXPECT_EQ(emu.ScriptErrors(), std::vector<std::string>{});
    }
    for (const auto& c : commands) {
      TCommandRec rec;
      rec.Command = c;
      // The cast matters where char is signed: 0xFF would otherwise compare as -1. FF 01 is the
      // only two-byte code in the list, so the constant is enough.
      rec.Code = static_cast<uint8_t>(c[0]) == 0xFF ? 0xFF01 : static_cast<uint8_t>(c[0]);
      rec.Timeout = 300;
      driver.Send(rec);
      // Proves the exchange took place, so there were dumps to search.
      EXPECT_GE(rec.Answer.size(), 2u) << Hex(c);
    }
  }
  {
    // Over TCP the late answer is purged before the frame goes out.
    velkor::emu::Emulator emu(1);
    TConnectionParams params;
    params.UseIPAddress = true;
    params.IPAddress = "127.0.0.1";
    params.TCPPort = emu.StartTcp();
    params.Timeout = 300;
    params.UseTCP = true;
    TTCPSocketDriver driver(params);
    driver.OpenPort();
    // The NAK and the late answer come in one reply, so the password bytes are already waiting
    // when the probe is answered.
    emu.Expect(Bytes("05"), Bytes("15 69 00") + password + Bytes("11 11"));
    emu.Expect(Bytes("02 01 FC FD"), Bytes("06 02 03 FC 00 01 FE"));
    emu.Expect(Bytes("06"), "");
    TCommandRec rec;
    rec.Command = Bytes("FC");
    rec.Code = 0xFC;
    rec.Timeout = 300;
    driver.Send(rec);
    EXPECT_EQ(emu.ScriptErrors(), std::vector<std::string>{});
  }
  Logger()->SetEnabled(false);
  std::string text = linktest::ReadFile(log);
  // Shows that the purge was logged and that its first byte was masked.
  EXPECT_NE(text.find("Purge read **"), std::string::npos);

  auto tokens = DumpTokens(text);
  // Without this, a changed dump format would leave no tokens and the search below would pass on
  // nothing.
  ASSERT_GT(tokens.size(), 100u);
  EXPECT_NE(text.find("**"), std::string::npos);
  // Looks for pairs, since a single byte can turn up by chance, for example as a checksum. A7 B3
  // C9 D1 gives three pairs, so a partial leak of two neighbouring bytes is caught too.
  for (const std::string& secret : {password, password2}) {
    std::vector<std::string> hex;
    for (char c : secret) hex.push_back(Hex(std::string(1, c)));
    for (size_t i = 0; i + 1 < tokens.size(); ++i)
      for (size_t k = 0; k + 1 < hex.size(); ++k)
        EXPECT_FALSE(tokens[i] == hex[k] && tokens[i + 1] == hex[k + 1]) << "leak at token " << i;
  }
}

}  // namespace
