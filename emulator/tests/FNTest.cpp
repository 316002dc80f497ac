// The emulator's FN from the host's side: documents formed by registration,
// sessions and receipts read back as FF0Ah and TLV bodies, the block
// reading, the exchange queue, encryption, the tables and the faults.

#include "emulator/EmulatorFN.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <utility>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "emulator/tests/FNTestSupport.h"
#include "foundation/TextEncoding.h"

namespace velkor::emu {
namespace {

// Gives the value of the first item with this tag, so a repeated tag shows just its first value. A
// missing tag records a non-fatal failure and yields an empty string, and the test runs on.
std::string Tag(const Items& items, int tag) {
  for (const auto& [t, v] : items)
    if (t == tag) return v;
  ADD_FAILURE() << "no tag " << tag;
  return {};
}

// The fiscal sign of tag 1077: bytes 3 to 6, most significant first.
uint32_t SignOf1077(const std::string& v) {
  uint32_t x = 0;
  // The bound on v.size() makes a short value give a smaller number instead of a read past its
  // end. Bytes 12 34 56 78 at positions 2 to 5 give 0x12345678; the cast keeps bytes of 0x80 and
  // above from being sign-extended into the upper bits.
  for (size_t i = 2; i < 6 && i < v.size(); ++i) x = x << 8 | static_cast<uint8_t>(v[i]);
  return x;
}

// Reads a body with FF3Bh until an empty block or an error; the blocks and
// the last error byte.
std::vector<std::string> ReadBlocks(EmulatorDevice& dev, uint8_t& end) {
  std::vector<std::string> blocks;
  // The cap ends the loop if the device never signals an end. With one-byte blocks it also limits
  // a readable body to 1000 bytes.
  for (int i = 0; i < 1000; ++i) {
    const std::string a = dev.Execute(Fn(0x3B));
    // Needs an answer of at least three bytes (FFh, the command, the error), so a command faulted
    // into silence cannot be read this way.
    end = static_cast<uint8_t>(a[2]);
    // Two endings are told apart by the caller through end: an empty successful block leaves 0, an
    // error leaves its code. The closing answer itself is not put among the blocks.
    if (end != 0 || a.size() == 3) break;
    blocks.push_back(a.substr(3));
  }
  return blocks;
}

// A block boundary may fall inside a TLV item, so bodies are joined before they are parsed.
std::string Joined(const std::vector<std::string>& blocks) {
  std::string all;
  for (const auto& b : blocks) all += b;
  return all;
}

uint32_t LastDocument(EmulatorDevice& dev) {
  const std::string a = dev.Execute(Fn(0x01));
  // The offset skips the three bytes of header and 26 of the status; the number fills the last
  // four of the status's 30 bytes.
  return static_cast<uint32_t>(LeAt(a, 3 + 26, 4));
}

// The same registration is read by every route the test knows, and the answers are compared with
// one another, so a change to one layout shows up as a disagreement.
TEST(FNTest, RegistrationIsReadBackAsItsDocument) {
  EmulatorDevice dev;
  // A default device already holds a registration as document 1, so an FN without documents must
  // be put in first for the registration to be accepted and numbered 1.
  dev.WithState(MakeFreshFN);
  EXPECT_EQ(dev.Execute(B({0xE0}) + kPw).substr(0, 2), B({0xE0, kErrFNState}));
  EXPECT_EQ(dev.Execute(Fn(0x0A, Le(1, 4))), B({0xFF, 0x0A, kErrFNNoData}));
  // The trailing spaces matter: the fields are fixed at 12 and 20 bytes, and the 32-byte
  // comparisons below rely on that.
  const std::string inn = "7712345671  ";
  const std::string rnm = "0000000002022368    ";
  const std::string reg = dev.Execute(Fn(0x06, inn + rnm + B({4, 0x21})));
  ASSERT_EQ(reg.size(), 3u + 8u);
  ASSERT_EQ(reg.substr(0, 3), B({0xFF, 0x06, 0}));
  const uint32_t number = static_cast<uint32_t>(LeAt(reg, 3, 4));
  const uint32_t sign = static_cast<uint32_t>(LeAt(reg, 7, 4));
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(static_cast<uint8_t>(dev.Execute(Fn(0x01))[3]), kFNFiscal);

  // FF0Ah: type, no ticket, date and time, number, sign, the registration.
  const std::string found = dev.Execute(Fn(0x0A, Le(number, 4)));
  // Positions count from the start of the answer: 3 for the header, 2 for type and ticket flag,
  // then date at 5, number at 10, sign at 14, the two identifiers at 18 and the last two command
  // bytes at 50.
  ASSERT_EQ(found.size(), 3u + 2u + 60u);
  EXPECT_EQ(found.substr(3, 2), B({kDocRegistration, 0}));
  // Year less 2000, month, day, hour and minute. Tag 1012 below holds the same moment as seconds
  // since 1970, with no shift for a time zone.
  EXPECT_EQ(found.substr(5, 5), B({26, 12, 15, 12, 0}));
  EXPECT_EQ(LeAt(found, 10, 4), number);
  EXPECT_EQ(LeAt(found, 14, 4), sign);
  EXPECT_EQ(found.substr(18, 32), inn + rnm);
  EXPECT_EQ(found.substr(50, 2), B({4, 0x21}));

  // FF3Ah then FF3Bh: the body agrees with FF0Ah.
  const std::string head = dev.Execute(Fn(0x3A, Le(number, 4)));
  // Two bytes of document type, then two of body length; the length is checked against what the
  // blocks really add up to.
  ASSERT_EQ(head.size(), 3u + 4u);
  EXPECT_EQ(LeAt(head, 3, 2), kDocRegistration);
  uint8_t end = 0xFF;
  const std::string body = Joined(ReadBlocks(dev, end));
  EXPECT_EQ(end, 0);
  EXPECT_EQ(body.size(), LeAt(head, 5, 2));
  const Items items = ParseTlv(body);
  ASSERT_GE(items.size(), 4u);
  EXPECT_EQ(items[0].first, 1012);
  EXPECT_EQ(LeAt(Tag(items, 1012), 0, 4), 1797336000u);  // 2026-12-15 12:00
  EXPECT_EQ(LeAt(Tag(items, 1040), 0, 4), number);
  EXPECT_EQ(Tag(items, 1041), "9999078900012345");
  EXPECT_EQ(SignOf1077(Tag(items, 1077)), sign);
  EXPECT_EQ(Tag(items, 1018), inn);
  EXPECT_EQ(Tag(items, 1037), rnm);
  EXPECT_EQ(Tag(items, 1062), B({4}));

  // FF0Eh: the whole registration streams the same bytes; one tag its item.
  EXPECT_EQ(dev.Execute(Fn(0x0E, B({1, 0xFF, 0xFF}))).substr(0, 3), B({0xFF, 0x0E, 0}));
  EXPECT_EQ(Joined(ReadBlocks(dev, end)), body);
  // A single tag comes back in the answer itself as a whole TLV item: tag, length 20, value. No
  // block reading follows.
  EXPECT_EQ(dev.Execute(Fn(0x0E, B({1}) + Le(1037, 2))),
            B({0xFF, 0x0E, 0}) + Le(1037, 2) + Le(20, 2) + rnm);
  EXPECT_EQ(dev.Execute(Fn(0x0E, B({2, 0xFF, 0xFF}))), B({0xFF, 0x0E, kErrFNNoData}));

  // The result of the registration and the FN table it filled.
  const std::string result = dev.Execute(Fn(0x09));
  ASSERT_EQ(result.size(), 3u + 64u);
  EXPECT_EQ(result.substr(8, 32), inn + rnm);
  EXPECT_EQ(LeAt(result, 3 + 56, 4), number);
  EXPECT_EQ(LeAt(result, 3 + 60, 4), sign);
  // With one registration made, the first and the last are the same, so the two answers may differ
  // in nothing but the command byte, which is swapped here before comparing.
  EXPECT_EQ(dev.Execute(Fn(0x4C, B({1}))), result.substr(0, 1) + B({0x4C}) + result.substr(2));
  EXPECT_EQ(dev.Execute(B({0x1F}) + kPw + B({kFNTable, 1, 0, 2})), B({0x1F, 0}) + inn);
  EXPECT_EQ(dev.Execute(B({0x1F}) + kPw + B({kFNTable, 1, 0, 5})), B({0x1F, 0, 4}));

  // A re-registration: type 11, with its reason; a second registration is refused.
  EXPECT_EQ(dev.Execute(Fn(0x06, inn + rnm + B({4, 0}))), B({0xFF, 0x06, kErrFNState}));
  // The command has one byte more than FF06h: the reason, here 4, at the end.
  ASSERT_EQ(dev.Execute(Fn(0x34, inn + rnm + B({1, 0, 4}))).substr(0, 3), B({0xFF, 0x34, 0}));
  EXPECT_EQ(dev.Execute(Fn(0x0A, Le(2, 4))).substr(3, 1), B({kDocReregistration}));
  // The pair is registrations left and registrations made. After the first registration it is 11
  // and 1, so the second makes it 10 and 2.
  EXPECT_EQ(dev.Execute(Fn(0x03)).substr(6), B({10, 2}));
}

// The tags of a document's body, read with FF3Ah and FF3Bh.
Items BodyOf(EmulatorDevice& dev, uint32_t number) {
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not compile
  // in a function that returns one. A failed opening is recorded and the reading is still tried.
  EXPECT_EQ(dev.Execute(Fn(0x3A, Le(number, 4))).substr(0, 3), B({0xFF, 0x3A, 0}));
  uint8_t end = 0xFF;
  return ParseTlv(Joined(ReadBlocks(dev, end)));
}

// A text field of the FN table as the host writes it: padded to 64 bytes.
std::string WriteText(EmulatorDevice& dev, int table, int row, int field, const std::string& text,
                      size_t size) {
  // Converted before it is resized, because the size counts bytes of the one-byte code page.
  // "Кассир Петров" becomes 13 bytes and is padded with zeros to 21; a text longer than the field
  // would be cut.
  std::string bytes = UnicodeToAnsi(text, 1251);
  bytes.resize(size, '\0');
  return dev.Execute(B({0x1E}) + kPw + B({table, row, 0, field}) + bytes);
}

TEST(FNTest, ReplacementOfTheFNIsTheNewFNsFirstRegistration) {
  const std::string inn = "7701234560  ";
  const std::string rnm = "0000000001036455    ";
  struct Case {
    const char* what;
    int reportType;  // FF05h's type; -1: not begun
    int sub;
    uint8_t error;
  };
  // FF05h with type 1 begins a replacement, which either registration command may then complete.
  // Without FF05h, or with type 2, a fresh FN has nothing to re-register and FF34h is refused.
  for (const Case c : {Case{"FN replacement as a re-registration", 1, 0x34, 0},
                       Case{"FN replacement as a registration", 1, 0x06, 0},
                       Case{"re-registration not begun", -1, 0x34, kErrFNState},
                       Case{"plain re-registration of a fresh FN", 2, 0x34, kErrFNState}}) {
    SCOPED_TRACE(c.what);
    EmulatorDevice dev;
    dev.WithState(MakeFreshFN);
    ASSERT_EQ(WriteText(dev, 18, 1, 8, "Иванов И.И.", 64), B({0x1E, 0}));
    if (c.reportType >= 0) {
      ASSERT_EQ(dev.Execute(Fn(0x05, B({c.reportType}))), B({0xFF, 0x05, 0}));
    }
    // FF34h carries a reason byte that FF06h lacks, so it is added for that command alone.
    const std::string fields = inn + rnm + B({1, 0}) + (c.sub == 0x34 ? B({1}) : "");
    const std::string a = dev.Execute(Fn(c.sub, fields));
    ASSERT_EQ(Error(a), c.error);
    // The refused cases formed no document, so there is nothing further to read back.
    if (c.error != 0) continue;
    const auto number = static_cast<uint32_t>(LeAt(a, 3, 4));
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(static_cast<uint8_t>(dev.Execute(Fn(0x01))[3]), kFNFiscal);
    // The reason of FF34h is its 1101; the new FN keeps all its re-registrations.
    const Items body = BodyOf(dev, number);
    EXPECT_EQ(Tag(body, 1018), inn);
    // The table's CP1251 name in the FN's code page.
    EXPECT_EQ(Tag(body, 1021), UnicodeToAnsi("Иванов И.И.", 866));
    if (c.sub == 0x34) {
      EXPECT_EQ(Tag(body, 1101), B({1}));
    }
    EXPECT_EQ(dev.Execute(Fn(0x03)).substr(6), B({11, 1}));
    EXPECT_EQ(dev.Execute(Fn(0x09)).substr(8, 32), inn + rnm);
  }
}

// The fiscal sign is the document's: two receipts of one number differ in
// it when their content differs, and the same content signs alike.
TEST(FNTest, TheFiscalSignFollowsTheDocumentsContent) {
  // Each call starts from its own DeviceState with no documents, so the number is 1 every time and
  // nothing but the total and the minute can change the sign.
  const auto sign = [](uint64_t Total, uint8_t Minute) {
    DeviceState s;
    s.time[1] = Minute;
    const std::string tags = FNTlv(1020, LeBytes(Total, 5));
    const uint32_t number = FormFNDocument(s, kDocReceipt, B({1}) + LeBytes(Total, 5), tags);
    EXPECT_EQ(number, 1u);
    return s.fn.documents.back().fiscalSign;
  };
  const uint32_t first = sign(9100, 0);
  EXPECT_EQ(sign(9100, 0), first);
  EXPECT_NE(sign(18100, 0), first);
  EXPECT_NE(sign(9100, 1), first);
  // Rules out a sign that was simply left unset.
  EXPECT_NE(first, 0u);
}

TEST(FNTest, ClosingTheFiscalModeNamesItsCashierAndEndsTheFiscalLife) {
  EmulatorDevice dev;
  // The administrator's name (row 30) is the cashier of the command he sends.
  ASSERT_EQ(WriteText(dev, 2, 30, 2, "Кассир Петров", 21), B({0x1E, 0}));
  const std::string a = dev.Execute(Fn(0x3E));
  ASSERT_EQ(a.substr(0, 3), B({0xFF, 0x3E, 0}));
  ASSERT_EQ(a.size(), 3u + 8u);
  const auto number = static_cast<uint32_t>(LeAt(a, 3, 4));
  // The number in the answer must be the one the FN's status now gives as its last document.
  EXPECT_EQ(number, LastDocument(dev));
  EXPECT_EQ(dev.Execute(Fn(0x0A, Le(number, 4))).substr(3, 1), B({kDocFiscalClose}));
  const Items body = BodyOf(dev, number);
  EXPECT_EQ(Tag(body, 1021), UnicodeToAnsi("Кассир Петров", 866));
  // The test never wrote this value: it belongs to the registration a default device starts with,
  // and the closing document takes it from there.
  EXPECT_EQ(Tag(body, 1037), "0000000001036455    ");
  EXPECT_EQ(static_cast<uint8_t>(dev.Execute(Fn(0x01))[3]), kFNPostFiscal);
  // Once: the FN is out of its fiscal mode; no registration, session or
  // settlement report after it.
  EXPECT_EQ(dev.Execute(Fn(0x3E)), B({0xFF, 0x3E, kErrFNState}));
  EXPECT_EQ(dev.Execute(Fn(0x05, B({2}))), B({0xFF, 0x05, kErrFNState}));
  EXPECT_EQ(dev.Execute(Fn(0x38)), B({0xFF, 0x38, kErrFNState}));
  EXPECT_EQ(Error(dev.Execute(B({0xE0}) + kPw)), kErrFNState);
  // With the session open the FN refuses to close.
  EmulatorDevice open;
  open.WithState([](DeviceState& s) { FNOpenSession(s); });
  EXPECT_EQ(open.Execute(Fn(0x3E)), B({0xFF, 0x3E, kErrFNState}));
}

// The extended work modes and reason codes a host writes into the FN table
// before a report go into that registration: FF09h/FF4Ch at 39 and 52,
// FF0Ah at 47 and 60; an FN of the 48-byte answers gives the reason at 39
// and 47 instead. The body names the device by its serial number (1013).
TEST(FNTest, RegistrationsKeepTheFNTableFieldsWrittenBeforeThem) {
  EmulatorDevice dev;
  dev.WithState(MakeFreshFN);
  // An ASSERT that fails in this lambda leaves the lambda and not the test, so later steps still
  // run after a refused write.
  const auto write = [&](int field, const std::string& value) {
    ASSERT_EQ(dev.Execute(B({0x1E}) + kPw + B({kFNTable, 1, 0, field}) + value), B({0x1E, 0}));
  };
  const std::string inn = "7712345671  ";
  const std::string rnm = "0000000002022368    ";
  write(21, B({0x81}));
  // The value sets the lowest and the highest bit of the four bytes, so a field cut short or read
  // in the wrong byte order would not come back equal.
  write(22, Le(0x80000001u, 4));
  ASSERT_EQ(dev.Execute(Fn(0x06, inn + rnm + B({1, 0x04}))).substr(0, 3), B({0xFF, 0x06, 0}));
  write(21, B({0x10}));
  write(22, Le(0x00200040u, 4));
  ASSERT_EQ(dev.Execute(Fn(0x34, inn + rnm + B({1, 0x04, 2}))).substr(0, 3), B({0xFF, 0x34, 0}));
  // Both fields are cleared before anything is read. The values found below can therefore come
  // from the stored registrations and not from the live table.
  write(21, B({0}));
  write(22, Le(0, 4));

  struct Case {
    const char* name;
    std::string command;
    size_t size, modes, reasons;  // answer fields; offsets within them
    // A reasons offset of 0 means the answer has no such field, as in FF0Ah of a first
    // registration, and its check is skipped.
    uint32_t modesValue, reasonsValue;
  };
  // FF0Ah puts type and ticket flag before its fields, hence the 2 added to its sizes and offsets.
  // The reasons at 60 take four bytes, which makes 64 for a re-registration against 60 for a
  // registration.
  const Case cases[] = {
      {"FF09h: the last one", Fn(0x09), 64, 39, 52, 0x10, 0x00200040u},
      {"FF4Ch 1", Fn(0x4C, B({1})), 64, 39, 52, 0x81, 0x80000001u},
      {"FF4Ch 2", Fn(0x4C, B({2})), 64, 39, 52, 0x10, 0x00200040u},
      {"FF0Ah of the registration", Fn(0x0A, Le(1, 4)), 2 + 60, 2 + 47, 0, 0x81, 0},
      {"FF0Ah of the re-registration", Fn(0x0A, Le(2, 4)), 2 + 64, 2 + 47, 2 + 60, 0x10,
       0x00200040u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string a = dev.Execute(c.command);
    ASSERT_EQ(a.size(), 3 + c.size);
    EXPECT_EQ(static_cast<uint8_t>(a[3 + c.modes]), c.modesValue);
    if (c.reasons != 0) {
      EXPECT_EQ(LeAt(a, 3 + c.reasons, 4), c.reasonsValue);
    }
  }
  EXPECT_EQ(dev.Execute(Fn(0x0E, B({2}) + Le(1013, 2))),
            B({0xFF, 0x0E, 0}) + Le(1013, 2) + Le(10, 2) + "0012345678");

  // The 48-byte FN: the reason after the work mode, then number and sign.
  dev.WithState([](DeviceState& s) { s.fn.shortRegistrationAnswers = true; });
  ASSERT_EQ(dev.Execute(Fn(0x34, inn + rnm + B({1, 0x04, 3}))).substr(0, 3), B({0xFF, 0x34, 0}));
  const std::string last = dev.Execute(Fn(0x09));
  ASSERT_EQ(last.size(), 3u + 48u);
  EXPECT_EQ(static_cast<uint8_t>(last[3 + 39]), 3);
  // With the reason byte at 39 the number starts at 40 and the sign at 44, which ends the answer
  // at 48.
  EXPECT_EQ(LeAt(last, 3 + 40, 4), 3u);
  const std::string found = dev.Execute(Fn(0x0A, Le(3, 4)));
  ASSERT_EQ(found.size(), 3u + 2u + 48u);
  EXPECT_EQ(static_cast<uint8_t>(found[5 + 47]), 3);
  // Registration 1 was made under the long layout, yet FF4Ch now answers short: its layout follows
  // the current setting, unlike the FF0Ah answer below.
  EXPECT_EQ(dev.Execute(Fn(0x4C, B({1}))).size(), 3u + 48u);
  // Formed before: its FF0Ah stays long.
  EXPECT_EQ(dev.Execute(Fn(0x0A, Le(2, 4))).size(), 3u + 2u + 64u);
}

TEST(FNTest, BlocksOfTheSetSizeEndAsSet) {
  struct Case {
    size_t blockSize;
    bool error8;
  };
  // Both ways to end a reading are run with small blocks. Sizes 7 and 1 force items to be split
  // between blocks, even inside a tag or a length.
  for (const Case c : {Case{250, false}, Case{7, false}, Case{7, true}, Case{1, true}}) {
    SCOPED_TRACE(::testing::Message() << c.blockSize << (c.error8 ? " error 8" : ""));
    EmulatorDevice dev;
    dev.WithState([&](DeviceState& s) {
      s.fn.blockSize = c.blockSize;
      s.fn.endWithError8 = c.error8;
    });
    EXPECT_EQ(dev.Execute(Fn(0x3B)), B({0xFF, 0x3B, kErrFNState})) << "no reading open";
    const std::string head = dev.Execute(Fn(0x3A, Le(1, 4)));
    ASSERT_EQ(head.substr(0, 3), B({0xFF, 0x3A, 0}));
    uint8_t end = 0;
    const auto blocks = ReadBlocks(dev, end);
    EXPECT_EQ(end, c.error8 ? kErrFNNoData : 0);
    // The loop and back() below need at least one block, so an empty reading stops the test here.
    ASSERT_FALSE(blocks.empty());
    // All but the last block must be full; the last may be shorter.
    for (size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_EQ(blocks[i].size(), c.blockSize);
    EXPECT_LE(blocks.back().size(), c.blockSize);
    const std::string body = Joined(blocks);
    EXPECT_EQ(body.size(), LeAt(head, 5, 2));
    ParseTlv(body);
    // Either ending closes the reading, so one more FF3Bh gets the same refusal as before any
    // reading was opened.
    EXPECT_EQ(dev.Execute(Fn(0x3B)), B({0xFF, 0x3B, kErrFNState})) << "the reading is over";
  }
}

TEST(FNTest, ReceiptBecomesATypeThreeDocumentWithItsTags) {
  EmulatorDevice dev;
  ASSERT_EQ(dev.Execute(B({0xE0}) + kPw), B({0xE0, 0, 30}));
  // Document 1 is the default device's registration, so opening the session forms document 2.
  EXPECT_EQ(dev.Execute(Fn(0x0A, Le(2, 4))).substr(3, 2), B({kDocSessionOpen, 0}));
  // The bytes are a well-formed item: a two-byte tag, length 1 and one byte of value. The refusal
  // is therefore about the missing receipt item and not the format.
  EXPECT_EQ(dev.Execute(Fn(0x4D, B({0x01, 0x02, 0x01, 0x00, 0x07}))), B({0xFF, 0x4D, kErrFNState}))
      << "no item yet";
  // A document's tag goes to the receipt once it is open.
  const std::string buyer = FNTlv(1192, "AB12");
  EXPECT_EQ(dev.Execute(Fn(0x0C, buyer)), B({0xFF, 0x0C, kErrReceiptClosed}));
  // 2 x 10.50, "Хлеб".
  std::string name = UnicodeToAnsi("Хлеб", 1251);
  name.resize(40, '\0');
  // Quantity is in thousandths and price in hundredths: 2000 x 1050 / 1000 = 2100. This sale also
  // opens the receipt, which is why the tag refused just above is accepted after it.
  ASSERT_EQ(dev.Execute(B({0x80}) + kPw + Le(2000, 5) + Le(1050, 5) + B({1, 0, 0, 0, 0}) + name),
            B({0x80, 0, 30}));
  ASSERT_EQ(dev.Execute(Fn(0x0C, buyer)), B({0xFF, 0x0C, 0}));
  const std::string mark = FNTlv(1162, B({1, 2, 3}));
  // FF4Dh attaches its tag to the item just sold, FF0Ch to the receipt as a whole. The checks
  // below find 1162 inside 1059 and 1192 beside it.
  ASSERT_EQ(dev.Execute(Fn(0x4D, mark)), B({0xFF, 0x4D, 0}));
  // More than a frame holds goes through the data buffer.
  const std::string user = FNTlv(1084, FNTlv(1085, std::string(60, 'a')) + FNTlv(1086, "b"));
  // An item's header takes 4 bytes, so the inner items are 64 and 5 bytes and the outer one 73.
  // That makes block 0 of 64 bytes and block 1 of 9.
  for (size_t at = 0, n = 0; at < user.size(); at += 64, ++n)
    ASSERT_EQ(dev.Execute(B({0xDD}) + kPw + B({1, static_cast<int>(n)}) + user.substr(at, 64)),
              B({0xDD, 0, 30}));
  ASSERT_EQ(dev.Execute(Fn(0x64)), B({0xFF, 0x64, 0}));
  // 30.00 is paid for 21.00. The document must record the total of 2100 and not the sum handed
  // over.
  ASSERT_EQ(dev.Execute(B({0x85}) + kPw + Le(3000, 5) + Z(15) + Z(2) + Z(4) + Z(40)).substr(0, 2),
            B({0x85, 0}));

  const uint32_t number = LastDocument(dev);
  EXPECT_EQ(number, 3u);
  const std::string found = dev.Execute(Fn(0x0A, Le(number, 4)));
  // After type and ticket flag come 13 bytes of date, number and sign, then 6 of the receipt's
  // own: one for its type and five for the total, starting at 18.
  ASSERT_EQ(found.size(), 3u + 2u + 13u + 6u);
  EXPECT_EQ(found.substr(3, 2), B({kDocReceipt, 0}));
  EXPECT_EQ(found.substr(18), B({1}) + Le(2100, 5));
  ASSERT_EQ(dev.Execute(Fn(0x3A, Le(number, 4))).substr(0, 5), B({0xFF, 0x3A, 0, 3, 0}));
  uint8_t end = 0;
  const Items items = ParseTlv(Joined(ReadBlocks(dev, end)));
  std::vector<int> order;
  for (const auto& [tag, value] : items) order.push_back(tag);
  // The order is part of the check: the document's header tags, the item before the total, then
  // the host's tags in the order they were sent.
  EXPECT_EQ(order, (std::vector<int>{1012, 1040, 1041, 1077, 1054, 1059, 1020, 1192, 1084}));
  EXPECT_EQ(SignOf1077(Tag(items, 1077)), LeAt(found, 14, 4));
  EXPECT_EQ(Tag(items, 1054), B({1}));
  // In the body a sum takes as many bytes as it needs: 2100 is 0834h and fits two, while FF0Ah
  // gives the same total in five.
  EXPECT_EQ(Tag(items, 1020), Le(2100, 2));
  EXPECT_EQ(Tag(items, 1192), "AB12");
  EXPECT_EQ(FNTlv(1084, Tag(items, 1084)), user);
  const Items item = ParseTlv(Tag(items, 1059));
  // The 40-byte field of the sale comes back without its zero padding and in the FN's code page.
  EXPECT_EQ(Tag(item, 1030), UnicodeToAnsi("Хлеб", 866));
  EXPECT_EQ(Tag(item, 1079), Le(1050, 2));
  // The first byte is the number of decimal places: 2000 with 3 places is 2.
  EXPECT_EQ(Tag(item, 1023), B({3}) + Le(2000, 2));
  EXPECT_EQ(Tag(item, 1043), Le(2100, 2));
  EXPECT_EQ(Tag(item, 1162), B({1, 2, 3}));

  // The Z report: the session-closing report, and the session closed.
  ASSERT_EQ(dev.Execute(B({0x41}) + kPw), B({0x41, 0, 30}));
  EXPECT_EQ(dev.Execute(Fn(0x0A, Le(4, 4))).substr(3, 2), B({kDocSessionClose, 0}));
  EXPECT_EQ(dev.Execute(Fn(0x40)), B({0xFF, 0x40, 0, 0, 1, 0, 0, 0}));
}

TEST(FNTest, ExchangeQueueDrainsEveryNthPoll) {
  EmulatorDevice dev;
  ASSERT_EQ(dev.Execute(B({0xE0}) + kPw), B({0xE0, 0, 30}));
  ASSERT_EQ(dev.Execute(B({0x41}) + kPw), B({0x41, 0, 30}));
  // The opening and the closing of the session wait. The registration does not, as it has its
  // ticket from the start.
  EXPECT_EQ(dev.Execute(Fn(0x3F)), B({0xFF, 0x3F, 0, 2, 0}));
  EXPECT_EQ(dev.Execute(Fn(0x3C, Le(2, 4))), B({0xFF, 0x3C, kErrFNNoData}));
  EXPECT_EQ(dev.Execute(Fn(0x3C, Le(1, 4))).size(), 3u + 27u) << "the registration's ticket";
  dev.WithState([](DeviceState& s) { s.fn.drainEvery = 2; });
  // Asking is itself a poll and moves the queue, so the number and order of these calls matter.
  auto count = [&] {
    const std::string a = dev.Execute(Fn(0x39));
    EXPECT_EQ(a.size(), 3u + 13u);
    return LeAt(a, 5, 2);
  };
  // The first poll of the five. With a drain on every second one, the second and the fourth each
  // send a document before answering, so the counts run 2, 1, 1, 0, 0.
  const std::string first = dev.Execute(Fn(0x39));
  EXPECT_EQ(LeAt(first, 5, 2), 2u);
  EXPECT_EQ(LeAt(first, 7, 4), 2u) << "the first unsent document";
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(count(), 0u);
  EXPECT_EQ(count(), 0u);
  const std::string ticket = dev.Execute(Fn(0x3C, Le(2, 4)));
  ASSERT_EQ(ticket.size(), 3u + 27u);
  // The last four bytes of a ticket are the number of the document it belongs to.
  EXPECT_EQ(LeAt(ticket, 3 + 23, 4), 2u);
  EXPECT_EQ(dev.Execute(Fn(0x3F)), B({0xFF, 0x3F, 0, 0, 0}));
  // The settlement report counts what waits: nothing now.
  const std::string report = dev.Execute(Fn(0x38));
  ASSERT_EQ(report.size(), 3u + 15u);
  // Eight bytes of number and sign follow the header, so the counters start at 11.
  EXPECT_EQ(report.substr(11), Z(7));
  dev.WithState([](DeviceState& s) { s.fn.drainEvery = 0; });
  // The one waiting document is the settlement report formed above: it was counted after its own
  // answer had been made.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(count(), 1u) << "never drains";
}

TEST(FNTest, EncryptionIsUndoneByDecryption) {
  EmulatorDevice dev;
  const std::string plain = "secret data";
  const std::string sealed = dev.Execute(Fn(0x78, plain));
  ASSERT_EQ(sealed.size(), 3u + plain.size());
  EXPECT_NE(sealed.substr(3), plain);
  EXPECT_EQ(dev.Execute(Fn(0x79, sealed.substr(3))), B({0xFF, 0x79, 0}) + plain);
  // No data in the command and nothing in the buffer yet.
  EXPECT_EQ(dev.Execute(Fn(0x78)), B({0xFF, 0x78, kErrFNNoData}));
  // Without data: the buffer of block type 1; its block 0 starts anew.
  std::string big;
  // The bytes run from 0 to 249, so a zero at the very start shows that length is not taken from a
  // terminator. They go out as blocks of 64, 64, 64 and 58.
  for (int i = 0; i < 250; ++i) big += static_cast<char>(i);
  for (size_t at = 0, n = 0; at < big.size(); at += 64, ++n)
    dev.Execute(B({0xDD}) + kPw + B({1, static_cast<int>(n)}) + big.substr(at, 64));
  const std::string bigSealed = dev.Execute(Fn(0x78));
  ASSERT_EQ(bigSealed.size(), 3u + 250u);
  // Sending block 0 again discards the 250 bytes still buffered; otherwise they would be decrypted
  // too. The first 64 sealed bytes must decrypt without the rest.
  dev.Execute(B({0xDD}) + kPw + B({1, 0}) + bigSealed.substr(3, 64));
  EXPECT_EQ(dev.Execute(Fn(0x79)), B({0xFF, 0x79, 0}) + big.substr(0, 64));
  // Spelled out by hand in order to carry a wrong password, 99, in the four bytes after the
  // command.
  EXPECT_EQ(dev.Execute(B({0xFF, 0x78, 99, 0, 0, 0})), B({0xFF, 0x78, kErrBadPassword}));
}

TEST(FNTest, ImplementationIsFortyEightBytesOfCodePage866) {
  EmulatorDevice dev;
  dev.WithState([](DeviceState& s) {
    s.fn.implementation = "ФН-1.2 исп. 7";
    s.fn.implementationPad = '\0';
  });
  // Thirteen characters make thirteen bytes, so 35 bytes of padding follow.
  const std::string text =
      B({0x94, 0x8D, '-', '1', '.', '2', ' ', 0xA8, 0xE1, 0xAF, '.', ' ', '7'});
  EXPECT_EQ(dev.Execute(Fn(0x74)), B({0xFF, 0x74, 0}) + text + Z(48 - text.size()));
  dev.WithState([](DeviceState& s) {
    // Longer than the field: the text is cut to 48 and the padding character has no place to
    // appear.
    s.fn.implementation = std::string(60, 'x');
    s.fn.implementationPad = ' ';
  });
  EXPECT_EQ(dev.Execute(Fn(0x74)), B({0xFF, 0x74, 0}) + std::string(48, 'x'));
  EXPECT_EQ(dev.Execute(B({0xFF, 0x74, 99, 0, 0, 0})), B({0xFF, 0x74, kErrBadPassword}));
}

TEST(FNTest, DocumentSizeIsWhatWaitsToGoOut) {
  EmulatorDevice dev;
  // Document 1 has its ticket, nothing waits.
  EXPECT_EQ(dev.Execute(Fn(0x75)), B({0xFF, 0x75, 0}) + Le(0, 4) + Le(0, 4));
  size_t body = 0;
  size_t notification = 0;
  dev.WithState([&](DeviceState& s) {
    FormFNDocument(s, kDocSessionOpen, Le(1, 2), FNTlv(1038, Le(1, 4)));
    FormFNDocument(s, kDocReceipt, B({1}) + Le(500, 5), FNTlv(1020, B({0xF4, 0x01})));
    // Index 0 is the registration, which has its ticket, so index 1 is the first document that
    // waits. The sizes are taken here while the state is at hand.
    body = FNDocumentBody(s.fn, s.fn.documents[1]).size();
    AddFNNotification(s, std::string(300, 'n'));
    AddFNNotification(s, std::string(20, 'm'));
    notification = s.fn.notifications.waiting.front().data.size();
  });
  ASSERT_GT(notification, 300u);
  // The first of the two without a ticket, the first notification.
  EXPECT_EQ(dev.Execute(Fn(0x75)), B({0xFF, 0x75, 0}) + Le(body, 4) + Le(notification, 4));
  EXPECT_EQ(dev.Execute(B({0xFF, 0x75, 99, 0, 0, 0})), B({0xFF, 0x75, kErrBadPassword}));
}

TEST(FNTest, PaymentAndServiceCommandsCarryNoPassword) {
  EmulatorDevice dev;
  EXPECT_EQ(dev.Execute(B({0xFF, 0x50, 2, 1, 0}) + Le(12345, 5) + "PAY-1" + B({0})),
            B({0xFF, 0x50, 0}));
  // The answer is no echo of the command: the command's final zero byte is not repeated, and a
  // zero now stands between the amount and the identifier.
  EXPECT_EQ(dev.Execute(B({0xFF, 0x51})),
            B({0xFF, 0x51, 0, 2, 1}) + Le(12345, 5) + B({0}) + "PAY-1");
  EXPECT_EQ(dev.Execute(B({0xFF, 0x52, 1})), B({0xFF, 0x52, 0}) + "PAY-1");
  EXPECT_EQ(dev.Execute(B({0xFF, 0x52, 9})), B({0xFF, 0x52, kErrFNNoData}));
  const std::string token = dev.Execute(B({0xFF, 0x53}));
  ASSERT_EQ(token.size(), 3u + 10u);
  // Two requests in a row must get different tokens.
  EXPECT_NE(dev.Execute(B({0xFF, 0x53})), token);

  EXPECT_EQ(dev.Execute(B({0xFE, 0x03, 0x41, 12, 0, 24, 0}) + std::string(48, 'g')), B({0xFE, 0}));
  EXPECT_EQ(dev.Execute(B({0xFE, 0x09, 0, 0, 0, 0})).size(), 2u + 32u);
  EXPECT_EQ(dev.Execute(B({0xFE, 0xEC, 0, 0, 0, 0})), B({0xFE, 0}) + Le(12, 4));
  EXPECT_EQ(dev.Execute(B({0xFE, 0xF2}) + "ya.ru"), B({0xFE, 0, 0}) + Le(15, 4));
  EXPECT_EQ(dev.Execute(B({0xFE, 0xF3, 0, 0, 0, 0})), B({0xFE, 0}));
  EXPECT_EQ(dev.Execute(B({0xFE, 0xF4, 0, 0, 0, 0})).size(), 2u + 128u);
  EXPECT_EQ(dev.Execute(B({0xFE, 0x05, 0, 0, 0, 0})), B({0xFE, 0})) << "the others still answer";
  EXPECT_EQ(dev.Execute(Fn(0x4E, B({0, 3, 1}) + std::string(128, 'x'))), B({0xFF, 0x4E, 0}));
  // One byte over the 128 that a block may hold. It is refused and not stored, so the state below
  // has a single block.
  EXPECT_EQ(dev.Execute(Fn(0x4E, B({0, 4, 1}) + std::string(129, 'x'))),
            B({0xFF, 0x4E, kErrFNBadFormat}));
  EXPECT_EQ(dev.Execute(Fn(0x63)), B({0xFF, 0x63, 0}) + Le(1825, 4) + Le(30, 4) + B({0}));
  // A negative fill leaves out the last byte of the answer, making 8 bytes instead of 9.
  dev.WithState([](DeviceState& s) { s.fn.markingFill = -1; });
  EXPECT_EQ(dev.Execute(Fn(0x63)).size(), 3u + 8u);

  const DeviceState s = dev.State();
  ASSERT_EQ(s.fonts.glyphs.size(), 1u);
  EXPECT_EQ(s.fonts.glyphs[0].code, 0x41);
  EXPECT_EQ(s.fonts.glyphs[0].data.size(), 48u);
  EXPECT_EQ(s.fn.lastPingUrl, "ya.ru");
  EXPECT_EQ(s.fn.reboots, 1);
  EXPECT_EQ(s.fn.paymentAmount, 12345u);
  ASSERT_EQ(s.fn.sdBlocks.size(), 1u);
  // The number was sent low byte first: 3 + 1 x 256 = 259.
  EXPECT_EQ(s.fn.sdBlocks[0].number, 259);
  EXPECT_EQ(s.fn.sdBlocks[0].data, std::string(128, 'x'));
}

TEST(FNTest, TablesFollowTheFNSettings) {
  EmulatorDevice dev;
  auto fieldCount = [&] {
    return static_cast<uint8_t>(dev.Execute(B({0x2D}) + kPw + B({18})).back());
  };
  auto fieldName = [&](int table, int field) {
    const std::string a = dev.Execute(B({0x2E}) + kPw + B({table, field}));
    // The name fills 40 bytes after the two-byte header and is cut at its first zero. If it has
    // none, find gives npos and the whole field is kept.
    return AnsiToUnicode(a.substr(2, 40).substr(0, a.substr(2, 40).find('\0')), 1251);
  };
  EXPECT_EQ(fieldCount(), 25);
  EXPECT_EQ(fieldName(18, 25), "Часовая зона");
  // The FFD version and the firmware's highest.
  EXPECT_EQ(dev.Execute(B({0x1F}) + kPw + B({17, 1, 0, 17})), B({0x1F, 0, 4}));
  dev.WithState([](DeviceState& s) {
    // With 24 fields, field 25 is hidden but not removed: the name given to it here is seen once
    // the count is back at 25.
    s.fn.tableFields = 24;
    s.fields[{kFNTable, 25}].name = "ЗАРЕЗЕРВИРОВАНО";
    SetFFDVersion(s, 3, 4);
  });
  EXPECT_EQ(fieldCount(), 24);
  EXPECT_EQ(dev.Execute(B({0x2E}) + kPw + B({18, 25})), B({0x2E, kErrBadTable}));
  dev.WithState([](DeviceState& s) { s.fn.tableFields = 25; });
  EXPECT_EQ(fieldName(18, 25), "ЗАРЕЗЕРВИРОВАНО");
  EXPECT_EQ(dev.Execute(B({0x1F}) + kPw + B({17, 1, 0, 17})), B({0x1F, 0, 3}));
  // After the name come type, size, lowest and highest value: a number of one byte, from 0 to 4.
  // The highest is what makes the write of 5 fail and that of 4 succeed.
  EXPECT_EQ(dev.Execute(B({0x2E}) + kPw + B({17, 17})).substr(42), B({0, 1, 0, 4}));
  EXPECT_EQ(dev.Execute(B({0x1E}) + kPw + B({17, 1, 0, 17, 5})), B({0x1E, 0x33}));
  EXPECT_EQ(dev.Execute(B({0x1E}) + kPw + B({17, 1, 0, 17, 4})), B({0x1E, 0}));
  EXPECT_EQ(dev.Execute(B({0x1F}) + kPw + B({17, 1, 0, 17})), B({0x1F, 0, 4}));
  // The FN table's texts and the OFD table's hosts and ports.
  struct Field {
    int table, field;
    bool text;
    int size;
  };
  for (const Field f : {Field{18, 1, true, 20}, Field{18, 2, true, 12}, Field{18, 3, true, 20},
                        Field{18, 4, true, 16}, Field{18, 7, true, 64}, Field{18, 8, true, 64},
                        Field{18, 9, true, 64}, Field{18, 10, true, 64}, Field{18, 11, true, 64},
                        Field{18, 12, true, 12}, Field{18, 21, false, 1}, Field{18, 22, false, 4},
                        Field{19, 1, true, 64}, Field{19, 2, false, 2}, Field{19, 5, true, 64},
                        Field{19, 6, false, 2}}) {
    SCOPED_TRACE(::testing::Message() << f.table << "." << f.field);
    const std::string a = dev.Execute(B({0x2E}) + kPw + B({f.table, f.field}));
    ASSERT_GE(a.size(), 44u);
    EXPECT_EQ(a.substr(42, 2), B({f.text ? 1 : 0, f.size}));
    // A value comes back at the full width of its field, however short the text in it is.
    EXPECT_EQ(dev.Execute(B({0x1F}) + kPw + B({f.table, 1, 0, f.field})).size(), 2u + f.size);
  }
  EXPECT_EQ(dev.Execute(B({0x1F}) + kPw + B({18, 1, 0, 4})).substr(2), "9999078900012345");
}

TEST(FNTest, FaultsByCommandCode) {
  EmulatorDevice dev;
  dev.WithState([](DeviceState& s) {
    s.fn.faults[0xFF01].shortBy = 1;
    // Two answers are replaced by error 3, after which the command works as usual.
    s.fn.faults[0xFF3B] = {0, 2, 0x03, 0};
    s.fn.faults[0xFF04].dropCount = 2;
    s.fn.faults[0xFEEC].dropCount = 1;
  });
  EXPECT_EQ(dev.Execute(Fn(0x01)).size(), 3u + 29u);
  EXPECT_EQ(dev.Execute(Fn(0x01)).size(), 3u + 29u) << "every answer";
  EXPECT_EQ(dev.Execute(Fn(0x02)).size(), 3u + 16u) << "other codes whole";
  EXPECT_EQ(dev.Execute(B({0xFF, 0x01, 99, 0, 0, 0})), B({0xFF, 0x01, kErrBadPassword}))
      << "a refusal is not cut";
  // The reading is opened first, so that the next FF3Bh answers can only be refused by the fault.
  dev.Execute(Fn(0x3A, Le(1, 4)));
  EXPECT_EQ(dev.Execute(Fn(0x3B)), B({0xFF, 0x3B, 0x03}));
  EXPECT_EQ(dev.Execute(Fn(0x3B)), B({0xFF, 0x3B, 0x03}));
  EXPECT_EQ(dev.Execute(Fn(0x3B)).substr(3, 2), Le(1012, 2)) << "the reading did not move";
  // The error stays recorded even though the block after it was read successfully.
  EXPECT_EQ(dev.State().lastError, 0x03);
  EXPECT_EQ(dev.Execute(Fn(0x04)), "");
  EXPECT_EQ(dev.Execute(Fn(0x04)), "");
  EXPECT_EQ(dev.Execute(Fn(0x04)).substr(0, 3), B({0xFF, 0x04, 0}));
  EXPECT_EQ(dev.Execute(B({0xFE, 0xEC, 0, 0, 0, 0})), "");
  EXPECT_EQ(dev.Execute(B({0xFE, 0xEC, 0, 0, 0, 0})).size(), 6u);
}

// Protocol 2 frames of the host's side.
uint16_t Crc(const std::string& s) {
  // CRC-16 with start value FFFFh and polynomial 1021h, highest bit first and with no final
  // inversion; "123456789" gives 29B1h. The casts drop the bit shifted out at the top.
  uint16_t crc = 0xFFFF;
  for (char c : s) {
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
    for (int i = 0; i < 8; ++i)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

std::string Frame2(uint16_t number, const std::string& data) {
  // The length counts the frame number and the data but not the checksum: a 6-byte command gives
  // 8. The checksum covers the length and number as well.
  std::string body = Le(data.size() + 2, 2) + Le(number, 2) + data;
  body += Le(Crc(body), 2);
  std::string frame = B({0x8F});
  for (char c : body) {
    // Inside a frame 8Fh would look like a new start, so it is sent as 9Fh 81h, and 9Fh itself as
    // 9Fh 83h. This comes after the checksum, which is computed over the plain bytes and is
    // escaped like the rest.
    if (static_cast<uint8_t>(c) == 0x8F) {
      frame += B({0x9F, 0x81});
    } else if (static_cast<uint8_t>(c) == 0x9F) {
      frame += B({0x9F, 0x83});
    } else {
      frame += c;
    }
  }
  return frame;
}

TEST(FNTest, DroppedCommandIsSilentThroughTheHostsRepeatsOfItsFrame) {
  Emulator emu(2);
  const std::string path = emu.StartPty();
  // A single drop must cover all four sends below, because they repeat one frame with one number.
  emu.Device().WithState([](DeviceState& s) { s.fn.faults[0xFF02].dropCount = 1; });
  TPtyHost host(path, B115200);
  const std::string command = Fn(0x02);
  // The host tries one frame four times, then gives up: all silent.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(host.Ask(Frame2(7, command), 1, 150), "") << i;
  // Its next send of the command is answered.
  const std::string a = host.Ask(Frame2(7, command), 7 + 3 + 16);
  EXPECT_NE(a.find(B({0xFF, 0x02, 0}) + "9999078900012345"), std::string::npos);
  // The repeat of an answered frame gets its answer again without running.
  EXPECT_EQ(host.Ask(Frame2(7, command), a.size()), a);
  // The four silent sends and the answered one were received as commands; the last repeat was met
  // with the saved answer and is not counted.
  EXPECT_EQ(emu.Device().Received().size(), 5u);

  // Protocol 1 sends a command once: each frame is a command of its own.
  Emulator emu1(1);
  const std::string path1 = emu1.StartPty();
  emu1.Device().WithState([](DeviceState& s) { s.fn.faults[0xFF02].dropCount = 1; });
  TPtyHost host1(path1, B115200);
  std::string frame = B({static_cast<int>(command.size())}) + command;
  uint8_t x = 0;
  // The check byte covers the length and the command. It is computed before the leading 02h is
  // added, which must stay out of it.
  for (char c : frame) x ^= static_cast<uint8_t>(c);
  frame = B({0x02}) + frame + B({x});
  EXPECT_EQ(host1.Ask(frame, 2, 150), B({0x06})) << "taken, not answered";
  // The acknowledgement, then three bytes of framing around the 3 + 16 of the answer; 19 is that
  // length.
  EXPECT_EQ(host1.Ask(frame, 1 + 3 + 3 + 16).substr(0, 6), B({0x06, 0x02, 19, 0xFF, 0x02, 0}));
}

}  // namespace
}  // namespace velkor::emu
