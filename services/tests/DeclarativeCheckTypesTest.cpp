// The declarative document's loader: required keys and their messages, the
// text-only lines, optional values and records, and values of the wrong kind
// named by their path.

#include <gtest/gtest.h>

#include <string>

#include "foundation/BinUtils.h"
#include "services/DeclarativeCheck.h"
#include "services/DeclarativeCheckTypes.h"

namespace {

TCheckParamsRec Load(const std::string& Text) {
  return LoadCheckParams(Text);
}

// The message a document fails with, empty when it loads.
std::string Fault(const std::string& Text) {
  // Every descendant of std::exception is turned into its text; anything else thrown would escape
  // and fail the test. No row of the fault table expects an empty message, so a document that
  // loads against expectation shows up as a mismatch.
  try {
    Load(Text);
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The two required keys that stand beside items. Cases built on Doc carry them, so they fail for
// their own reason and not for a missing head.
const std::string kHead = R"("operation_type":"in","tax_system_type":0)";
// Rest is pasted in as raw JSON members, and the comma is added only when something follows it.
// Doc("") gives {"operation_type":"in","tax_system_type":0}, which is well-formed and lacks just
// items.
std::string Doc(const std::string& Rest) {
  return "{" + kHead + (Rest.empty() ? "" : "," + Rest) + "}";
}
// A complete item line. It is put first where the fault sits in the next line, so the path has to
// carry index 1 and not 0.
const std::string kLine = R"({"name":"A","price":1,"quantity":1,"vat_type":1})";

// Messages are compared whole, so their exact spelling is part of what is checked. A document
// lacking both operation_type and items must name operation_type, which fixes what is reported
// first. Indexes in paths count from zero. The agent_type 4294967296 is 2 to the power 32 and
// would turn into 0 if cut to 32 bits; 1e300 is still a finite double, so it takes a range check
// to refuse it. The hundred nested brackets are balanced, so it is their depth that is refused.
TEST(DeclarativeLoad, FaultsCarryTheKeysMessageOrItsPath) {
  const struct {
    const char* Name;
    std::string Text;
    const char* Message;
  } cases[] = {
      {"not json", "{\"operation_type\":", "Json parse error"},
      {"an array", "[1,2]", "document: object expected, array found"},
      {"no operation type nor items", R"({"tax_system_type":0})", "\"operation_type\" tag missed"},
      {"no tax system", R"({"operation_type":"in","items":[]})", "\"tax_system_type\" tag missed"},
      {"no items", Doc(""), "\"items\" tag missed"},
      {"items not a list", Doc(R"("items":{})"), "items: array expected, object found"},
      {"a line not an object", Doc(R"("items":[1])"), "items[0]: object expected, number found"},
      {"a line without name or text", Doc(R"("items":[{"price":1}])"), "\"name\" tag mised"},
      {"a line without price", Doc(R"("items":[{"name":"A","quantity":1,"vat_type":1}])"),
       "\"price\" tag missed"},
      {"a text line without text", Doc(R"("items":[{"text":[{"font":1}]}])"),
       "\"text_line\" tag mised"},
      {"a fraction without denominator",
       Doc(R"("items":[{"name":"A","price":1,"quantity":1,"vat_type":1,"fraction":{"numerator":1}}])"),
       "\"denominator\" tag missed"},
      {"user property without value", Doc(R"("additional_user_property":{"name":"n"},"items":[])"),
       "\"additional_user_property.value\" tag missed"},
      {"price a list in the second line",
       Doc(R"("items":[)" + kLine + R"(,{"name":"B","price":[1],"quantity":1,"vat_type":1}])"),
       "items[1].price: number expected, array found"},
      {"vat type a fraction",
       Doc(R"("items":[{"name":"A","price":1,"quantity":1,"vat_type":1.5}])"),
       "items[0].vat_type: integer expected, fraction found"},
      {"price a word", Doc(R"("items":[{"name":"A","price":"abc","quantity":1,"vat_type":1}])"),
       "items[0].price: number expected, string found"},
      {"price infinite as text",
       Doc(R"("items":[{"name":"A","price":"inf","quantity":1,"vat_type":1}])"),
       "items[0].price: number expected, string found"},
      {"cashier an object", Doc(R"("cashier":{},"items":[])"),
       "cashier: string expected, object found"},
      {"a phone a list", Doc(R"("supplier_phones":["1",[2]],"items":[])"),
       "supplier_phones[1]: string expected, array found"},
      {"meta print a number", Doc(R"("__meta__":{"print_document":0},"items":[])"),
       "__meta__.print_document: boolean expected, number found"},
      {"bad date-time", Doc(R"("operation_property":{"datetime":"31.12.2026"},"items":[])"),
       "operation_property.datetime: ISO 8601 date-time expected"},
      {"integer too large", Doc(R"("agent_type":4294967296,"items":[])"),
       "agent_type: integer out of range"},
      {"nested too deep",
       Doc(R"("x":)" + std::string(100, '[') + std::string(100, ']') + R"(,"items":[])"),
       "Json parse error"},
      {"unknown operation type", R"({"operation_type":"IN","tax_system_type":0,"items":[]})",
       "unknown operation_type value"},
      {"vat type 11", Doc(R"("items":[{"name":"A","price":1,"quantity":1,"vat_type":11}])"),
       "unknown vat_type value"},
      {"a code that is not Base64",
       Doc(R"("items":[{"name":"A","price":1,"quantity":1,"vat_type":1,"item_code":{"codes":["AB$="]}}])"),
       "wrong marking code"},
      {"an amount beyond the currency", Doc(R"("total_cash":1e300,"items":[])"),
       "total_cash: amount out of range"},
  };
  for (const auto& c : cases) {
    // The rows share one EXPECT line, so the trace is what tells which of them failed.
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Fault(c.Text), c.Message);
  }
}

// Goes from the smallest document that loads to one that mixes null, empty, textual and absent
// values.
TEST(DeclarativeLoad, OptionalValuesRecordsAndTextOnlyLines) {
  // An empty list satisfies the required items key; only its absence is a fault.
  const TCheckParamsRec empty = Load(Doc(R"("items":[])"));
  EXPECT_TRUE(empty.items.empty());
  EXPECT_FALSE(empty.meta.HasValue);
  EXPECT_FALSE(empty.cashier.HasValue);
  EXPECT_FALSE(empty.customer.HasValue);

  const TCheckParamsRec p = Load(Doc(R"(
    "cashier": null, "customer": {}, "__meta__": {"print_document": false},
    "rounding": "2", "operation_property": {"datetime": "2026-12-15T10:30:00+03:00"},
    "items": [
      {"text": [{"text_line": "only text"}]},
      {"text": []},
      {"text": [{"text_line": "above", "alignment": "center", "font": 2}],
       "name": null, "price": "12.50", "quantity": 2, "vat_type": 7, "total": 25}
    ])"));
  // A null counts as absent, while the empty customer object gives a record that is present and
  // whose name is absent.
  EXPECT_FALSE(p.cashier.HasValue);
  ASSERT_TRUE(p.customer.HasValue);
  EXPECT_FALSE(p.customer.Value.name.HasValue);
  ASSERT_TRUE(p.meta.HasValue);
  // The fallback -1 is neither 0 nor 1, so an absent value cannot pass for the false that was
  // given.
  EXPECT_EQ(p.meta.Value.print_document.DefValue(-1), 0);
  EXPECT_FALSE(p.meta.Value.wait_for_printing.HasValue);
  // The document gives rounding as the text "2"; digits in quotes are taken as a number here, as
  // they are for the price below.
  EXPECT_EQ(p.rounding.DefValue(0), 2);
  // Local 10:30 at +03:00 is 07:30 UTC.
  EXPECT_NEAR(p.operation_property.Value.datetime.GetValue(), EncodeDate(2026, 12, 15) + 7.5 / 24,
              1e-9);
  // ASSERT and not EXPECT, since the checks below index into the list.
  ASSERT_EQ(p.items.size(), 3u);
  // A line is text-only when text is all it has, even if that list is empty, as in the second
  // line. The third has a text list too, but its other keys make it an ordinary line.
  EXPECT_TRUE(p.items[0].text_single);
  ASSERT_EQ(p.items[0].text.size(), 1u);
  EXPECT_EQ(p.items[0].text[0].text_line, "only text");
  EXPECT_TRUE(p.items[1].text_single);
  EXPECT_TRUE(p.items[1].text.empty());
  const TCheckItemRec& line = p.items[2];
  EXPECT_FALSE(line.text_single);
  // The name was null: it reads as an empty string and raises no missing-key message.
  EXPECT_EQ(line.name, "");
  EXPECT_DOUBLE_EQ(line.price, 12.5);
  EXPECT_EQ(line.vat_type, 7);
  // at() throws on an empty list where an index would read past its end.
  EXPECT_EQ(line.text.at(0).alignment.DefValue({}), "center");
  // The line gives a total but no vat_total, and the loader does not fill in the one from the
  // other.
  EXPECT_FALSE(line.vat_total.HasValue);
}

// Each piece is searched for on its own, so the order of the pieces is not checked. Within a piece
// the line breaks and the indent count: fields of customer stand two blanks in, those of fraction,
// a record inside an item, four. Booleans print as 1 and prices with six decimals, so 1.5 becomes
// 1.500000.
TEST(DeclarativeLoad, DumpShowsAbsentValuesAndNestedRecords) {
  const TCheckParamsRec p = Load(Doc(R"("customer":{"name":"Иванов"},
    "supplier_phones":["+7900","+7901"],"__meta__":{"print_document":true},
    "items":[{"name":"A","price":1.5,"quantity":1,"vat_type":1,"fraction":{"numerator":1,"denominator":2}}])"));
  const std::string dump = p.ToString();
  for (const char* line :
       {"operation_type: in\n", "cashier: NULL\n", "total_cash: NULL\n",
        "supplier_phones:\n +7900\n +7901\n", "customer: \n  name: Иванов\n  inn: NULL\n",
        "operation_property: NULL\n", "__meta__: \n  print_document: 1\n", "items: \n[ITEM]: \n",
        "  price: 1.500000\n", "fraction: \n    numerator: 1\n    denominator: 2\n"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
}

// Each letter carries 6 bits. "QUI" has 18 of them, which make the two bytes of "AB" with 2 left
// over, while a lone "Q" has too few for one byte. Padding may be left out whole but not in part:
// "QQ" and "QQ==" pass, "QQ=" does not. Blanks, anything after the padding and the "-_" alphabet
// are refused.
TEST(DeclarativeLoad, Base64TakesTheStandardAlphabetWithOptionalPadding) {
  const struct {
    const char* Text;
    bool Ok;
    const char* Bytes;
  } cases[] = {
      {"", true, ""},       {"QQ==", true, "A"},     {"QQ", true, "A"},   {"QUJD", true, "ABC"},
      {"QUI", true, "AB"},  {"QUI=", true, "AB"},    {"Q", false, ""},    {"QQ=", false, ""},
      {"QU I=", false, ""}, {"QQ==QQ==", false, ""}, {"-_8=", false, ""}, {"QQ===", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // Fresh for each row, so that no row can pass on the bytes of the one before.
    std::string bytes;
    EXPECT_EQ(DecodeBase64(c.Text, bytes), c.Ok);
    // What the output holds after a refusal is left open; callers have just the result to go by.
    if (c.Ok) {
      EXPECT_EQ(bytes, c.Bytes);
    }
  }
}

}  // namespace
