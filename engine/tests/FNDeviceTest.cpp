// The FN operations end to end against the emulator's own FN over a pty, in
// frame protocols 1 and 2: the switch to FFD 1.2 with the FN's exchange
// draining by itself, a receipt made with the classic commands and read back
// as TLV, as text, on paper and as its QR text, the faults of the body's
// reading, and a log that keeps the secrets out.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "emulator/Emulator.h"
#include "emulator/EmulatorFN.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineSeamsSetUp.h"
#include "engine/tests/EngineTestSupport.h"
#include "fiscal/TLVParser.h"
#include "fiscal/TLVTag.h"
#include "foundation/TextEncoding.h"
#include "platform/registry/Registry.h"

namespace {

using enginetest::Ansi;
using enginetest::Carried;
using enginetest::Hex;
using enginetest::LogShowsAnyOf;
using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::FNDocument;
using velkor::emu::FNTlv;
using velkor::emu::Le;

// The OFD of the emulator's FN table (field 12) and its marking-code server.
const char kInnOFD[] = "7709876545";
const char kServerKM[] = "km.ofd.example";
constexpr int kPortKM = 8443;

std::string ParsedText(const std::string& Body) {
  TTLVParser parser;
  parser.SetShowTagNumbers(false);
  parser.SetShortDescription(true);
  return parser.ParseTLV(Body);
}

// Text up to the first zero byte.
std::string UpToZero(const std::string& Bytes) {
  return Bytes.substr(0, Bytes.find('\0'));
}

class FNDeviceTest : public enginetest::TProtocolTest {
 protected:
  void SetUp() override {
    P.UseCommandTimeout = true;
    P.FCommandTimeout = 200;
    P.WaitForPrintingDelay = 0;
    P.TimeZoneAutoSetup = 0;
    P.ShowTagNumber = false;
  }

  DeviceState State() { return emu.Device().State(); }
  FNDocument Document(uint32_t Number) {
    for (const auto& d : State().fn.documents)
      if (d.number == Number) return d;
    ADD_FAILURE() << "no document " << Number;
    return {};
  }
  std::string EmulatorBody(uint32_t Number) {
    const DeviceState s = State();
    return velkor::emu::FNDocumentBody(s.fn, Document(Number));
  }
  void Fault(uint16_t Code, int Drops) {
    emu.Device().WithState([=](DeviceState& s) { s.fn.faults[Code].dropCount = Drops; });
  }

  // The body read block by block with the single commands.
  std::string ReadBody(uint32_t Number) {
    P.DocumentNumber = static_cast<int32_t>(Number);
    EXPECT_EQ(P.FNRequestFiscalDocumentTLV(), 0) << P.ResultCodeDescription;
    EXPECT_EQ(P.DocumentType, Document(Number).type);
    std::string body;
    for (int block = 0; block < 100; ++block) {
      EXPECT_EQ(P.FNReadFiscalDocumentTLV(), 0) << P.ResultCodeDescription;
      const std::string data = Ansi(P.TLVData);
      if (data.empty()) break;
      body += data;
    }
    return body;
  }

  // A receipt of one item made with the classic commands in an open session,
  // a tag and a long TLV sent to it while it is open. Its FN number.
  uint32_t MakeReceipt() {
    EXPECT_EQ(P.OpenSession(), 0) << P.ResultCodeDescription;
    P.Quantity = 1;
    P.Price = 12.34;
    P.Department = 1;
    P.Tax1 = 0;
    P.StringForPrinting = "Хлеб";
    EXPECT_EQ(P.Sale(), 0) << P.ResultCodeDescription;
    P.TagNumber = 1192;
    P.TagType = ttString;
    P.TagValueStr = "AB12";
    EXPECT_EQ(P.FNSendTag(), 0) << P.ResultCodeDescription;
    emu.Device().ClearReceived();
    EXPECT_EQ(kLongTLV.size(), 250u);
    P.TLVData = Carried(kLongTLV);
    EXPECT_EQ(P.FNSendTLV(), 0) << P.ResultCodeDescription;
    // Protocol 1's frames take it in the device's buffer, then FF64h.
    const std::vector<std::string> fn = Sent(0xFF);
    EXPECT_EQ(fn.size(), 1u);
    if (!fn.empty()) {
      EXPECT_EQ(static_cast<uint8_t>(fn[0][1]), GetParam() == 1 ? 0x64 : 0x0C);
    }
    EXPECT_EQ(Sent(0xDD).size(), GetParam() == 1 ? 4u : 0u);
    P.Summ1 = 20 * kCurrencyScale;
    EXPECT_EQ(P.CloseCheck(), 0) << P.ResultCodeDescription;
    const FNDocument last = State().fn.documents.back();
    EXPECT_EQ(last.type, velkor::emu::kDocReceipt);
    return last.number;
  }

  // A user attribute of 250 bytes in all: name and a long value in CP866.
  static std::string LongTLV() {
    const std::string name = UnicodeToAnsi("Примечание", 866);
    std::string value = UnicodeToAnsi("Доставка до двери, ", 866);
    while (value.size() < 228) value += 'x';
    value.resize(228);
    return FNTlv(1084, FNTlv(1085, name) + FNTlv(1086, value));
  }
  const std::string kLongTLV = LongTLV();
  const std::string kTagTLV = B({0xA8, 0x04, 0x04, 0x00}) + "AB12";
};

INSTANTIATE_TEST_SUITE_P(Protocols, FNDeviceTest, ::testing::Values(1, 2),
                         [](const auto& Info) { return "Protocol" + std::to_string(Info.param); });

// --- The switch to FFD 1.2 ---

class FFD12SwitchOnTheFN : public FNDeviceTest {
 protected:
  void SetUp() override {
    FNDeviceTest::SetUp();
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kKMServersKey, true));
    reg.WriteString(kInnOFD, fmt::format("{}:{}", kServerKM, kPortKM));
  }
  // Firmware of FFD 1.2, the device on 1.05, one document the OFD has not
  // confirmed yet; the FN reaches its OFD every DrainEvery polls (0: never).
  void ConnectUnsent(int DrainEvery) {
    Connect([DrainEvery](DeviceState& s) {
      // Registered with an INN and a registration number whose checks
      // hold, as the re-registration repeats them.
      s.SetTableText(velkor::emu::kFNTable, 1, 2, "7701234560");
      s.SetTableText(velkor::emu::kFNTable, 1, 3, "0000000001036455");
      velkor::emu::SetFFDVersion(s, 3, 4);
      s.fn.drainEvery = DrainEvery;
      velkor::emu::FormFNDocument(s, velkor::emu::kDocReceipt, B({1}) + Le(100, 5), "");
    });
    P.FWUpdateFFDParams = 1;
    P.FPassword = 1;
  }

  // The commands that change the device, in order: FN commands, table
  // writes, the document's end and the session's opening.
  std::vector<std::string> Changes() {
    std::vector<std::string> out;
    for (const auto& c : emu.Device().Received()) {
      const uint16_t code = EmulatorDevice::CodeOf(c);
      if (code > 0xFF) {
        out.push_back(fmt::format("{:04X}", code));
      } else if (code == 0x1E) {
        out.push_back(fmt::format("W {}.{}.{}", static_cast<uint8_t>(c[5]),
                                  static_cast<uint8_t>(c[6]), static_cast<uint8_t>(c[8])));
      } else if (code == 0x53) {
        out.push_back("53");
      } else if (code == 0xE0) {
        out.push_back(fmt::format("E0 pw={}", static_cast<uint8_t>(c[1])));
      }
    }
    return out;
  }
  bool OnPaperInOrder(const std::vector<std::string>& Lines) {
    size_t at = 0;
    for (const auto& line : State().cash.paper)
      if (at < Lines.size() && line == Lines[at]) ++at;
    return at == Lines.size();
  }
};

INSTANTIATE_TEST_SUITE_P(Protocols, FFD12SwitchOnTheFN, ::testing::Values(1, 2),
                         [](const auto& Info) { return "Protocol" + std::to_string(Info.param); });

TEST_P(FFD12SwitchOnTheFN, ReregistersOnceWhenTheMessagesHaveGone) {
  ConnectUnsent(2);
  const size_t documents = State().fn.documents.size();
  ASSERT_EQ(P.OpenSession(), 0) << P.ResultCodeDescription;
  // Two polls drain the unsent document, two more the settlement report.
  EXPECT_EQ(Changes(), (std::vector<std::string>{"FF39", "FF39", "FF38", "FF39", "FF39",
                                                 "W 17.1.17", "W 18.1.21", "W 18.1.22", "FF34",
                                                 "W 19.1.5", "W 19.1.6", "53", "E0 pw=1"}));
  EXPECT_EQ(P.FPassword, 1);
  EXPECT_TRUE(
      OnPaperInOrder({"ПРОИЗВОДИТСЯ ПЕРЕРЕГИСТРАЦИЯ ККТ НА ФФД 1.2", "О ЗАВЕРШЕНИИ ПЕРЕРЕГИСТРАЦИИ",
                      "ПРОИЗВЕДЕНА АВТОМАТИЧЕСКАЯ ПЕРЕРЕГИСТРАЦИЯ", "НА ФФД 1.2", "КОНЕЦ ДОКУМЕНТА",
                      "ОТКРЫТИЕ СМЕНЫ 1"}));

  const DeviceState s = State();
  // Settlement, re-registration, session opening.
  ASSERT_EQ(s.fn.documents.size(), documents + 3);
  const FNDocument& re = s.fn.documents[documents + 1];
  EXPECT_EQ(re.type, velkor::emu::kDocReregistration);
  ASSERT_EQ(s.fn.registrations.size(), 2u);
  const velkor::emu::FNRegistration& r = s.fn.registrations.back();
  EXPECT_EQ(r.document, re.number);
  EXPECT_EQ(r.reason, 4);
  EXPECT_EQ(r.inn, "7701234560  ");
  EXPECT_EQ(r.rnm, "0000000001036455    ");
  // The version was written before the report: the document carries 1.2.
  EXPECT_NE(re.tags.find(FNTlv(1209, B({4}))), std::string::npos) << Hex(re.tags);
  EXPECT_EQ(s.tableValues.at({17, 1, 17}), B({4}));
  EXPECT_EQ(UpToZero(s.tableValues.at({19, 1, 5})), kServerKM);
  EXPECT_EQ(s.tableValues.at({19, 1, 6}), Le(kPortKM, 2));
  EXPECT_EQ(s.fn.documents.back().type, velkor::emu::kDocSessionOpen);
  EXPECT_TRUE(s.fn.sessionOpen);

  // Once on 1.2 the next session opens without a switch.
  ASSERT_EQ(P.PrintReportWithCleaning(), 0) << P.ResultCodeDescription;
  ASSERT_EQ(P.WaitForPrinting(), 0) << P.ResultCodeDescription;
  emu.Device().ClearReceived();
  ASSERT_EQ(P.OpenSession(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Changes(), std::vector<std::string>{"E0 pw=1"});
  EXPECT_EQ(State().fn.registrations.size(), 2u);
}

TEST_P(FFD12SwitchOnTheFN, MessagesThatNeverGoStopItBeforeTheSession) {
  ConnectUnsent(0);
  P.FWUpdateFFDWaitInterval = 0;
  const size_t documents = State().fn.documents.size();
  EXPECT_EQ(P.OpenSession(), -8);
  EXPECT_EQ(P.ResultCodeDescription,
            "Перерегистрация на ФФД 1.2 не может быть произведена. Есть неотправленные в ОФД "
            "документы");
  EXPECT_EQ(P.FPassword, 1);
  EXPECT_EQ(Changes(), (std::vector<std::string>{"FF39", "53"}));
  EXPECT_TRUE(OnPaperInOrder({"ВНИМАНИЕ!", "НЕВОЗМОЖНО ПРОИЗВЕСТИ ПЕРЕРЕГИСТРАЦИЮ НА ФФД 1.2",
                              "ИЗ-ЗА ОТСУТСТВИЯ СВЯЗИ С ОФД", "ВОССТАНОВИТЕ СВЯЗЬ",
                              "БУДЕТ ПРОИЗВЕДЕНА ПРИ ОТКРЫТИИ СМЕНЫ", "КОНЕЦ ДОКУМЕНТА"}));
  const DeviceState s = State();
  EXPECT_EQ(s.fn.documents.size(), documents);
  EXPECT_FALSE(s.fn.sessionOpen);
  EXPECT_EQ(s.tableValues.at({17, 1, 17}), B({3}));
}

// --- A receipt read back ---

TEST_P(FNDeviceTest, ReceiptAsTextIsItsTitleAndItsParsedBody) {
  Connect([](DeviceState& s) { s.fn.blockSize = 40; });
  const uint32_t number = MakeReceipt();

  // Found by its number: what the text's number and sign lines must show.
  P.DocumentNumber = static_cast<int32_t>(number);
  ASSERT_EQ(P.FNFindDocument(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.DocumentType, 3);
  const std::string sign = P.GetFiscalSignAsString();
  EXPECT_EQ(sign, std::to_string(Document(number).fiscalSign));

  const std::string body = ReadBody(number);
  EXPECT_EQ(Hex(body), Hex(EmulatorBody(number)));
  // The tag and the long TLV sent while it was open are in it.
  EXPECT_NE(body.find(kTagTLV), std::string::npos);
  EXPECT_NE(body.find(kLongTLV), std::string::npos);

  const std::string expected = TLVDocTypeToStr(3) + "\r\n" + ParsedText(body);
  for (bool error8 : {false, true}) {
    SCOPED_TRACE(error8);
    emu.Device().WithState([error8](DeviceState& s) { s.fn.endWithError8 = error8; });
    P.DocumentNumber = static_cast<int32_t>(number);
    P.StringForPrinting = "old";
    ASSERT_EQ(P.FNGetDocumentAsString(), 0) << P.ResultCodeDescription;
    EXPECT_EQ(P.ResultCode, 0);
    const std::string text = P.StringForPrinting;
    EXPECT_EQ(text, expected);
    EXPECT_NE(text.find("\r\nФД:" + std::to_string(P.DocumentNumber) + "\r\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\nФП:" + sign + " ("), std::string::npos) << text;
    EXPECT_NE(text.find("AB12"), std::string::npos);
    EXPECT_NE(text.find("Доставка до двери"), std::string::npos);
  }

  // A registration's text has no title; the whole document is asked for.
  P.RequestDocumentType = 1;
  P.RegistrationNumber = 1;
  P.TagNumber = 1018;
  ASSERT_EQ(P.FNGetDocumentAsString(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.TagNumber, 65535);
  EXPECT_EQ(P.StringForPrinting, ParsedText(EmulatorBody(1)));
}

TEST_P(FNDeviceTest, ReceiptOnPaperAndAsItsQRText) {
  Connect([](DeviceState& s) { s.documentNumber = 1234; });
  const uint32_t number = MakeReceipt();
  ASSERT_EQ(P.WaitForPrinting(), 0) << P.ResultCodeDescription;

  // On paper: the text's lines, wrapped where long, then the document's end.
  emu.Device().WithState([](DeviceState& s) { s.cash.paper.clear(); });
  emu.Device().ClearReceived();
  // The finish goes with DelayedPrint on; the caller's value comes back.
  P.DelayedPrint = false;
  P.DocumentNumber = static_cast<int32_t>(number);
  ASSERT_EQ(P.FNPrintDocument(), 0) << P.ResultCodeDescription;
  EXPECT_FALSE(P.DelayedPrint);
  std::string text = TLVDocTypeToStr(3) + "\r\n" + ParsedText(EmulatorBody(number));
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  std::vector<std::string> paper = State().cash.paper;
  ASSERT_FALSE(paper.empty());
  EXPECT_EQ(paper.back(), "КОНЕЦ ДОКУМЕНТА");
  paper.pop_back();
  std::string printed;
  for (const auto& line : paper) printed += line;
  EXPECT_EQ(printed, text);
  ASSERT_FALSE(emu.Device().Received().empty());
  EXPECT_EQ(Hex(emu.Device().Received().back()), Hex(B({0x53, 30, 0, 0, 0, 0})));

  // The QR text of the receipt: its date, total, FN, number and sign.
  const FNDocument d = Document(number);
  P.DocumentNumber = static_cast<int32_t>(number);
  ASSERT_EQ(P.FNReadFiscalBarcode(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.BarCode, fmt::format("t=20{:02}{:02}{:02}T{:02}{:02}&s=12.34&fn={}&i={}&fp={}&n=1",
                                   d.date[0], d.date[1], d.date[2], d.time[0], d.time[1],
                                   State().fn.serial, number, d.fiscalSign));
  EXPECT_EQ(P.DocumentNumber, static_cast<int32_t>(number));
  // The session's opening report has none.
  P.DocumentNumber = static_cast<int32_t>(number - 1);
  P.BarCode = "keep";
  EXPECT_EQ(P.FNReadFiscalBarcode(), -9);
  EXPECT_EQ(P.ResultCodeDescription, "Неверное значение свойства DocumentType (2).");
  EXPECT_EQ(P.BarCode, "keep");

  // A new connection: the amount factor is learnt with one 11h first, and
  // its document number does not replace the one asked for.
  P.Disconnect();
  emu.Device().ClearReceived();
  P.DocumentNumber = static_cast<int32_t>(number);
  ASSERT_EQ(P.FNFindDocument(), 0) << P.ResultCodeDescription;
  const std::vector<std::string> received = emu.Device().Received();
  EXPECT_EQ(Sent(0x11).size(), 1u);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(Hex(received.back()), Hex(B({0xFF, 0x0A, 30, 0, 0, 0}) + Le(number, 4)));
  EXPECT_LT(std::find_if(received.begin(), received.end(),
                         [](const std::string& c) { return static_cast<uint8_t>(c[0]) == 0x11; }),
            received.end() - 1);
  EXPECT_EQ(P.DocumentNumber, static_cast<int32_t>(number));
  EXPECT_EQ(P.DocumentType, 3);
  EXPECT_EQ(P.GetFiscalSignAsString(), std::to_string(d.fiscalSign));
  EXPECT_EQ(P.Summ1, 1234 * kCurrencyScale / 100);
}

TEST_P(FNDeviceTest, DroppedBlockAnswers) {
  Connect([](DeviceState& s) { s.fn.blockSize = 30; });
  const std::string registration = EmulatorBody(1);
  ASSERT_GT(registration.size(), 60u);

  // The reading sends a block again while the link fails: two drops are
  // read past, a third loses the body.
  struct TCase {
    int Drops;
    std::string Body;
  };
  for (const TCase& c : {TCase{2, registration}, TCase{3, ""}}) {
    SCOPED_TRACE(c.Drops);
    Fault(0xFF3B, c.Drops);
    std::string body = "old";
    ASSERT_NO_THROW(body = P.ReadFiscalizationParams());
    EXPECT_EQ(Hex(body), Hex(c.Body));
    EXPECT_EQ(P.ResultCode, c.Body.empty() ? -1 : 0) << P.ResultCodeDescription;
    EXPECT_EQ(State().fn.faults.at(0xFF3B).dropCount, 0);
  }

  // The text's reading sends each block once: the drop's code, the title.
  Fault(0xFF3B, 1);
  P.DocumentNumber = 1;
  EXPECT_EQ(P.FNGetDocumentAsString(), -1);
  EXPECT_EQ(P.StringForPrinting, TLVDocTypeToStr(1) + "\r\n");
  // The next reading is whole again.
  EXPECT_EQ(P.FNGetDocumentAsString(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.StringForPrinting, TLVDocTypeToStr(1) + "\r\n" + ParsedText(registration));
}

// --- Secrets ---

// An operator password the device is taught, its bytes plain to see.
constexpr uint32_t kSecretPassword = 0x5A3C7E91;

// The implementation text as the FN gives it, padded with blanks or zeros.
TEST_P(FNDeviceTest, ImplementationTextWhateverItsPadding) {
  Connect();
  for (const char pad : {' ', '\0'}) {
    SCOPED_TRACE(static_cast<int>(pad));
    emu.Device().WithState([pad](DeviceState& s) {
      s.fn.implementation = "ФН-1.2 исп. 7";
      s.fn.implementationPad = pad;
    });
    P.FNImplementation.clear();
    ASSERT_EQ(P.FNGetImplementation(), 0) << P.ResultCodeDescription;
    EXPECT_EQ(P.FNImplementation, "ФН-1.2 исп. 7");
  }
}

TEST_P(FNDeviceTest, LogKeepsPasswordsDataAndTokenOut) {
  // Operator 5's password (table 2, field 1).
  Connect([](DeviceState& s) {
    s.passwords.insert(kSecretPassword);
    s.tableValues[{2, 5, 1}] = Le(kSecretPassword, 4);
  });
  const std::string log = velkor::testing::MakeTempDir("log") + "/fn.log";
  Logger()->SetFileName(log);
  Logger()->SetEnabled(true);

  P.FPassword = static_cast<int32_t>(kSecretPassword);
  std::string plain;
  for (int i = 0; i < 250; ++i) plain += static_cast<char>(0xA0 + i % 40);
  P.InputDataHex = Hex(plain);
  ASSERT_EQ(P.FNPiotEncryptData(), 0) << P.ResultCodeDescription;
  const std::string encrypted = enginetest::Bytes(P.OutputDataHex);
  EXPECT_EQ(encrypted.size(), plain.size());
  EXPECT_NE(encrypted, plain);
  // The FN's transform undone: the plaintext again.
  P.InputDataHex = P.OutputDataHex;
  ASSERT_EQ(P.FNPiotDecryptData(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.OutputDataHex, Hex(plain));
  ASSERT_EQ(P.GenerateMonoToken(), 0) << P.ResultCodeDescription;
  const std::string token = State().fn.lastToken;
  EXPECT_EQ(Ansi(P.Token), token);
  ASSERT_EQ(P.FNGetStatus(), 0) << P.ResultCodeDescription;
  Logger()->SetEnabled(false);

  const std::string text = enginetest::ReadFile(log);
  EXPECT_NE(text.find("FF 01 ** ** ** **"), std::string::npos) << text;
  EXPECT_EQ(text.find(Hex(Le(kSecretPassword, 4))), std::string::npos);
  EXPECT_EQ(text.find(std::to_string(kSecretPassword)), std::string::npos);
  EXPECT_FALSE(LogShowsAnyOf(text, plain));
  EXPECT_FALSE(LogShowsAnyOf(text, token));
  EXPECT_EQ(text.find(token), std::string::npos);
}

}  // namespace
