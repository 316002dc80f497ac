/*
 * Turns one parsed JSON receipt into nested records and prints those records back as indented text
 * for the log. The root Load reads its own keys, then hands nested objects and receipt lines to
 * their own Load together with a path, so a fault can be named by its place in the document. Keys
 * are read in a fixed order and the first fault ends the load by an exception, which leaves the
 * record partly filled. Dumping runs the other way: ToString walks the filled records while a
 * small text builder collects the lines, writing NULL for absent optional values.
 */
#include "services/DeclarativeCheckTypes.h"

#include <fmt/format.h>

#include "foundation/FormatSettings.h"
#include "services/base/JsonObjectHelper.h"

namespace {

using J = TJsonObjectHelper;

// Builds the text raised when a required key is absent: for price it gives "price" tag missed,
// with the key in quotes. The text ends up in the exception, so rewording it changes the error a
// caller sees.
std::string Missed(const char* Key) {
  return fmt::format("\"{}\" tag missed", Key);
}
// Serves the required keys text_line and an item's name, while the other required keys use Missed.
// The wordings differ by one letter, so merging them would change the error text for those two
// keys.
std::string Mised(const char* Key) {
  return fmt::format("\"{}\" tag mised", Key);
}

// The elements of an array key, each an object.
template <typename F>
void ForEachObject(const nlohmann::json& Array, const std::string& Path, F&& Fn) {
  // The kind is tested before the loop because size() in nlohmann::json also answers for other
  // kinds, for instance 1 for a string. An empty array passes and Fn is not called at all.
  J::ExpectArray(Array, Path);
  for (size_t i = 0; i < Array.size(); ++i) {
    const std::string path = J::ElementPath(Path, i);
    // Elements are tested one at a time, just before Fn gets them, so when element 2 is no object,
    // Fn has already handled elements 0 and 1.
    J::ExpectObject(Array[i], path);
    Fn(Array[i], path, i);
  }
}

// The dump's lines.
class TDump {
 public:
  void Add(const std::string& Indent, const char* Key, const TOptional<std::string>& V) {
    Line(Indent, Key, V.HasValue ? V.Value : std::string("NULL"));
  }
  void Add(const std::string& Indent, const char* Key, const TOptional<int32_t>& V) {
    Line(Indent, Key, V.HasValue ? std::to_string(V.Value) : std::string("NULL"));
  }
  // Six decimals are fixed, so 12.5 prints as 12.500000 and a positive value below half a
  // millionth prints as zero.
  void Add(const std::string& Indent, const char* Key, const TOptional<double>& V) {
    Line(Indent, Key, V.HasValue ? fmt::format("{:.6f}", V.Value) : std::string("NULL"));
  }
  void AddDateTime(const std::string& Indent, const char* Key, const TOptional<TDateTime>& V) {
    Line(Indent, Key,
         V.HasValue ? DateToStr(V.Value) + " " + TimeToStr(V.Value) : std::string("NULL"));
  }
  // An array takes several lines: the key with a bare colon, then each element one space deeper
  // than the key. An empty array leaves only the key line, which differs from the NULL of an
  // absent one.
  void Add(const std::string& Indent, const char* Key, const TOptional<TStringArrayRec>& V) {
    if (!V.HasValue) return Line(Indent, Key, "NULL");
    FText += Indent + Key + ":\n";
    for (const std::string& s : V.Value.value) FText += Indent + " " + s + "\n";
  }
  void Line(const std::string& Indent, const char* Key, const std::string& Value) {
    FText += Indent + Key + ": " + Value + "\n";
  }
  // The heading line of a nested record; false (and "NULL") when it is absent.
  template <typename R>
  bool Record(const char* Key, const TOptional<R>& V) {
    // Written without indent whatever the nesting depth, so the heading of a line's agent_info
    // starts in the first column while its fields are indented by four spaces. The result guards
    // the caller's use of V.Value.
    Line("", Key, V.HasValue ? std::string() : std::string("NULL"));
    return V.HasValue;
  }
  std::string Text() const {
    std::string t = FText;
    // Removes the final line feed, since each added line ends with one. The test is needed because
    // pop_back on an empty string is undefined.
    if (!t.empty()) t.pop_back();
    return t;
  }

 private:
  std::string FText;
};

}  // namespace

void TStringArrayRec::Load(const nlohmann::json& Json, const std::string& Path) {
  J::ExpectArray(Json, Path);
  value.resize(Json.size());
  for (size_t i = 0; i < Json.size(); ++i)
    value[i] = JsonToString(Json[i], J::ElementPath(Path, i));
}

void TCustomerRec::Load(const nlohmann::json& Json, const std::string& Path) {
  const J j(Json, Path);
  j.ReadOptValue("name", name);
  j.ReadOptValue("inn", inn);
  j.ReadOptValue("birthdate", birthdate);
  j.ReadOptValue("citizenship", citizenship);
  j.ReadOptValue("doc_type", doc_type);
  j.ReadOptValue("doc_data", doc_data);
  j.ReadOptValue("address", address);
}

void TAgentInfoRec::Load(const nlohmann::json& Json, const std::string& Path) {
  const J j(Json, Path);
  j.ReadOptRecValue("payment_transfer_operator_phones", payment_transfer_operator_phones);
  j.ReadOptValue("payment_agent_operation", payment_agent_operation);
  j.ReadOptRecValue("payment_agent_phones", payment_agent_phones);
  j.ReadOptRecValue("payment_receiving_operator_phones", payment_receiving_operator_phones);
  j.ReadOptValue("payment_operator_name", payment_operator_name);
  j.ReadOptValue("payment_operator_address", payment_operator_address);
  j.ReadOptValue("payment_operator_inn", payment_operator_inn);
}

void TSupplierInfoRec::Load(const nlohmann::json& Json, const std::string& Path) {
  const J j(Json, Path);
  j.ReadOptRecValue("phones", phones);
  j.ReadOptValue("name", name);
}

void TItemCodeRec::Load(const nlohmann::json& Json, const std::string& Path) {
  const J j(Json, Path);
  j.ReadOptRecValue("codes", codes);
}

// Once a fraction object is given, both parts are required. Their values are not compared here, so
// a denominator of 0 or a numerator above the denominator passes this step.
void TFractionRec::Load(const nlohmann::json& Json, const std::string& Path) {
  const J j(Json, Path);
  j.ReadValue("numerator", numerator, Missed("numerator"));
  j.ReadValue("denominator", denominator, Missed("denominator"));
}

void TMetaRec::Load(const nlohmann::json& Json, const std::string& Path) {
  const J j(Json, Path);
  TOptional<bool> b;
  j.ReadOptValue("print_document", b);
  // A key left out sets nothing, so a reader of the record can tell an omitted option from an
  // explicit false, which is stored as 0.
  if (b.HasValue) print_document.SetValue(b.Value ? 1 : 0);
  j.ReadOptValue("wait_for_printing", b);
  if (b.HasValue) wait_for_printing.SetValue(b.Value ? 1 : 0);
}

void TOperationPropertyRec::Load(const nlohmann::json& Json, const std::string& Path) {
  const J j(Json, Path);
  j.ReadOptDateTime("datetime", datetime);
  j.ReadOptValue("id", id);
  j.ReadOptValue("value", value);
}

// The record as a whole is optional, but once present it needs both keys. The messages carry the
// parent's name because a bare "name" would read like the key of another record.
void TAdditionalUserPropertyRec::Load(const nlohmann::json& Json, const std::string& Path) {
  const J j(Json, Path);
  j.ReadValue("name", name, Missed("additional_user_property.name"));
  j.ReadValue("value", value, Missed("additional_user_property.value"));
}

void TIndustryPropertyRec::Load(const nlohmann::json& Json, const std::string& Path) {
  const J j(Json, Path);
  j.ReadOptValue("id", id);
  j.ReadOptValue("based_doc_date", based_doc_date);
  j.ReadOptValue("based_doc_number", based_doc_number);
  j.ReadOptValue("value", value);
}

// Only text_line is required. The alignment stays the text it was given and is not matched against
// the known words here.
void TTextProperty::Load(const nlohmann::json& Json, const std::string& Path) {
  const J j(Json, Path);
  j.ReadOptValue("alignment", alignment);
  j.ReadOptValue("font", font);
  j.ReadValue("text_line", text_line, Mised("text_line"));
}

void TCheckItemRec::Load(const nlohmann::json& Json, const std::string& Path) {
  const J j(Json, Path);
  text_single = false;
  text.clear();
  if (const nlohmann::json* t = j.Find("text")) {
    const std::string path = j.KeyPath("text");
    // A null "text" is no text lines.
    if (!t->is_null()) {
      ForEachObject(*t, path, [&](const nlohmann::json& v, const std::string& p, size_t) {
        TTextProperty line;
        line.Load(v, p);
        text.push_back(std::move(line));
      });
    }
    // Text with no name key makes a text-only line: loading stops here, so a price or quantity
    // beside the text is not read and its absence is no fault. A name key holding null still
    // counts as present for Find, so such a line goes on to the full read. Without a text key this
    // test is not reached, and a missing name is reported further down.
    if (j.Find("name") == nullptr) {
      text_single = true;
      return;
    }
  }
  // From here on the line is an ordinary receipt line, and the order of the reads decides which
  // fault is reported: with both price and quantity missing, the error names price.
  j.ReadOptValue("payment_method_type", payment_method_type);
  j.ReadOptValue("payment_attribute_type", payment_attribute_type);
  j.ReadOptValue("agent_attribute_types", agent_attribute_types);
  j.ReadOptRecValue("agent_info", agent_info);
  j.ReadOptRecValue("supplier_info", supplier_info);
  j.ReadOptValue("supplier_inn", supplier_inn);
  j.ReadValue("name", name, Mised("name"));
  j.ReadOptValue("measurement", measurement);
  j.ReadOptValue("measurement_name", measurement_name);
  j.ReadOptRecValue("item_code", item_code);
  j.ReadOptValue("manufacturer_country_code", manufacturer_country_code);
  j.ReadOptValue("customs_declaration_number", customs_declaration_number);
  j.ReadValue("price", price, Missed("price"));
  j.ReadValue("quantity", quantity, Missed("quantity"));
  j.ReadOptRecValue("fraction", fraction);
  j.ReadOptValue("excise", excise);
  j.ReadValue("vat_type", vat_type, Missed("vat_type"));
  // Both totals are optional and nothing is derived for them here: price 10 and quantity 3 without
  // a total leave total absent, not 30.
  j.ReadOptValue("vat_total", vat_total);
  j.ReadOptValue("total", total);
  j.ReadOptRecValue("industry_property", industry_property);
  j.ReadOptValue("additional_attribute", additional_attribute);
}

void TCheckParamsRec::Load(const nlohmann::json& Json, const std::string& Path) {
  const J j(Json, Path);
  j.ReadValue("operation_type", operation_type, Missed("operation_type"));
  j.ReadValue("tax_system_type", tax_system_type, Missed("tax_system_type"));
  j.ReadOptRecValue("customer", customer);
  j.ReadOptValue("cashier", cashier);
  j.ReadOptValue("cashier_inn", cashier_inn);
  j.ReadOptValue("calculation_address", calculation_address);
  j.ReadOptValue("calculation_place", calculation_place);
  j.ReadOptValue("contact", contact);
  j.ReadOptValue("total_cash", total_cash);
  j.ReadOptValue("total_cashless", total_cashless);
  j.ReadOptValue("total_prepay", total_prepay);
  j.ReadOptValue("total_postpay", total_postpay);
  j.ReadOptValue("total_counter_grant", total_counter_grant);
  // The key counts from 1 and the index from 0: i = 0 reads vat1_sum into vat_sum[0] and i = 9
  // reads vat10_sum into vat_sum[9]. The loop bound must match the array's length.
  for (int i = 0; i < 10; ++i) j.ReadOptValue(fmt::format("vat{}_sum", i + 1), vat_sum[i]);
  j.ReadOptValue("sender_email", sender_email);
  j.ReadOptValue("agent_type", agent_type);
  j.ReadOptRecValue("payment_transfer_operator_phones", payment_transfer_operator_phones);
  j.ReadOptValue("payment_agent_operation", payment_agent_operation);
  j.ReadOptRecValue("payment_agent_phones", payment_agent_phones);
  j.ReadOptRecValue("payment_receiving_operator_phones", payment_receiving_operator_phones);
  j.ReadOptValue("payment_operator_name", payment_operator_name);
  j.ReadOptValue("payment_operator_address", payment_operator_address);
  j.ReadOptValue("payment_operator_inn", payment_operator_inn);
  j.ReadOptRecValue("supplier_phones", supplier_phones);
  j.ReadOptRecValue("operation_property", operation_property);
  j.ReadOptValue("additional_property", additional_property);
  j.ReadOptRecValue("additional_user_property", additional_user_property);
  j.ReadOptRecValue("industry_property", industry_property);
  j.ReadOptValue("automate_number", automate_number);
  j.ReadOptValue("rounding", rounding);
  j.ReadOptRecValue("__meta__", meta);
  const nlohmann::json* list = j.Find("items");
  // Only the absence of the key is raised here; an empty array is accepted and leaves items empty.
  if (list == nullptr) throw EJsonError(Missed("items"));
  const std::string path = j.KeyPath("items");
  J::ExpectArray(*list, path);
  // Fresh records replace those of an earlier load, so no optional value survives from it, and the
  // vector has its full length before the callback writes by index.
  items.assign(list->size(), TCheckItemRec{});
  ForEachObject(*list, path, [&](const nlohmann::json& v, const std::string& p, size_t i) {
    items[i].Load(v, p);
  });
}

std::string TCheckParamsRec::ToString() const {
  TDump d;
  const std::string n;
  d.Line(n, "operation_type", operation_type);
  d.Line(n, "tax_system_type", std::to_string(tax_system_type));
  d.Add(n, "cashier", cashier);
  d.Add(n, "cashier_inn", cashier_inn);
  d.Add(n, "calculation_address", calculation_address);
  d.Add(n, "calculation_place", calculation_place);
  d.Add(n, "contact", contact);
  d.Add(n, "total_cash", total_cash);
  d.Add(n, "total_cashless", total_cashless);
  d.Add(n, "total_prepay", total_prepay);
  d.Add(n, "total_postpay", total_postpay);
  d.Add(n, "total_counter_grant", total_counter_grant);
  for (int i = 0; i < 6; ++i) d.Add(n, fmt::format("vat{}_sum", i + 1).c_str(), vat_sum[i]);
  d.Add(n, "sender_email", sender_email);
  d.Add(n, "agent_type", agent_type);
  d.Add(n, "rounding", rounding);
  d.Add(n, "payment_agent_operation", payment_agent_operation);
  d.Add(n, "payment_operator_name", payment_operator_name);
  d.Add(n, "payment_operator_address", payment_operator_address);
  d.Add(n, "payment_operator_inn", payment_operator_inn);
  d.Add(n, "additional_property", additional_property);
  d.Add(n, "payment_transfer_operator_phones", payment_transfer_operator_phones);
  d.Add(n, "payment_agent_phones", payment_agent_phones);
  d.Add(n, "payment_receiving_operator_phones", payment_receiving_operator_phones);
  d.Add(n, "supplier_phones", supplier_phones);
  const std::string i2 = "  ";
  if (d.Record("customer", customer)) {
    const TCustomerRec& c = customer.Value;
    d.Add(i2, "name", c.name);
    d.Add(i2, "inn", c.inn);
    d.Add(i2, "birthdate", c.birthdate);
    d.Add(i2, "citizenship", c.citizenship);
    d.Add(i2, "doc_type", c.doc_type);
    d.Add(i2, "doc_data", c.doc_data);
    d.Add(i2, "address", c.address);
  }
  if (d.Record("operation_property", operation_property)) {
    d.AddDateTime(i2, "datetime", operation_property.Value.datetime);
    d.Add(i2, "id", operation_property.Value.id);
    d.Add(i2, "value", operation_property.Value.value);
  }
  if (d.Record("additional_user_property", additional_user_property)) {
    d.Line(i2, "name", additional_user_property.Value.name);
    d.Line(i2, "value", additional_user_property.Value.value);
  }
  // One printer serves the receipt and its lines; the caller passes the indent, two spaces for the
  // root's record and four for a line's.
  auto industry = [&](const std::string& in, const TIndustryPropertyRec& r) {
    d.Add(in, "id", r.id);
    d.Add(in, "based_doc_date", r.based_doc_date);
    d.Add(in, "based_doc_number", r.based_doc_number);
    d.Add(in, "value", r.value);
  };
  if (d.Record("industry_property", industry_property)) industry(i2, industry_property.Value);
  // Unlike the nested records above, an absent __meta__ leaves no trace in the dump, not even
  // NULL.
  if (meta.HasValue) {
    d.Line(n, "__meta__", "");
    d.Add(i2, "print_document", meta.Value.print_document);
  }
  d.Line(n, "items", "");
  const std::string i4 = "    ";
  for (const TCheckItemRec& it : items) {
    // A text-only line also gets a block. Its fields kept their defaults, so it shows an empty
    // name, price 0.000000, quantity 0.000000 and NULL for the optional values.
    d.Line(n, "[ITEM]", "");
    d.Add(i2, "payment_method_type", it.payment_method_type);
    d.Add(i2, "payment_attribute_type", it.payment_attribute_type);
    d.Add(i2, "agent_attribute_types", it.agent_attribute_types);
    d.Add(i2, "supplier_inn", it.supplier_inn);
    d.Line(i2, "name", it.name);
    d.Add(i2, "measurement", it.measurement);
    d.Add(i2, "measurement_name", it.measurement_name);
    d.Add(i2, "manufacturer_country_code", it.manufacturer_country_code);
    d.Add(i2, "customs_declaration_number", it.customs_declaration_number);
    d.Line(i2, "price", fmt::format("{:.6f}", it.price));
    d.Line(i2, "quantity", fmt::format("{:.6f}", it.quantity));
    d.Add(i2, "excise", it.excise);
    d.Line(i2, "vat_type", std::to_string(it.vat_type));
    d.Add(i2, "vat_total", it.vat_total);
    d.Add(i2, "total", it.total);
    d.Add(i2, "additional_attribute", it.additional_attribute);
    if (d.Record("agent_info", it.agent_info)) {
      const TAgentInfoRec& a = it.agent_info.Value;
      d.Add(i4, "payment_transfer_operator_phones", a.payment_transfer_operator_phones);
      d.Add(i4, "payment_agent_operation", a.payment_agent_operation);
      d.Add(i4, "payment_agent_phones", a.payment_agent_phones);
      d.Add(i4, "payment_receiving_operator_phones", a.payment_receiving_operator_phones);
      d.Add(i4, "payment_operator_name", a.payment_operator_name);
      d.Add(i4, "payment_operator_address", a.payment_operator_address);
      d.Add(i4, "payment_operator_inn", a.payment_operator_inn);
    }
    if (d.Record("supplier_info", it.supplier_info)) {
      d.Add(i4, "phones", it.supplier_info.Value.phones);
      d.Add(i4, "name", it.supplier_info.Value.name);
    }
    if (d.Record("item_code", it.item_code)) d.Add(i4, "codes", it.item_code.Value.codes);
    if (d.Record("fraction", it.fraction)) {
      d.Line(i4, "numerator", std::to_string(it.fraction.Value.numerator));
      d.Line(i4, "denominator", std::to_string(it.fraction.Value.denominator));
    }
    if (d.Record("industry_property", it.industry_property))
      industry(i4, it.industry_property.Value);
  }
  return d.Text();
}
