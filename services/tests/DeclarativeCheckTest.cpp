// The declarative receipt rendered through the engine's member against the
// emulator over a pty: the commands in their order, the answer, the print
// switch put back, and input faults that reach nothing of the device.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "engine/tests/EngineTestSupport.h"
#include "services/DeclarativeCheck.h"

namespace {

using velkor::emu::DeviceState;

// "QUJDREVGR0g=" is the eight bytes "ABCDEFGH".
const char* const kReceipt = R"({
  "operation_type": "in", "tax_system_type": 1,
  "cashier": "Кассир Иванов", "calculation_place": "Магазин",
  "total_cash": 150, "vat7_sum": 1.5,
  "__meta__": {"print_document": false},
  "items": [
    {"text": [{"text_line": "Акция дня"}, {"text_line": "Спасибо", "alignment": "right"}],
     "name": "Товар 1", "price": 100, "quantity": 1, "vat_type": 7, "excise": 12.34,
     "supplier_inn": "7701234567", "item_code": {"codes": ["QUJDREVGR0g="]}},
    {"name": "Товар 2", "price": 50, "quantity": 1, "vat_type": 1}
  ]})";

// Each test drives P and then judges two sides: what P reports (the return value, ResultCode,
// DeclarativeOutput) and what emu recorded (the received commands and the device state).
class DeclarativeRender : public enginetest::TProtocolTest {
 protected:
  // The factory is set through a free function, not on P, so it is installed before each test and
  // cleared after it. A test that clears it itself does not affect the next one.
  void SetUp() override { SetDeclarativeCheckFactory(&MakeDeclarativeCheck); }
  void TearDown() override { SetDeclarativeCheckFactory(nullptr); }

  // Input goes in through a field and only the result code comes back; the JSON answer has to be
  // read from P.DeclarativeOutput afterwards, and the next call works on the same P.
  int32_t Render(const std::string& Input) {
    P.DeclarativeInput = Input;
    return P.RenderDeclarativeDocument();
  }

  // The fiscal commands received, FF0Ch and FF4Dh with their tag.
  std::vector<std::string> FiscalCommands() {
    // Commands outside the listed codes are dropped, so table writes and status requests do not
    // disturb the expected order. An empty result therefore does not prove silence; the input
    // fault tests look at Received() itself for that.
    std::vector<std::string> out;
    for (const std::string& c : emu.Device().Received()) {
      const uint16_t code = velkor::emu::EmulatorDevice::CodeOf(c);
      if (code == 0xFF0C || code == 0xFF4D) {
        // The tag is the two bytes at offset 6, low byte first: FD 03 reads as 1021 and gives
        // "FF0C:1021". Without the tag, two commands of the same code could swap places unnoticed.
        out.push_back(fmt::format("{:X}:{}", code, velkor::emu::Le(c, 6, 2)));
      } else if (code == 0xE0 || code == 0x8D || code == 0x88 || code == 0xFF46 || code == 0xFF67 ||
                 code == 0xFF45 || code == 0xFF76) {
        out.push_back(fmt::format("{:X}", code));
      }
    }
    return out;
  }

  // Reads row 1 of the table and only the first byte of the value. A field never written also
  // gives 0, so a result of 0 means "off or untouched", not that a write took place.
  static uint64_t Field(const DeviceState& s, uint8_t table, uint8_t field) {
    auto it = s.tableValues.find({table, 1, field});
    return it == s.tableValues.end() ? 0 : velkor::emu::Le(it->second, 0, 1);
  }
};

TEST_P(DeclarativeRender, AReceiptGoesInOrderUnprintedAndAnswersItsFiscalData) {
  Connect();
  // A known password is set beforehand so that the check after the call can show that rendering
  // left it as the caller had it.
  P.FPassword = 1;
  ASSERT_EQ(Render(kReceipt), 0) << P.DeclarativeOutput;
  EXPECT_EQ(P.ResultCode, 0);
  EXPECT_EQ(P.FPassword, 1);

  // Here each line's FF46 goes first and the tags and marking code belonging to it follow. The
  // second item has no tags, so its FF46 is followed directly by the closing FF76.
  EXPECT_EQ(FiscalCommands(),
            (std::vector<std::string>{"E0", "8D", "FF0C:1021", "FF0C:1187", "FF46", "FF4D:1229",
                                      "FF4D:1226", "FF67", "FF46", "FF76"}));
  // The excise in kopecks as the line's VLN.
  for (const std::string& c : Sent(0xFF)) {
    if (velkor::emu::EmulatorDevice::CodeOf(c) == 0xFF4D && velkor::emu::Le(c, 6, 2) == 1229) {
      // The value starts at offset 10, after the tag and a two-byte length, and runs to the end of
      // the command. 12.34 becomes 1234, sent as D2 04. The order check above already requires
      // such a command, so this loop does not pass for lack of one.
      EXPECT_EQ(velkor::emu::Le(c, 10, static_cast<int>(c.size() - 10)), 1234u);
    }
  }

  const DeviceState s = emu.Device().State();
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(s.cash.paper.empty()) << s.cash.paper.front();
  // Empty paper alone would also fit a receipt that produced no text at all; a count above zero
  // shows that lines were produced and held back by the switch.
  EXPECT_GT(s.fn.printSwitch.suppressedLines, 0u);
  EXPECT_EQ(Field(s, 17, 7), 0u) << "the print switch ends as it was";
  // The marking code must arrive decoded from its base64 form, as raw bytes.
  EXPECT_EQ(s.fn.marking.lastSent, "ABCDEFGH");

  // ordered_json keeps keys in the order they stand in the text, so the comparisons below check
  // the order as well as the set of keys. Plain nlohmann::json would sort them and hide a change
  // of order.
  const auto answer = nlohmann::ordered_json::parse(P.DeclarativeOutput);
  EXPECT_EQ(answer["status"], "done");
  std::vector<std::string> keys;
  for (auto it = answer.begin(); it != answer.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "result"}));
  keys.clear();
  const auto& r = answer["result"];
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"number", "fp", "datetime", "change", "session_number",
                                      "check_number_in_session", "serial_number", "inn", "rnm",
                                      "fs_serial_number", "ofd_inn", "tax_office_url"}));
  const auto& doc = s.fn.documents.back();
  EXPECT_EQ(r["number"], doc.number);
  // The fiscal sign is answered as a decimal string, while the document number above is compared
  // as a number.
  EXPECT_EQ(r["fp"], std::to_string(doc.fiscalSign));
  EXPECT_EQ(r["datetime"], "2026-12-15T12:00:00.000Z");
  // The items come to 100 + 50 = 150 and total_cash is 150, so nothing is left as change.
  EXPECT_EQ(r["change"], 0.0);
  EXPECT_EQ(r["fs_serial_number"], s.fn.serial);
  EXPECT_EQ(r["tax_office_url"], "www.nalog.gov.ru");
  EXPECT_EQ(r["serial_number"], "0012345678");
  EXPECT_EQ(s.fn.receipt.taxCount, 10);
  // The array counts from zero, so vat7_sum lands at index 6, and 1.5 roubles are 150 kopecks. All
  // ten tax slots are sent although the input names only one.
  EXPECT_EQ(s.fn.receipt.taxes[6], 150u);
}

TEST_P(DeclarativeRender, TheCashCoreTakesTheLinesTagsFirstAndItsOwnPrintSwitch) {
  // The same receipt is sent to a device with this capability on, so any difference from the
  // previous test's order comes from the capability alone.
  Connect([](DeviceState& s) { s.SetCapability("CapVazuRovo", true); });
  ASSERT_EQ(Render(kReceipt), 0) << P.DeclarativeOutput;
  // The first item's 1226, marking code and 1229 now all precede its FF46, and 1229 moves behind
  // the marking code.
  EXPECT_EQ(FiscalCommands(),
            (std::vector<std::string>{"E0", "8D", "FF0C:1021", "FF0C:1187", "FF4D:1226", "FF67",
                                      "FF4D:1229", "FF46", "FF46", "FF76"}));
  const DeviceState s = emu.Device().State();
  EXPECT_TRUE(s.cash.paper.empty());
  // Both table fields are checked, since a switch left on in either one would outlast this receipt
  // and affect later ones.
  EXPECT_EQ(Field(s, 1, 48), 0u);
  EXPECT_EQ(Field(s, 17, 7), 0u);
}

TEST_P(DeclarativeRender, InputFaultsSendNothingAndLeaveThePassword) {
  Connect();
  // A valid line, used as the first item so that the faulty one is second; the message must then
  // say items[1], which shows that the index is zero-based and follows the item.
  const std::string line = R"({"name":"A","price":1,"quantity":1,"vat_type":1})";
  const struct {
    const char* Name;
    std::string Input;
    const char* Message;
  } cases[] = {
      {"not JSON", "receipt", "Json parse error"},
      {"an array", "[]", "document: object expected, array found"},
      {"no operation type", R"({"tax_system_type":0})", "\"operation_type\" tag missed"},
      {"a line without name",
       R"({"operation_type":"in","tax_system_type":0,"items":[{"price":1}]})",
       "\"name\" tag mised"},
      {"upper-case operation", R"({"operation_type":"IN","tax_system_type":0,"items":[]})",
       "unknown operation_type value"},
      {"vat type 11",
       R"({"operation_type":"in","tax_system_type":0,"items":[{"name":"A","price":1,"quantity":1,"vat_type":11}]})",
       "unknown vat_type value"},
      {"price a list in the second line",
       R"({"operation_type":"in","tax_system_type":0,"items":[)" + line +
           R"(,{"name":"B","price":[1],"quantity":1,"vat_type":1}]})",
       "items[1].price: number expected, array found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears what Connect and earlier cases sent, so that an empty list afterwards speaks for this
    // case alone.
    emu.Device().ClearReceived();
    P.FPassword = 1;
    EXPECT_EQ(Render(c.Input), -100);
    EXPECT_EQ(P.ResultCode, -100);
    // Messages are compared in full, here and again in the JSON answer, so any change to their
    // wording or spelling has to be made in these tables too.
    EXPECT_EQ(P.ResultCodeDescription, c.Message);
    EXPECT_EQ(P.FPassword, 1);
    EXPECT_TRUE(emu.Device().Received().empty());
    const auto answer = nlohmann::json::parse(P.DeclarativeOutput);
    EXPECT_EQ(answer["status"], "error");
    EXPECT_EQ(answer["error"]["code"], -100);
    EXPECT_EQ(answer["error"]["description"], c.Message);
  }
}

// Values the engine would refuse only at the line or the close, after the
// shift was opened, and a NUL, which would end a name or text on its way to
// tag 1030 or the paper: found up front, with the shift left closed and
// nothing sent, no cancel either.
TEST_P(DeclarativeRender, ValuesTheEngineRefusesLaterSendNothing) {
  Connect();
  // Taken after connecting and before any receipt, as the mark of a closed shift to compare with
  // after each refusal.
  const uint8_t mode = emu.Device().State().mode;
  // Totals is placed directly before "items", so it must be empty or end with a comma. Line
  // follows a comma, so it must not be empty.
  auto receipt = [](const std::string& Totals, const std::string& Line) {
    return R"({"operation_type":"in","tax_system_type":0,)" + Totals +
           R"("items":[{"name":"A","vat_type":1,)" + Line + "}]}";
  };
  // Base64 groups of four characters without padding can be joined freely: 83 copies of "Nzc3"
  // decode to 83 * 3 = 249 characters.
  auto repeated = [](const std::string& Text, size_t Count) {
    std::string out;
    for (size_t i = 0; i < Count; ++i) out += Text;
    return out;
  };
  const std::string line = R"("price":1,"quantity":1)";
  // Several values sit just past a limit or vanish on conversion. 10995116277.76 is 2^40 kopecks,
  // and -5497558138.89 is one kopeck below -2^39. -0.001 would round to zero kopecks yet is
  // refused for its sign; 1e-400 underflows to zero as a double, and 0.0000004 is less than half a
  // millionth.
  const struct {
    const char* Name;
    std::string Input;
    const char* Message;
  } cases[] = {
      {"negative quantity", receipt("", R"("price":1,"quantity":-1)"),
       "items[0].quantity: quantity out of range"},
      {"quantity 3e8", receipt("", R"("price":1,"quantity":3e8)"),
       "items[0].quantity: quantity out of range"},
      {"negative cash", receipt(R"("total_cash":-10,)", line), "total_cash: amount out of range"},
      {"negative postpay", receipt(R"("total_postpay":-0.01,)", line),
       "total_postpay: amount out of range"},
      {"negative cashless", receipt(R"("total_cashless":-1,)", line),
       "total_cashless: amount out of range"},
      {"negative prepay", receipt(R"("total_prepay":-0.01,)", line),
       "total_prepay: amount out of range"},
      {"negative counter grant", receipt(R"("total_counter_grant":-5,)", line),
       "total_counter_grant: amount out of range"},
      {"negative tax sum", receipt(R"("vat8_sum":-1,)", line), "vat8_sum: amount out of range"},
      {"tax sum -0.001", receipt(R"("vat1_sum":-0.001,)", line), "vat1_sum: amount out of range"},
      {"tax sum -0.004", receipt(R"("vat1_sum":-0.004,)", line), "vat1_sum: amount out of range"},
      {"cash -0.001 beside cashless", receipt(R"("total_cash":-0.001,"total_cashless":120,)", line),
       "total_cash: amount out of range"},
      {"cash of 2^40 kopecks", receipt(R"("total_cash":10995116277.76,)", line),
       "total_cash: amount out of range"},
      {"price 2e10", receipt("", R"("price":2e10,"quantity":1)"),
       "items[0].price: amount out of range"},
      {"price below -2^39 kopecks", receipt("", R"("price":-5497558138.89,"quantity":1)"),
       "items[0].price: amount out of range"},
      {"price -120", receipt("", R"("price":-120,"quantity":1)"),
       "items[0].price: amount out of range"},
      {"price -0.01", receipt("", R"("price":-0.01,"quantity":1)"),
       "items[0].price: amount out of range"},
      {"price -0.00001", receipt("", R"("price":-0.00001,"quantity":1)"),
       "items[0].price: amount out of range"},
      {"line total 2e10", receipt("", line + R"(,"total":2e10)"),
       "items[0].total: amount out of range"},
      {"negative excise", receipt("", line + R"(,"excise":-1)"),
       "items[0].excise: amount out of range"},
      {"negative fraction", receipt("", line + R"(,"fraction":{"numerator":-1,"denominator":3})"),
       "items[0].fraction: fraction out of range"},
      {"fraction of nothing", receipt("", line + R"(,"fraction":{"numerator":1,"denominator":0})"),
       "items[0].fraction: fraction out of range"},
      {"quantity 1e-400", receipt("", R"("price":1,"quantity":1e-400)"),
       "items[0].quantity: quantity out of range"},
      {"quantity of no millionth", receipt("", R"("price":1,"quantity":0.0000004)"),
       "items[0].quantity: quantity out of range"},
      {"no items", R"({"operation_type":"in","tax_system_type":0,"items":[]})",
       "items: receipt has no items"},
      {"text lines only",
       R"({"operation_type":"in","tax_system_type":0,"items":[{"text":[{"text_line":"a"}]}]})",
       "items: receipt has no items"},
      {"a NUL in the second line's name",
       R"({"operation_type":"in","tax_system_type":0,"items":[)"
       R"({"name":"A","vat_type":1,"price":1,"quantity":1},)"
       R"({"name":"Ча\u0000й","price":1,"quantity":1,"vat_type":1}]})",
       "items[1].name: text holds a NUL character"},
      {"a NUL in a text line",
       R"({"operation_type":"in","tax_system_type":0,"items":[)"
       R"({"text":[{"text_line":"a\u0000"}],"name":"A","price":1,"quantity":1,"vat_type":1}]})",
       "items[0].text[0].text_line: text holds a NUL character"},
      {"a NUL in the cashier", receipt(R"("cashier":"\u0000",)", line),
       "cashier: text holds a NUL character"},
      // The parser keeps the last of a key given twice: "in" then "out"
      // would be a purchase, two "items" the second list alone.
      {"items twice",
       R"({"operation_type":"in","tax_system_type":0,"items":[{"name":"A","vat_type":1,)" + line +
           R"(}],"items":[{"name":"B","vat_type":1,)" + line + "}]}",
       "items: key given twice"},
      {"operation type twice",
       R"({"operation_type":"in","operation_type":"out","tax_system_type":0,"items":[{"name":"A","vat_type":1,)" +
           line + "}]}",
       "operation_type: key given twice"},
      {"cash twice", receipt(R"("total_cash":1,"total_cash":100,)", line),
       "total_cash: key given twice"},
      {"a line's price twice",
       R"({"operation_type":"in","tax_system_type":0,"items":[{"name":"A","vat_type":1,)" + line +
           R"(},{"name":"B","vat_type":1,"price":1,"quantity":1,"price":2}]})",
       "items[1].price: key given twice"},
      // Refused for the key, not for the value the parser kept.
      {"a line's price twice, the kept one no number", receipt("", line + R"(,"price":[2])"),
       "items[0].price: key given twice"},
      {"a text line's font twice",
       receipt("", line + R"(,"text":[{"text_line":"a"},{"text_line":"b","font":1,"font":2}])"),
       "items[0].text[1].font: key given twice"},
      // No character of it would reach the FN's tag 1030.
      {"a name of format characters",
       R"({"operation_type":"in","tax_system_type":0,"items":[{"name":"\ufeff\u200b","vat_type":1,)" +
           line + "}]}",
       "items[0].name: no character of it reaches the device"},
      // "AAECAwQFBgc=" is 00 01 .. 07 and goes as the code's bytes.
      {"a marking code of control bytes",
       receipt("", line + R"(,"item_code":{"codes":["MDEwNDYwMTIzNDU2Nzg5Mw==","AAECAwQFBgc="]})"),
       "items[0].item_code.codes[1]: marking code holds a control or non-ASCII character"},
      // "Nzc3" is "777": 249 digits, where the FN's command takes 248.
      {"a marking code too long to send",
       receipt("", line + R"(,"item_code":{"codes":[")" + repeated("Nzc3", 83) + R"("]})"),
       "items[0].item_code.codes[0]: marking code too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    emu.Device().ClearReceived();
    EXPECT_EQ(Render(c.Input), -100);
    EXPECT_EQ(P.ResultCodeDescription, c.Message);
    EXPECT_TRUE(emu.Device().Received().empty());
    // An unchanged mode confirms from the device's side that no shift was opened.
    EXPECT_EQ(emu.Device().State().mode, mode);
    const auto answer = nlohmann::json::parse(P.DeclarativeOutput);
    EXPECT_EQ(answer["error"]["code"], -100);
    EXPECT_EQ(answer["error"]["description"], c.Message);
  }
  // The bounds themselves are the engine's: these go, the shift opened.
  ASSERT_EQ(Render(receipt(R"("total_cash":2000000,)", R"("price":0.01,"quantity":2e8)")), 0)
      << P.DeclarativeOutput;
  EXPECT_NE(emu.Device().State().mode, mode);
}

// A key the document does not read is ignored once or twice: an integrator's
// own notes, and the line keys of a line of text alone, which reads only its
// text.
TEST_P(DeclarativeRender, KeysTheDocumentDoesNotReadMayStandTwice) {
  Connect();
  // The first item has no name, so it is text alone and its repeated price is ignored; in a named
  // line the same repetition is an error. The 20 in cash covers the second item only.
  const std::string input = R"({"operation_type":"in","tax_system_type":1,"note":"a","note":"b",
    "customer":{"name":"Иванов","tag":1,"tag":2},"total_cash":20,
    "items":[{"text":[{"text_line":"Акция","x":1,"x":2}],"price":1,"price":2},
             {"name":"Чай","price":20,"quantity":1,"vat_type":1,"sku":"1","sku":"2"}]})";
  ASSERT_EQ(Render(input), 0) << P.DeclarativeOutput;
  EXPECT_EQ(nlohmann::json::parse(P.DeclarativeOutput)["status"], "done");
  // A closed receipt shows that the document was carried through on the device, not merely
  // accepted as input.
  EXPECT_FALSE(emu.Device().State().cash.receiptOpen);
}

TEST_P(DeclarativeRender, ADeviceErrorOnALineAnswersItCancelsAndRestoresTheSwitch) {
  Connect([](DeviceState& s) {
    // Only the first FF46 fails, so the fault strikes after the receipt has been opened and the
    // cancel that follows is free to succeed.
    s.fn.faults[0xFF46].errorCount = 1;
    s.fn.faults[0xFF46].error = velkor::emu::kErrFNBadValue;
  });
  const int32_t r = Render(kReceipt);
  // An error from the device is positive and is passed on as it is, unlike the -100 given for
  // faults in the input.
  EXPECT_GT(r, 0);
  EXPECT_EQ(P.ResultCode, r);
  const auto answer = nlohmann::ordered_json::parse(P.DeclarativeOutput);
  EXPECT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer["status"], "error");
  EXPECT_EQ(answer["error"]["code"], r);
  EXPECT_EQ(answer["error"]["description"], P.ResultCodeDescription);
  EXPECT_FALSE(P.ResultCodeDescription.empty());
  const std::vector<std::string> sent = FiscalCommands();
  // Must stop the test when it fails: with fewer than two entries the unsigned size() - 2 below
  // would wrap round and index outside the vector.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2], "FF46");
  EXPECT_EQ(sent.back(), "88");
  const DeviceState s = emu.Device().State();
  EXPECT_FALSE(s.cash.receiptOpen);
  EXPECT_EQ(Field(s, 17, 7), 0u);
}

TEST_P(DeclarativeRender, WithoutTheServicesTheMemberIsNotSupported) {
  // Undoes what SetUp installed. There is no Connect here, so -12 has to come back without a
  // device.
  SetDeclarativeCheckFactory(nullptr);
  EXPECT_EQ(Render(kReceipt), -12);
}

// Each vat_type is fiscalised at the device's tax of its table: the VAT
// rate (1199) of the receipt's one item in the FN's document.
TEST_P(DeclarativeRender, EachVatTypeIsFiscalisedAtItsTaxOfTheDevice) {
  Connect();
  // The value of a tag among TLV items, empty when none.
  const auto valueOf = [](const std::string& Tlv, uint16_t Tag) {
    // Each item is a two-byte tag, a two-byte length and the value, low byte first: AF 04 01 00 01
    // is tag 1199 with the single byte 1. The condition guarantees a whole header before it is
    // read, and a length running past the end only shortens the substring.
    for (size_t at = 0; at + 4 <= Tlv.size();) {
      const auto length = static_cast<size_t>(velkor::emu::Le(Tlv, at + 2, 2));
      if (velkor::emu::Le(Tlv, at, 2) == Tag) return Tlv.substr(at + 4, length);
      at += 4 + length;
    }
    return std::string();
  };
  // Indexed by vat_type - 1. The numbers differ only in the middle: 3 and 4 go to taxes 5 and 6,
  // while 5 and 6 go to 3 and 4.
  const int taxes[] = {1, 2, 5, 6, 3, 4, 7, 8, 9, 10};
  for (int vat = 1; vat <= 10; ++vat) {
    SCOPED_TRACE(vat);
    // Doubled braces are fmt's escape for literal ones; the single {} takes the vat_type.
    const std::string input = fmt::format(
        R"({{"operation_type": "in", "tax_system_type": 1, "total_cash": 10,
             "items": [{{"name": "A", "price": 10, "quantity": 1, "vat_type": {}}}]}})",
        vat);
    ASSERT_EQ(Render(input), 0) << P.DeclarativeOutput;
    // The rate is nested: 1059 holds the item's own TLV list, so valueOf is applied once to the
    // document and once to the item. Each pass adds a receipt, hence the last document.
    const std::string item = valueOf(emu.Device().State().fn.documents.back().tags, 1059);
    EXPECT_EQ(valueOf(item, 1199), std::string(1, static_cast<char>(taxes[vat - 1])));
  }
}

// TEST_P bodies run only for the values listed here, so each test above runs once, with parameter
// 2.
INSTANTIATE_TEST_SUITE_P(Protocol2, DeclarativeRender, ::testing::Values(2));

}  // namespace
