// Fiscal documents read back from the FN over a pty, protocol 1 and 2, against
// a small scripted FN: one receipt and one registration, their bodies given in
// blocks, with dropped answers, a body that never ends and short tickets.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineTestSupport.h"
#include "fiscal/FNDocument.h"
#include "fiscal/TLVParser.h"
#include "fiscal/TLVTag.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/TextEncoding.h"
#include "platform/testing/TestSupport.h"

namespace {

using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::kPw;
using velkor::emu::Le;

constexpr uint32_t kNumber = 7;
constexpr uint32_t kSign = 0xFEDCBA98;  // above 2^31: reads negative as an Integer
// The decimal form of kSign read as unsigned: 0xFEDCBA98 is 4275878552. Texts and the bar code
// must show this form, not the negative one.
const char kSignText[] = "4275878552";
const char kFNNumber[] = "9999078900001234";

// The length counts the value alone, without the four bytes of number and length before it, so a
// one-byte value makes a five-byte item.
std::string Tag(uint16_t Number, const std::string& Value) {
  return Le(Number, 2) + Le(Value.size(), 2) + Value;
}

// The fiscal sign tag: two bytes, then the sign most significant first.
std::string SignTag(uint32_t Sign) {
  std::string big;
  // For kSign this appends FE, DC, BA, 98 in that order.
  for (int shift = 24; shift >= 0; shift -= 8) big += static_cast<char>((Sign >> shift) & 0xFF);
  return Tag(1077, B({0x11, 0x22}) + big);
}

// The tags every document begins with, agreeing with FF0Ah's fields.
std::string DocumentHead(uint32_t Number) {
  return Tag(1012, Le(1714998840, 4)) + Tag(1040, Le(Number, 4)) + Tag(1041, kFNNumber) +
         SignTag(kSign);
}

// The FN's side: FF0Ah, FF3Ah, FF3Bh, FF0Eh, FF3Ch and FF01h.
struct TScriptedFN {
  std::mutex Lock;
  uint8_t DocType = 3;
  // 58 bytes in all: 46 of head, 5 for tag 1054 and 7 for tag 1020. With 20-byte blocks that is
  // 20, 20 and 18, then the answer that marks the end.
  std::string Body = DocumentHead(kNumber) + Tag(1054, B({1})) + Tag(1020, Le(12345, 3));
  std::string Registration =
      DocumentHead(1) + Tag(1018, "7701234567  ") + Tag(1037, "0000000001012345    ");
  size_t BlockSize = 20;
  bool EndWithError8 = false;
  bool Endless = false;
  // Answers of FF3Bh dropped at block DropAt (0-based).
  int DropAt = -1;
  // Counts down with each dropped answer and is not restored by Start, so a test that wants more
  // drops must script them again.
  int Drops = 0;
  std::string Ticket;
  // The body being read and its next block.
  std::string Reading;
  size_t Position = 0;
  int Block = 0;

  // Both kinds of request rewind through here and share one reading position, so blocks come from
  // whichever body was requested last. Block starts again at 0, which makes DropAt count from the
  // start of the current body.
  void Start(const std::string& Data) {
    Reading = Data;
    Position = 0;
    Block = 0;
  }

  std::string FindDocument(const std::string& c) {
    // The number asked for comes back, as a real FN finds it.
    const std::string number = c.substr(6, 4);
    // The amount 12345 is in hundredths. It comes back as 123.45 in the bar code and as 1234500,
    // in ten-thousandths, in Summ1.
    std::string data = B({24, 5, 6, 12, 34}) + number + Le(kSign, 4) + B({1}) + Le(12345, 5);
    return EmulatorDevice::Answer(c, 0, B({DocType, 1}) + data);
  }

  // The order of the checks matters: a drop comes first and leaves the position alone, an endless
  // body ignores what is left to read, and only then is the end looked for.
  std::string NextBlock(const std::string& c) {
    // Block is not advanced by a drop, so the repeated request meets the same condition until
    // Drops reaches 0, and then gets the very block that was lost.
    if (Drops > 0 && Block == DropAt) {
      --Drops;
      return {};  // no answer at all
    }
    // Counts every answered request, including the one that reports the end and those of an
    // endless body; the heavy test compares it with the engine's bound.
    ++Block;
    if (Endless) return EmulatorDevice::Answer(c, 0, B({1, 2, 3, 4}));
    if (Position >= Reading.size())
      return EndWithError8 ? EmulatorDevice::Answer(c, 8) : EmulatorDevice::Answer(c, 0);
    // substr cuts the last block to what remains, so the position advances by the real size and
    // stops exactly at the end of the body.
    std::string block = Reading.substr(Position, BlockSize);
    Position += block.size();
    return EmulatorDevice::Answer(c, 0, block);
  }

  // The handlers keep a pointer to this object, so it must stay in place for as long as the device
  // can call them.
  void Install(EmulatorDevice& Device) {
    auto on = [&](uint16_t Code, std::string (TScriptedFN::*Fn)(const std::string&)) {
      // Fn is captured by value because the parameter is gone once Install returns, while the
      // handler lives on in the device.
      Device.SetHandler(Code, [this, Fn](const std::string& c, DeviceState&) {
        // The one place where answers take the lock. The member functions must not take it again,
        // since std::mutex is not recursive and would deadlock.
        std::lock_guard<std::mutex> guard(Lock);
        return (this->*Fn)(c);
      });
    };
    on(0xFF0A, &TScriptedFN::FindDocument);
    on(0xFF3A, &TScriptedFN::RequestDocument);
    on(0xFF3B, &TScriptedFN::NextBlock);
    on(0xFF0E, &TScriptedFN::RequestRegistration);
    on(0xFF3C, &TScriptedFN::GetTicket);
    on(0xFF01, &TScriptedFN::GetStatus);
  }

  // The number asked for is ignored: any request gets Body. The announced size is what the tests
  // expect in DataLength.
  std::string RequestDocument(const std::string& c) {
    Start(Body);
    return EmulatorDevice::Answer(c, 0, Le(DocType, 2) + Le(Body.size(), 2));
  }
  std::string RequestRegistration(const std::string& c) {
    Start(Registration);
    return EmulatorDevice::Answer(c, 0, B({0x55}));  // not a value: FFFFh clears TLVData
  }
  // Sent exactly as scripted, with no check of length, which lets a test give a ticket that is too
  // short.
  std::string GetTicket(const std::string& c) { return EmulatorDevice::Answer(c, 0, Ticket); }
  std::string GetStatus(const std::string& c) {
    std::string data = B({3, 0, 0, 1, 0}) + B({24, 5, 6, 12, 0}) + kFNNumber + Le(99, 4);
    return EmulatorDevice::Answer(c, 0, data);
  }
};

// Runs once for each protocol. Each test gets a fresh scripted FN with the default receipt, and
// changes it through Script before the command that should see the change.
class FNDocumentsTest : public enginetest::TProtocolTest {
 protected:
  void SetUp() override {
    fn = std::make_unique<TScriptedFN>();
    fn->Install(emu.Device());
    // One transmission per command, so that a dropped answer fails one Send.
    P.Set_MaxAnsCount(1);
    P.UseCommandTimeout = true;
    P.FCommandTimeout = 300;
    Connect();
    P.DocumentNumber = kNumber;
  }
  template <class F>
  void Script(F&& Change) {
    // The same lock as the handlers take, so a change falls between two answers and never inside
    // one. Change must not call Script itself.
    std::lock_guard<std::mutex> guard(fn->Lock);
    Change(*fn);
  }
  // The expected text comes from the parser itself, so these tests show that the engine passes the
  // whole body on with the right settings, not that the parser's wording is right.
  static std::string ParsedText(const std::string& Body, bool ShowNumbers) {
    TTLVParser parser;
    parser.SetShowTagNumbers(ShowNumbers);
    parser.SetShortDescription(true);
    return parser.ParseTLV(Body);
  }
  std::vector<std::string> Paper() { return emu.Device().State().cash.paper; }

  std::unique_ptr<TScriptedFN> fn;
};

TEST_P(FNDocumentsTest, FreshFindDocumentLearnsTheFactorAndKeepsTheNumber) {
  // A fresh connection: the amount factor is not known yet.
  P.Disconnect();
  // Differs from the number searched for: if the status read replaced DocumentNumber, the search
  // frame below would ask for 1234 instead of 7.
  emu.Device().WithState([](DeviceState& s) { s.documentNumber = 1234; });
  emu.Device().ClearReceived();
  P.DocumentNumber = kNumber;
  ASSERT_EQ(P.FNFindDocument(), 0) << P.ResultCodeDescription;
  const auto received = emu.Device().Received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(linktest::Hex(received.back()), linktest::Hex(B({0xFF, 0x0A}) + kPw + Le(kNumber, 4)));
  EXPECT_EQ(Sent(0x11).size(), 1u);
  EXPECT_EQ(P.DocumentType, 3);
  // As a signed 32-bit value the sign is -19088744.
  EXPECT_EQ(P.FiscalSign, static_cast<int32_t>(kSign));
  EXPECT_EQ(P.Summ1, 123.45 * 10000);
  // The factor is known now: no second status read.
  emu.Device().ClearReceived();
  ASSERT_EQ(P.FNFindDocument(), 0);
  EXPECT_EQ(emu.Device().Received().size(), 1u);
  // A failed status read is the search's result, as is a missing port.
  P.Disconnect();
  // From here the status read fails with 4Fh. The search needs it after a new connection, so it
  // must stop there and send no FN command at all.
  emu.Device().SetHandler(
      0x11, [](const std::string& c, DeviceState&) { return EmulatorDevice::Answer(c, 0x4F); });
  emu.Device().ClearReceived();
  EXPECT_EQ(P.FNFindDocument(), 0x4F);
  EXPECT_EQ(P.ResultCode, 0x4F);
  EXPECT_EQ(P.DocumentNumber, static_cast<int32_t>(kNumber));
  EXPECT_TRUE(Sent(0xFF).empty());
  P.Disconnect();
  P.Set_ComNumber(99);
  EXPECT_EQ(P.FNFindDocument(), -2);
  // The first letter is the Cyrillic U+0421, which looks just like a Latin C; retyping it as Latin
  // would break the comparison.
  EXPECT_EQ(P.ResultCodeDescription,
            "\u0421OM порт недоступен: COM99 не назначен ни одному устройству");
  EXPECT_EQ(P.DocumentNumber, static_cast<int32_t>(kNumber));
}

TEST_P(FNDocumentsTest, DocumentAsTextIsTheTitleAndTheParsedBody) {
  struct Case {
    const char* name;
    bool error8;
    bool showNumbers;
  };
  for (const Case c : {Case{"empty block", false, false}, Case{"error 8", true, true}}) {
    SCOPED_TRACE(c.name);
    Script([&](TScriptedFN& f) { f.EndWithError8 = c.error8; });
    P.ShowTagNumber = c.showNumbers;
    P.DocumentNumber = kNumber;
    // Each pass counts its own commands below, so those of the pass before must go.
    emu.Device().ClearReceived();
    ASSERT_EQ(P.FNGetDocumentAsString(), 0) << P.ResultCodeDescription;
    // An end given as error 8 does not reach the caller here, unlike in ReadFiscalDocumentTLV,
    // which leaves 8 in ResultCode.
    EXPECT_EQ(P.ResultCode, 0);
    const std::string text = P.StringForPrinting;
    EXPECT_EQ(text, TLVDocTypeToStr(3) + "\r\n" + ParsedText(fn->Body, c.showNumbers));
    // The lines of number and sign show what FNFindDocument found.
    EXPECT_NE(text.find("ФД:" + std::to_string(P.DocumentNumber) + "\r\n"), std::string::npos);
    // The cast undoes the negative reading: -19088744 becomes 4275878552 again, the form printed
    // in the text.
    EXPECT_EQ(std::to_string(static_cast<uint32_t>(P.FiscalSign)), kSignText);
    EXPECT_NE(text.find(std::string("ФП:") + kSignText + " ("), std::string::npos);
    // One FF3Bh per block and one for the end.
    EXPECT_EQ(Sent(0xFF).size(), 2 + (fn->Body.size() + 19) / 20 + 1);
  }
}

TEST_P(FNDocumentsTest, RegistrationAsTextHasNoTitle) {
  P.RequestDocumentType = 1;
  P.RegistrationNumber = 2;
  // A leftover single tag: the text reading must replace it with 65535, which asks for all tags,
  // and leave that value in the property.
  P.TagNumber = 1018;
  ASSERT_EQ(P.FNGetDocumentAsString(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.TagNumber, 65535);
  EXPECT_EQ(P.StringForPrinting, ParsedText(fn->Registration, false));
  std::vector<std::string> requests;
  for (const auto& c : Sent(0xFF))
    if (static_cast<uint8_t>(c[1]) == 0x0E) requests.push_back(linktest::Hex(c));
  EXPECT_EQ(requests,
            (std::vector<std::string>{linktest::Hex(B({0xFF, 0x0E}) + kPw + B({2, 0xFF, 0xFF}))}));
  // The scripted answer carried the byte 55h, so an empty value shows that it was not taken for a
  // tag's value.
  EXPECT_TRUE(P.TLVData.empty());
}

TEST_P(FNDocumentsTest, DroppedBlocks) {
  // Twice dropped: the reading goes on and gets the whole body.
  Script([](TScriptedFN& f) {
    // The second block is the one dropped: 20 bytes have already arrived, so a reader that
    // restarted or skipped would give a wrong body.
    f.DropAt = 1;
    f.Drops = 2;
    f.EndWithError8 = true;
  });
  ASSERT_EQ(P.FNRequestFiscalDocumentTLV(), 0);
  EXPECT_EQ(P.DataLength, static_cast<int32_t>(fn->Body.size()));
  EXPECT_EQ(linktest::Hex(P.ReadFiscalDocumentTLV()), linktest::Hex(fn->Body));
  // The code of the end answer stays in ResultCode although the body is complete, so a caller
  // cannot take 8 here as a failed reading.
  EXPECT_EQ(P.ResultCode, 8);
  // Three times: nothing is read.
  Script([](TScriptedFN& f) {
    f.DropAt = 1;
    f.Drops = 3;
  });
  ASSERT_EQ(P.FNRequestFiscalDocumentTLV(), 0);
  // The first block did arrive, but a body cut short is not handed out: the result is empty, and
  // only ResultCode tells why.
  EXPECT_EQ(P.ReadFiscalDocumentTLV(), "");
  EXPECT_EQ(P.ResultCode, -1);
  // The text reading does not retry: the drop's code and the title alone.
  Script([](TScriptedFN& f) {
    f.DropAt = 1;
    f.Drops = 1;
  });
  P.DocumentNumber = kNumber;
  EXPECT_EQ(P.FNGetDocumentAsString(), -1);
  EXPECT_EQ(P.StringForPrinting, TLVDocTypeToStr(3) + "\r\n");
}

// Twice 10,000 exchanges: the bound is the same for both protocols, so one
// is enough, and the sanitizer build leaves it to the normal one.
class FNDocumentsHeavyTest : public FNDocumentsTest {};
INSTANTIATE_TEST_SUITE_P(Protocol2, FNDocumentsHeavyTest, ::testing::Values(2));

TEST_P(FNDocumentsHeavyTest, ABodyThatNeverEndsIsNoBody) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "heavy: the normal build only";
  Script([](TScriptedFN& f) { f.Endless = true; });
  // The body reading gives up at the bound; the record keeps its failure,
  // with no ticket read after it.
  const TFNDocumentRec rec = P.ReadFNDocument(kNumber, true);
  EXPECT_EQ(P.ResultCode, -7);
  EXPECT_EQ(P.ResultCodeDescription, "Неверная длина ответа");
  // Block restarts with each requested body, so this is the count of a single reading.
  EXPECT_EQ(fn->Block, TFiscalPrinter::kMaxFNDocumentBlocks);
  EXPECT_TRUE(rec.Data.empty());
  EXPECT_TRUE(rec.Ticket.Data.empty());
  // The second byte of a command beginning with FFh tells which one it is; 3Ch would be the ticket
  // request.
  for (const auto& c : Sent(0xFF)) EXPECT_NE(static_cast<uint8_t>(c[1]), 0x3C);
  // The text: the title alone.
  P.DocumentNumber = kNumber;
  EXPECT_EQ(P.FNGetDocumentAsString(), -7);
  EXPECT_EQ(P.ResultCodeDescription, "Неверная длина ответа");
  EXPECT_EQ(P.StringForPrinting, TLVDocTypeToStr(3) + "\r\n");
}

TEST_P(FNDocumentsTest, PrintedDocumentEndsWithTheFinishAndKeepsDelayedPrint) {
  for (bool delayed : {false, true}) {
    SCOPED_TRACE(delayed);
    // Each pass compares the whole paper, so lines of the pass before would spoil it.
    emu.Device().WithState([](DeviceState& s) { s.cash.paper.clear(); });
    emu.Device().ClearReceived();
    P.DelayedPrint = delayed;
    // Set to 3 so that the checks below can tell that printing uses its own mode: the property
    // ends as 0, and the final 53h command carries 0.
    P.FinishDocumentMode = 3;
    P.DocumentNumber = kNumber;
    ASSERT_EQ(P.FNPrintDocument(), 0) << P.ResultCodeDescription;
    EXPECT_EQ(P.DelayedPrint, delayed);
    EXPECT_EQ(P.FinishDocumentMode, 0);
    const std::string text = TLVDocTypeToStr(3) + "\r\n" + ParsedText(fn->Body, false);
    EXPECT_EQ(P.StringForPrinting, text);
    std::vector<std::string> lines;
    // Keeps only lines closed by CR LF, and keeps empty ones; text after the last CR LF would be
    // left out.
    for (size_t b = 0, e; (e = text.find("\r\n", b)) != std::string::npos; b = e + 2)
      lines.push_back(text.substr(b, e - b));
    lines.push_back("КОНЕЦ ДОКУМЕНТА");
    EXPECT_EQ(Paper(), lines);
    const auto received = emu.Device().Received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(linktest::Hex(received.back()), linktest::Hex(B({0x53}) + kPw + B({0})));
  }
}

TEST_P(FNDocumentsTest, FiscalBarcodeOfAReceiptOnly) {
  ASSERT_EQ(P.FNReadFiscalBarcode(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.BarCode, std::string("t=20240506T1234&s=123.45&fn=") + kFNNumber +
                           "&i=7&fp=" + kSignText + "&n=1");
  EXPECT_EQ(P.DocumentNumber, static_cast<int32_t>(kNumber));
  Script([](TScriptedFN& f) { f.DocType = 2; });
  // A marker: a refused document type must leave the earlier bar code untouched.
  P.BarCode = "keep";
  EXPECT_EQ(P.FNReadFiscalBarcode(), -9);
  EXPECT_EQ(P.ResultCodeDescription, "Неверное значение свойства DocumentType (2).");
  EXPECT_EQ(P.BarCode, "keep");
}

TEST_P(FNDocumentsTest, Tickets) {
  // A short ticket: -7, the answer kept all the same.
  const std::string ticket =
      B({24, 5, 7, 9, 15}) + std::string(18, '\xA5') + Le(kNumber, 4) + B({0x42});
  // The ticket takes 5 bytes of date and time, 18 of DocumentMac and 4 of number, 27 in all.
  // Cutting at 26 leaves the number one byte short.
  Script([&](TScriptedFN& f) { f.Ticket = ticket.substr(0, 26); });
  EXPECT_EQ(P.FNGetOFDTicketByDocNumber(), -7);
  EXPECT_EQ(P.ResultCodeDescription, "Неверная длина ответа");
  // DocumentData holds the bytes as text, so they are turned back through the same code page
  // before comparing.
  EXPECT_EQ(linktest::Hex(UnicodeToAnsi(P.DocumentData, CP_ACP)),
            linktest::Hex(ticket.substr(0, 26)));
  // A whole one, with the document read before it.
  Script([&](TScriptedFN& f) { f.Ticket = ticket; });
  const TFNDocumentRec rec = P.ReadFNDocument(kNumber, true);
  EXPECT_EQ(rec.DocumentNumber, static_cast<int32_t>(kNumber));
  EXPECT_EQ(rec.DocumentType, 3);
  EXPECT_EQ(rec.DataLength, static_cast<int32_t>(fn->Body.size()));
  EXPECT_EQ(linktest::Hex(rec.Data), linktest::Hex(fn->Body));
  // The full ticket has a 28th byte, 42h, after the number. It does not fail the reading and is
  // kept in Data.
  EXPECT_EQ(linktest::Hex(rec.Ticket.Data), linktest::Hex(ticket));
  EXPECT_EQ(rec.Ticket.DocumentMac, std::string(18, '\xA5'));
  EXPECT_EQ(rec.Ticket.DocumentNum, kNumber);
  EXPECT_DOUBLE_EQ(rec.Ticket.Date, EncodeDate(2024, 5, 7) + EncodeTime(9, 15, 0, 0));
}

TEST_P(FNDocumentsTest, ConfirmationPrintAndSerialNumberReadTheFNTable) {
  emu.Device().WithState([](DeviceState& s) {
    s.fields[{18, 4}] = {"Заводской номер ФН", true, 16, 0, 0};
    s.SetTableText(18, 1, 4, kFNNumber);
    s.fields[{18, 12}] = {"ИНН ОФД", true, 12, 0, 0};
    s.SetTableText(18, 1, 12, "7704358518");
    s.cash.paper.clear();
  });
  Script([](TScriptedFN& f) {
    // Exactly 27 bytes this time, the shortest ticket that still holds the whole number.
    f.Ticket = B({24, 5, 7, 9, 15}) + std::string(18, '\xA5') + Le(kNumber, 4);
  });
  ASSERT_EQ(P.FNPrintOperatorConfirm(), 0) << P.ResultCodeDescription;
  std::string fpo = "ФПО:";
  for (int i = 0; i < 18; ++i) fpo += " A5";
  const std::vector<std::string> lines = {"ПОДТВЕРЖДЕНИЕ",
                                          "ИНН ОФД: 7704358518",
                                          fpo,
                                          std::string("ФН: ") + kFNNumber,
                                          "ФД: 7",
                                          "ДАТА: 07.05.2024 9:15:00",
                                          "КОНЕЦ ДОКУМЕНТА"};
  // Long lines are wrapped: the paper holds the same characters.
  std::string printed, expected;
  // Joining the lines hides where they were wrapped, so the check of the last line is made
  // separately below.
  for (const auto& l : Paper()) printed += l;
  for (const auto& l : lines) expected += l;
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(Paper().back(), "КОНЕЦ ДОКУМЕНТА");
  EXPECT_EQ(P.FieldNumber, 4);

  ASSERT_EQ(P.ReadSerialNumber(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.SerialNumber, "0012345678");
  EXPECT_EQ(P.TableNumber, 18);
  EXPECT_EQ(P.RowNumber, 1);
  // The serial number comes from field 1 of the same row, and the read leaves the table properties
  // pointing there.
  EXPECT_EQ(P.FieldNumber, 1);
}

TEST_P(FNDocumentsTest, RegistrationRequestRefusesBadNumbers) {
  // The registration number travels in one byte and the tag in two, so 255 and 65535 are the
  // largest that fit; the cases step just past each end.
  ExpectRefusals({
      {"registration 256", [](TFiscalPrinter& p) { p.RegistrationNumber = 256; },
       [](TFiscalPrinter& p) { return p.FNRequestRegistrationTLV(); }, "RegistrationNumber"},
      {"registration -1", [](TFiscalPrinter& p) { p.RegistrationNumber = -1; },
       [](TFiscalPrinter& p) { return p.FNRequestRegistrationTLV(); }, "RegistrationNumber"},
      {"tag 65536",
       [](TFiscalPrinter& p) {
         // The case before left -1, which would be refused first and hide the tag. The accepted
         // request below still carries this 1.
         p.RegistrationNumber = 1;
         p.TagNumber = 65536;
       },
       [](TFiscalPrinter& p) { return p.FNRequestRegistrationTLV(); }, "TagNumber"},
      {"tag -1", [](TFiscalPrinter& p) { p.TagNumber = -1; },
       [](TFiscalPrinter& p) { return p.FNRequestRegistrationTLV(); }, "TagNumber"},
  });
  // 1018 is 03FAh, sent low byte first as FA 03. Asked for a single tag, the engine keeps the
  // answer's 55h in TLVData instead of clearing it.
  P.TagNumber = 1018;
  ASSERT_EQ(P.FNRequestRegistrationTLV(), 0);
  EXPECT_EQ(linktest::Hex(Sent(0xFF).back()),
            linktest::Hex(B({0xFF, 0x0E}) + kPw + B({1, 0xFA, 0x03})));
  EXPECT_EQ(linktest::Hex(UnicodeToAnsi(P.TLVData, CP_ACP)), "55");
}

// Covers only the tests of FNDocumentsTest; the heavy class derived from it has its own
// instantiation above, with protocol 2 alone.
INSTANTIATE_TEST_SUITE_P(Protocols, FNDocumentsTest, ::testing::Values(1, 2));

}  // namespace
