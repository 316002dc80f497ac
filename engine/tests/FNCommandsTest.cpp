// The FN command family, the service commands, fonts, SD-card images, payment
// through the register and the FN's encryption, against the emulated cash
// register over a pty in both frame protocols: the bytes the device gets, the
// answers decoded, the refusals that send nothing, and a log that never shows
// the encrypted data or the token.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/BinUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/LogFile.h"
#include "platform/testing/TestSupport.h"

namespace {

using enginetest::Hex;
using enginetest::HexList;
using enginetest::LogShowsAnyOf;
using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::Le;
using velkor::emu::Z;

using TCall = std::function<int32_t(TFiscalPrinter&)>;
using TSetup = std::function<void(TFiscalPrinter&)>;

// An operator password whose byte order shows.
constexpr int32_t kPassword = 0x04030201;
const char* const kPasswordHex = "01 02 03 04";

// Bytes First, First + 1, ... (wrapping within 00h..FFh).
std::string Series(size_t Count, uint8_t First) {
  std::string s;
  for (size_t i = 0; i < Count; ++i) s += static_cast<char>(static_cast<uint8_t>(First + i));
  return s;
}

std::string TempFile(const std::string& Name, const std::string& Data) {
  const std::string path = velkor::testing::MakeTempDir("fn") + "/" + Name;
  WriteFileData(path, Data);
  return path;
}

class FNCommandsTest : public enginetest::TProtocolTest {
 protected:
  // The device answers Code with success and Payload.
  void Answer(uint16_t Code, const std::string& Payload) {
    emu.Device().SetHandler(Code, [Payload](const std::string& c, DeviceState&) {
      return EmulatorDevice::Answer(c, 0, Payload);
    });
  }
  // The device refuses Code with Error when Refuse says so, else succeeds.
  void RefuseWhen(uint16_t Code, uint8_t Error, std::function<bool(const std::string&)> Refuse) {
    emu.Device().SetHandler(Code, [Error, Refuse](const std::string& c, DeviceState&) {
      return EmulatorDevice::Answer(c, Refuse(c) ? Error : 0);
    });
  }
  std::vector<std::string> Received() { return HexList(emu.Device().Received()); }

  // The process log of what runs between StartLog and StopLog.
  void StartLog() {
    logPath_ = velkor::testing::MakeTempDir("log") + "/fn.log";
    Logger()->SetFileName(logPath_);
    Logger()->SetEnabled(true);
  }
  std::string StopLog() {
    Logger()->SetEnabled(false);
    return enginetest::ReadFile(logPath_);
  }

 private:
  std::string logPath_;
};

INSTANTIATE_TEST_SUITE_P(Protocols, FNCommandsTest, ::testing::Values(1, 2),
                         [](const auto& Info) { return "Protocol" + std::to_string(Info.param); });

TEST_P(FNCommandsTest, CommandBytes) {
  Connect();
  // Long enough for every decoder these commands meet.
  for (uint16_t code : {0xFF01, 0xFF02, 0xFF03, 0xFF04, 0xFF07, 0xFF08, 0xFF4E, 0xFF50, 0xFF51,
                        0xFF52, 0xFF53, 0xFE})
    Answer(code, Z(32));
  P.FPassword = kPassword;
  const std::string pw = kPasswordHex;
  const size_t idLength = GetParam() == 2 ? 300 : 240;
  struct TCase {
    const char* Name;
    TSetup Setup;
    TCall Call;
    std::string Sent;
  };
  const std::vector<TCase> cases = {
      {"status", {}, [](auto& p) { return p.FNGetStatus(); }, "FF 01 " + pw},
      {"serial", {}, [](auto& p) { return p.FNGetSerial(); }, "FF 02 " + pw},
      {"validity", {}, [](auto& p) { return p.FNGetExpirationTime(); }, "FF 03 " + pw},
      {"version", {}, [](auto& p) { return p.FNGetVersion(); }, "FF 04 " + pw},
      // The reset's kind is the low byte of RequestType.
      {"reset 258", [](auto& p) { p.RequestType = 258; }, [](auto& p) { return p.FNResetState(); },
       "FF 07 " + pw + " 02"},
      {"cancel", {}, [](auto& p) { return p.FNCancelDocument(); }, "FF 08 " + pw},
      // Service commands carry four zero bytes where a password would be.
      {"totals", {}, [](auto& p) { return p.FNGetNonClearableSumm(); }, "FE F4 00 00 00 00"},
      {"reboot", {}, [](auto& p) { return p.RebootKKT(); }, "FE F3 00 00 00 00"},
      {"loader version", {}, [](auto& p) { return p.ReadLoaderVersion(); }, "FE EC 00 00 00 00"},
      {"font hash", {}, [](auto& p) { return p.ReadFontHash(); }, "FE 09 00 00 00 00"},
      {"ping", [](auto& p) { p.URL = "ya.ru"; }, [](auto& p) { return p.Ping(); },
       "FE F2 79 61 2E 72 75"},
      // A 12 x 24 glyph is two bytes a row: 48 of the 60 given.
      {"glyph 12 x 24",
       [](auto& p) {
         p.SymbolCode = 0x141, p.SymbolWidth = 12, p.SymbolHeight = 24;
         p.BlockData = std::string(60, 'G');
       },
       [](auto& p) { return p.LoadFontSymbol(); },
       "FE 03 41 0C 00 18 00 " + Hex(std::string(48, 'G'))},
      {"SD block",
       [](auto& p) {
         p.FileType = 1, p.BlockNumber = 0x1234;
         p.BlockData = std::string(130, 'S');
       },
       [](auto& p) { return p.LoadBlockOnSDCard(); },
       "FF 4E " + pw + " 01 34 12 " + Hex(std::string(128, 'S'))},
      // Payment commands carry no password; the identifier is cut at 255
      // (more than protocol 1's frames carry at all).
      {"pay",
       [idLength](auto& p) {
         p.OPSystem = 1, p.OPTransactionType = 2, p.OPBarcodeInputType = 3;
         p.Summ1 = 1234 * kCurrencyScale / 100;
         p.OPIdPayment = std::string(idLength, 'x');
       },
       [](auto& p) { return p.OnlinePay(); },
       "FF 50 01 02 03 D2 04 00 00 00 " + Hex(std::string(std::min<size_t>(idLength, 255), 'x')) +
           " 00"},
      {"pay status", {}, [](auto& p) { return p.OPGetLastStatus(); }, "FF 51"},
      {"pay requisite", [](auto& p) { p.OPRequisiteNumber = 7; },
       [](auto& p) { return p.OPGetLastRequisite(); }, "FF 52 07"},
      {"token", {}, [](auto& p) { return p.GenerateMonoToken(); }, "FF 53"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    emu.Device().ClearReceived();
    if (c.Setup) c.Setup(P);
    EXPECT_EQ(c.Call(P), 0) << P.ResultCodeDescription;
    EXPECT_EQ(Received(), std::vector<std::string>{c.Sent});
  }
}

TEST_P(FNCommandsTest, AnswersDecodedOrRefusedWhole) {
  Connect();
  const std::string status =
      B({3, 1, 2, 1, 8, 26, 12, 15, 25, 30}) + "9999078900001234" + Le(0xFFFFFFFF, 4);
  Answer(0xFF01, status);
  ASSERT_EQ(P.FNGetStatus(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.FNLifeState, 3);
  EXPECT_EQ(P.FNCurrentDocument, 1);
  EXPECT_EQ(P.FNDocumentData, 2);
  EXPECT_EQ(P.FNSessionState, 1);
  EXPECT_EQ(P.FNWarningFlags, 8);
  EXPECT_EQ(P.FECRDate, EncodeDate(2026, 12, 15));
  EXPECT_DOUBLE_EQ(P.FECRTime, 3.0 / 24);  // 25:30 is no time
  EXPECT_EQ(P.SerialNumber, "9999078900001234");
  EXPECT_EQ(P.DocumentNumber, -1);

  // A byte short: nothing of it is taken.
  Answer(0xFF01, "1111111111111111111111111111" + B({9}));
  EXPECT_EQ(P.FNGetStatus(), -7);
  EXPECT_EQ(P.ResultCodeDescription, "Неверная длина ответа");
  EXPECT_EQ(P.SerialNumber, "9999078900001234");
  EXPECT_EQ(P.DocumentNumber, -1);
  EXPECT_EQ(P.FNLifeState, 3);

  // A device error: its code, nothing decoded.
  emu.Device().SetHandler(
      0xFF02, [](const std::string& c, DeviceState&) { return EmulatorDevice::Answer(c, 0x02); });
  EXPECT_EQ(P.FNGetSerial(), 2);
  EXPECT_EQ(P.ResultCode, 2);
  EXPECT_EQ(P.SerialNumber, "9999078900001234");

  // The fiscal sign is the device's unsigned number.
  P.FiscalSign = -1;
  EXPECT_EQ(P.GetFiscalSignAsString(), "4294967295");
  P.FiscalSign = 123;
  EXPECT_EQ(P.GetFiscalSignAsString(), "123");

  // Non-resettable totals: eight FFh bytes are no amount.
  Answer(0xFE, Le(150000, 8) + std::string(8, '\xFF') + Le(1, 8) + Le(2, 8));
  P.Summ2 = 77;
  ASSERT_EQ(P.FNGetNonClearableSumm(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.Summ1, 1500 * kCurrencyScale);
  EXPECT_EQ(P.Summ2, 0);
  EXPECT_EQ(P.Summ3, kCurrencyScale / 100);
  EXPECT_EQ(P.Summ4, 2 * kCurrencyScale / 100);

  // The payment status needs its eight bytes.
  P.OPSystem = 77;
  Answer(0xFF51, B({4, 5}) + Le(2550, 5));
  EXPECT_EQ(P.OPGetLastStatus(), -7);
  EXPECT_EQ(P.OPSystem, 77);
  Answer(0xFF51, B({4, 5}) + Le(2550, 5) + B({6}) + "PAY-1  \r\n");
  ASSERT_EQ(P.OPGetLastStatus(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.OPSystem, 4);
  EXPECT_EQ(P.OPTransactionType, 5);
  EXPECT_EQ(P.Summ1, 2550 * kCurrencyScale / 100);
  EXPECT_EQ(P.OPTransactionStatus, 6);
  EXPECT_EQ(P.OPIdPayment, "PAY-1");

  Answer(0xFE, Le(0x01020304, 4));
  ASSERT_EQ(P.ReadLoaderVersion(), 0);
  EXPECT_EQ(P.LoaderVersion, "16909060");
}

TEST_P(FNCommandsTest, RefusalsSendNothing) {
  Connect();
  ExpectRefusals({
      {"system 256", [](auto& p) { p.OPSystem = 256; }, [](auto& p) { return p.OnlinePay(); },
       "OPSystem"},
      {"transaction -1", [](auto& p) { p.OPSystem = 0, p.OPTransactionType = -1; },
       [](auto& p) { return p.OnlinePay(); }, "OPTransactionType"},
      {"input 256", [](auto& p) { p.OPTransactionType = 0, p.OPBarcodeInputType = 256; },
       [](auto& p) { return p.OnlinePay(); }, "OPBarcodeInputType"},
      {"negative amount", [](auto& p) { p.OPBarcodeInputType = 0, p.Summ1 = -kCurrencyScale; },
       [](auto& p) { return p.OnlinePay(); }, "Summ1"},
      {"requisite 256", [](auto& p) { p.OPRequisiteNumber = 256; },
       [](auto& p) { return p.OPGetLastRequisite(); }, "OPRequisiteNumber"},
  });
}

// An SPF file: "SPF", a spare byte, the glyph count, width and height.
std::string FontHead(int Count, int Width, int Height) {
  return "SPF" + B({0, Count}) + Le(Width, 2) + Le(Height, 2);
}

TEST_P(FNCommandsTest, FontFileGlyphByGlyph) {
  Connect();
  Answer(0xFE, "");
  // Three glyphs of 48 bytes declared, two and ten bytes of the third given:
  // what the file holds is sent, nothing past it.
  const std::string font = FontHead(4, 12, 24) + "A" + Series(48, 0x10) + "B" + Series(48, 0x40) +
                           "C" + Series(10, 0x70);
  P.FileName = TempFile("font.spf", font);
  ASSERT_EQ(P.LoadFont(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Received(),
            (std::vector<std::string>{"FE 03 41 0C 00 18 00 " + Hex(Series(48, 0x10)),
                                      "FE 03 42 0C 00 18 00 " + Hex(Series(48, 0x40)),
                                      "FE 03 43 0C 00 18 00 " + Hex(Series(10, 0x70))}));
  EXPECT_EQ(P.SymbolCode, 'C');
  EXPECT_EQ(P.SymbolWidth, 12);
  EXPECT_EQ(P.SymbolHeight, 24);

  // The first glyph the device refuses ends the load.
  RefuseWhen(0xFE, 0x33, [](const std::string& c) { return c[2] == 'B'; });
  emu.Device().ClearReceived();
  EXPECT_EQ(P.LoadFont(), 0x33);
  EXPECT_EQ(Sent(0xFE).size(), 2u);
  EXPECT_EQ(P.SymbolCode, 'B');

  struct TCase {
    const char* Name;
    std::string File;
    std::string Text;
  };
  const std::vector<TCase> bad = {
      {"8 bytes", FontHead(1, 8, 8).substr(0, 8), "Invalid SPF file format"},
      {"no SPF", "SPX" + FontHead(1, 8, 8).substr(3) + "A" + Z(8), "Invalid SPF file format"},
      {"no glyphs", FontHead(0, 8, 8) + "A" + Z(8), "Invalid SPF file format (symbol count = 0)"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.Name);
    emu.Device().ClearReceived();
    P.FileName = TempFile("bad.spf", c.File);
    EXPECT_EQ(P.LoadFont(), -8);
    EXPECT_EQ(P.ResultCodeDescription, c.Text);
    EXPECT_TRUE(emu.Device().Received().empty());
  }
  P.FileName = velkor::testing::MakeTempDir("fn") + "/missing.spf";
  EXPECT_EQ(P.LoadFont(), -8);
  EXPECT_TRUE(emu.Device().Received().empty());
}

TEST_P(FNCommandsTest, SDCardImagesBlockByBlock) {
  Connect();
  Answer(0xFF4E, "");
  P.FPassword = kPassword;
  struct TCase {
    int32_t FileType;
    size_t Size;
    size_t Blocks;
    bool EndMark;
  };
  // A loader image of exactly its minimum size ends without the mark.
  for (const TCase& c : {TCase{0, 0x7000, 224, false}, TCase{0, 0x7001, 225, true}}) {
    SCOPED_TRACE(c.Size);
    emu.Device().ClearReceived();
    const std::string image = Series(c.Size, 0x21);
    P.FileType = c.FileType;
    P.FileName = TempFile("loader.bin", image);
    ASSERT_EQ(P.LoadFileOnSDCard(), 0) << P.ResultCodeDescription;
    const std::vector<std::string> sent = emu.Device().Received();
    ASSERT_EQ(sent.size(), c.Blocks + (c.EndMark ? 1 : 0));
    std::string data;
    for (size_t k = 0; k < sent.size(); ++k) {
      ASSERT_EQ(Hex(sent[k].substr(0, 9)),
                "FF 4E " + std::string(kPasswordHex) + " 00 " + Hex(Le(k, 2)));
      data += sent[k].substr(9);
    }
    EXPECT_EQ(data, image);
    // The end mark is the head alone, with the next number.
    if (c.EndMark) {
      EXPECT_EQ(sent.back().size(), 9u);
    }
    EXPECT_EQ(sent[c.Blocks - 1].size(), 9 + (c.Size - 1) % 128 + 1);
  }

  // Too small for its kind, or needing a block number past 65535 with its
  // end mark: refused before anything is sent.
  const std::vector<std::pair<int32_t, size_t>> refused = {
      {0, 0x6FFF}, {1, 0x77FFF}, {1, 65535 * 128 + 1}};
  for (const auto& [type, size] : refused) {
    SCOPED_TRACE(size);
    emu.Device().ClearReceived();
    P.FileType = type;
    P.FileName = TempFile("image.bin", std::string(size, 'i'));
    EXPECT_EQ(P.LoadFileOnSDCard(), -8);
    EXPECT_EQ(P.ResultCodeDescription, "Invalid file size");
    EXPECT_TRUE(emu.Device().Received().empty());
  }

  // A refused block ends the load; its number stays.
  RefuseWhen(0xFF4E, 0x33, [](const std::string& c) { return c[7] == 5; });
  emu.Device().ClearReceived();
  P.FileType = 0;
  P.FileName = TempFile("loader.bin", Series(0x7001, 0));
  EXPECT_EQ(P.LoadFileOnSDCard(), 0x33);
  EXPECT_EQ(Sent(0xFF).size(), 6u);
  EXPECT_EQ(P.BlockNumber, 5);
}

// What is no regular file (a FIFO nobody writes, a device without end, a
// folder) is refused at once by the members that read FileName, and none of
// its bytes is sent.
TEST_P(FNCommandsTest, MembersThatReadAFileRefuseWhatIsNoRegularFile) {
  Connect();
  const std::string dir = velkor::testing::MakeTempDir("none");
  const std::string fifo = dir + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct TMember {
    const char* Name;
    std::function<int32_t()> Call;
  };
  const std::vector<TMember> members = {
      {"LoadFont", [&] { return P.LoadFont(); }},
      {"LoadFileOnSDCard",
       [&] {
         P.FileType = 2;
         return P.LoadFileOnSDCard();
       }},
      {"ImportTables", [&] { return P.ImportTables(); }},
  };
  for (const TMember& m : members) {
    for (const auto& [file, what] : {std::pair<std::string, const char*>{fifo, "Is a named pipe (FIFO)"},
                                     {"/dev/zero", "Is a character device"},
                                     {dir, "Is a directory"}}) {
      SCOPED_TRACE(std::string(m.Name) + " " + file);
      P.FileName = file;
      emu.Device().ClearReceived();
      EXPECT_EQ(m.Call(), -8);
      EXPECT_EQ(P.ResultCodeDescription, "Cannot open file \"" + file + "\". " + what);
      for (const std::string& c : emu.Device().Received()) EXPECT_NE(c.substr(0, 2), "\xFF\x4E");
      EXPECT_TRUE(Sent(0x1E).empty());  // no table written
    }
  }
}

TEST_P(FNCommandsTest, EncryptedDataTravelsByFrameOrBuffer) {
  Connect();
  // An operator's password: the data buffer takes only those.
  const std::string pw = "1E 00 00 00";
  struct TCase {
    uint8_t SubCode;
    size_t Size;
  };
  for (const TCase& c : {TCase{0x78, 249}, TCase{0x78, 250}, TCase{0x79, 250}}) {
    SCOPED_TRACE(c.Size);
    Answer(0xFF00 | c.SubCode, Series(5, c.SubCode));
    emu.Device().ClearReceived();
    const std::string data = Series(c.Size, 0x30);
    P.InputDataHex = Hex(data);
    P.OutputDataHex.clear();
    const int32_t r = c.SubCode == 0x78 ? P.FNPiotEncryptData() : P.FNPiotDecryptData();
    ASSERT_EQ(r, 0) << P.ResultCodeDescription;
    EXPECT_EQ(P.OutputDataHex, Hex(Series(5, c.SubCode)));
    const std::string head = "FF " + Hex(std::string(1, static_cast<char>(c.SubCode))) + " " + pw;
    std::vector<std::string> expected;
    if (c.Size < 250 || GetParam() == 2) {
      expected = {head + " " + Hex(data)};
    } else {
      // Frames of protocol 1 cannot carry 250 bytes: block type 1 of the
      // device's buffer in 64-byte blocks, then the command alone.
      for (size_t k = 0; k * 64 < c.Size; ++k)
        expected.push_back("DD " + pw + " 01 " + Hex(Le(k, 1)) + " " +
                           Hex(data.substr(k * 64, 64)));
      ASSERT_EQ(expected.size(), 4u);
      expected.push_back(head);
    }
    EXPECT_EQ(Received(), expected);
  }
  if (GetParam() == 1) {
    EXPECT_EQ(emu.Device().State().graphics.blockData.at(1), Series(250, 0x30));
  }
}

TEST_P(FNCommandsTest, LogHoldsNoSecretData) {
  Connect();
  const std::string plain = Series(250, 0xA0);
  const std::string decrypted = Series(20, 0x50);
  const std::string token = "TKNQZJXBVM";
  Answer(0xFF78, Series(40, 0x10));
  Answer(0xFF79, decrypted);
  Answer(0xFF53, token);
  Answer(0xFF07, "");
  StartLog();
  P.InputDataHex = Hex(plain);
  ASSERT_EQ(P.FNPiotEncryptData(), 0) << P.ResultCodeDescription;
  P.InputDataHex = Hex(Series(20, 0xC0));
  ASSERT_EQ(P.FNPiotDecryptData(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.OutputDataHex, Hex(decrypted));
  // The exchange's display, which a client may read and log, is masked too.
  std::string hidden;
  for (int i = 0; i < 4 + 20; ++i) hidden += " **";
  EXPECT_EQ(P.ECRInput, "FF 79" + hidden + " ");
  EXPECT_EQ(P.ECROutput.substr(0, 11), "FF 79 00 **");
  ASSERT_EQ(P.GenerateMonoToken(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.Token, token);
  // Only those exchanges: the next command's fields show again.
  P.RequestType = 0x5C;
  ASSERT_EQ(P.FNResetState(), 0) << P.ResultCodeDescription;
  const std::string log = StopLog();

  EXPECT_FALSE(LogShowsAnyOf(log, plain));
  EXPECT_FALSE(LogShowsAnyOf(log, Series(20, 0xC0)));
  EXPECT_FALSE(LogShowsAnyOf(log, decrypted));
  EXPECT_FALSE(LogShowsAnyOf(log, token));
  EXPECT_EQ(log.find(token), std::string::npos);
  // The codes still show.
  EXPECT_NE(log.find("FF 78 **"), std::string::npos) << log;
  EXPECT_NE(log.find("FF 79 **"), std::string::npos);
  EXPECT_NE(log.find("FF 53 00 **"), std::string::npos);
  EXPECT_NE(log.find("FF 07 ** ** ** ** 5C"), std::string::npos);
  if (GetParam() == 1) {
    EXPECT_NE(log.find("Load data to buffer (BlockType = 1) : ** **"), std::string::npos);
    EXPECT_NE(log.find("DD ** ** **"), std::string::npos);
  }
}

TEST_P(FNCommandsTest, PrintTextKeepsTheCallersText) {
  Connect();
  P.WrapStrings = false;
  P.StringForPrinting = "caller";
  // Plain printing as one line; wrapped, by lines in the default font.
  struct TCase {
    bool Wrap;
    uint8_t Code;
    size_t TextAt;
  };
  for (const TCase& c : {TCase{false, 0x17, 6}, TCase{true, 0x2F, 7}}) {
    SCOPED_TRACE(c.Wrap);
    emu.Device().ClearReceived();
    ASSERT_EQ(P.PrintText("Hello", c.Wrap), 0) << P.ResultCodeDescription;
    ASSERT_EQ(Sent(c.Code).size(), 1u);
    EXPECT_EQ(Sent(c.Code)[0].substr(c.TextAt, 6), std::string("Hello") + '\0');
    EXPECT_EQ(Sent(c.Wrap ? 0x17 : 0x2F).size(), 0u);
    EXPECT_EQ(P.StringForPrinting, "caller");
  }
  for (uint16_t code : {0x17, 0x2F})
    RefuseWhen(code, 0x58, [](const std::string&) { return true; });
  for (bool wrap : {false, true}) {
    SCOPED_TRACE(wrap);
    EXPECT_EQ(P.PrintText("Hello", wrap), 0x58);
    EXPECT_EQ(P.StringForPrinting, "caller");
  }
}

TEST_P(FNCommandsTest, UserRequisiteSettingReadAsAdministrator) {
  Connect([](DeviceState& s) { s.tableValues[{17, 1, 12}] = B({1}); });
  P.FPassword = 1;
  P.SysAdminPassword = 29;
  int32_t value = -1;
  ASSERT_EQ(P.ReadPrintUserRequisite(value), 0) << P.ResultCodeDescription;
  EXPECT_EQ(value, 1);
  const std::vector<std::string> reads = Sent(0x1F);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(Hex(reads[0]), "1F 1D 00 00 00 11 01 00 0C");
  EXPECT_EQ(P.FPassword, 1);

  // A failed read gives its code and still puts the password back.
  RefuseWhen(0x1F, 0x5D, [](const std::string&) { return true; });
  value = -1;
  EXPECT_EQ(P.ReadPrintUserRequisite(value), 0x5D);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(P.FPassword, 1);
}

TEST_P(FNCommandsTest, UserRequisiteSettingNotReadOnModelsOfTheSecondKind) {
  Connect([](DeviceState& s) {
    s.model = 16;
    s.tableValues[{17, 1, 12}] = B({1});
  });
  int32_t value = -1;
  P.ResultCode = 77;
  ASSERT_EQ(P.ReadPrintUserRequisite(value), 0) << P.ResultCodeDescription;
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(Sent(0x1F).empty());
  EXPECT_EQ(P.ResultCode, 77);  // nothing asked, nothing reported
}

}  // namespace
