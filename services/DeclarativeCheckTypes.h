#pragma once
// The declarative JSON receipt as records: the root object, its lines and
// the nested objects, each loaded from JSON by its own Load. Loading checks
// presence and kind only; the renderer checks the values.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/DriverTypes.h"
#include "foundation/Optional.h"

struct TStringArrayRec {
  std::vector<std::string> value;
  // From a JSON array of strings.
  void Load(const nlohmann::json& Json, const std::string& Path);
};

struct TCustomerRec {
  TOptional<std::string> name, inn, birthdate, citizenship, doc_type, doc_data, address;
  void Load(const nlohmann::json& Json, const std::string& Path);
};

struct TAgentInfoRec {
  TOptional<TStringArrayRec> payment_transfer_operator_phones;
  TOptional<std::string> payment_agent_operation;
  TOptional<TStringArrayRec> payment_agent_phones;
  TOptional<TStringArrayRec> payment_receiving_operator_phones;
  TOptional<std::string> payment_operator_name, payment_operator_address, payment_operator_inn;
  void Load(const nlohmann::json& Json, const std::string& Path);
};

struct TSupplierInfoRec {
  TOptional<TStringArrayRec> phones;
  TOptional<std::string> name;
  void Load(const nlohmann::json& Json, const std::string& Path);
};

struct TItemCodeRec {
  // Each element one marking code in Base64.
  TOptional<TStringArrayRec> codes;
  void Load(const nlohmann::json& Json, const std::string& Path);
};

struct TFractionRec {
  int32_t numerator = 0;
  int32_t denominator = 0;
  void Load(const nlohmann::json& Json, const std::string& Path);
};

// The render options; each 1 (true) or 0 (false).
struct TMetaRec {
  TOptional<int32_t> print_document, wait_for_printing;
  void Load(const nlohmann::json& Json, const std::string& Path);
};

struct TOperationPropertyRec {
  TOptional<TDateTime> datetime;  // UTC
  TOptional<int32_t> id;
  TOptional<std::string> value;
  void Load(const nlohmann::json& Json, const std::string& Path);
};

struct TAdditionalUserPropertyRec {
  std::string name, value;
  void Load(const nlohmann::json& Json, const std::string& Path);
};

struct TIndustryPropertyRec {
  TOptional<std::string> id, based_doc_date, based_doc_number, value;
  void Load(const nlohmann::json& Json, const std::string& Path);
};

enum TTextAlignment { alLeft = 0, alRight = 1, alCenter = 2 };

struct TTextProperty {
  TOptional<std::string> alignment;  // "left", "right", "center"
  TOptional<int32_t> font;
  std::string text_line;
  void Load(const nlohmann::json& Json, const std::string& Path);
};

struct TCheckItemRec {
  TOptional<int32_t> payment_method_type;
  TOptional<int32_t> payment_attribute_type;
  TOptional<int32_t> agent_attribute_types;
  TOptional<TAgentInfoRec> agent_info;
  TOptional<TSupplierInfoRec> supplier_info;
  TOptional<std::string> supplier_inn;
  std::string name;
  TOptional<int32_t> measurement;
  TOptional<std::string> measurement_name;
  TOptional<TItemCodeRec> item_code;
  TOptional<std::string> manufacturer_country_code;
  TOptional<std::string> customs_declaration_number;
  double price = 0;
  double quantity = 0;
  TOptional<TFractionRec> fraction;
  TOptional<double> excise;
  int32_t vat_type = 0;
  TOptional<double> vat_total;
  TOptional<double> total;
  TOptional<TIndustryPropertyRec> industry_property;
  TOptional<std::string> additional_attribute;
  std::vector<TTextProperty> text;
  // A line of text lines only: nothing else of it was read.
  bool text_single = false;
  void Load(const nlohmann::json& Json, const std::string& Path);
};

struct TCheckParamsRec {
  std::string operation_type;
  int32_t tax_system_type = 0;
  TOptional<TCustomerRec> customer;
  TOptional<std::string> cashier, cashier_inn, calculation_address, calculation_place, contact;
  TOptional<double> total_cash, total_cashless, total_prepay, total_postpay, total_counter_grant;
  // vat1_sum ... vat10_sum.
  TOptional<double> vat_sum[10];
  TOptional<std::string> sender_email;
  TOptional<int32_t> agent_type;
  TOptional<TStringArrayRec> payment_transfer_operator_phones;
  TOptional<std::string> payment_agent_operation;
  TOptional<TStringArrayRec> payment_agent_phones;
  TOptional<TStringArrayRec> payment_receiving_operator_phones;
  TOptional<std::string> payment_operator_name, payment_operator_address, payment_operator_inn;
  TOptional<TStringArrayRec> supplier_phones;
  TOptional<TOperationPropertyRec> operation_property;
  TOptional<std::string> additional_property;
  TOptional<TAdditionalUserPropertyRec> additional_user_property;
  TOptional<TIndustryPropertyRec> industry_property;
  TOptional<std::string> automate_number;
  TOptional<int32_t> rounding;
  TOptional<TMetaRec> meta;  // key "__meta__"
  std::vector<TCheckItemRec> items;

  // From the root object; raises on the first fault, in reading order.
  void Load(const nlohmann::json& Json, const std::string& Path = {});
  // The log dump of the parsed document, one line a value.
  std::string ToString() const;
};
