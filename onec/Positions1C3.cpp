/*
 * Turns the XML of a 1C receipt package into a TPositions1C3 object, and also reads the
 * marking-code request and writes its two answers. ReadFromXML parses the text, finds the root and
 * passes each known section to its own loader; the position loader adds an item to the owned list
 * for each line it accepts, and the tax totals are later computed by walking that list. Most
 * loaders pair an element with a constant name table and ask for values by index, so a table and
 * the indexes used with it must change together. The attribute groups report through Enabled
 * whether their element brought usable data, and that flag has to be checked before their fields,
 * which may hold older values.
 */
#include "onec/Positions1C3.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "foundation/Base64.h"
#include "foundation/LogFile.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "onec/GS1Util.h"
#include "onec/XmlUtils.h"

namespace {

bool Named(const pugi::xml_node& Node, const char* Name) {
  // pugixml gives an empty string, not null, for a nameless node such as text, so strcmp gets a
  // valid pointer for these too.
  return std::strcmp(Node.name(), Name) == 0;
}

// Takes pointers because an initializer_list of strings would copy each field just to test it.
bool AllEmpty(std::initializer_list<const std::string*> Values) {
  for (const std::string* v : Values)
    if (!v->empty()) return false;
  return true;
}

// An optional Base64 attribute as bytes.
std::string LoadBase64(const char* Value, const char* Name) {
  // Null means the attribute is absent and skips decoding; a present but empty value still goes
  // through the decoder.
  return Value ? Positions1C3::DecodeBase64(Value, Name) : std::string();
}

// Sums beyond the currency range stay at its ends (a double outside it has
// no integer value to take).
Currency ClampToCurrency(double Value) {
  // Doubles just under 2^63 are 1024 apart, so this is 2^63 - 1024. The integer maximum 2^63 - 1
  // has no double of its own and would round up to 2^63, which no longer fits the cast.
  constexpr double kMax = 9.2233720368547748e18;  // below 2^63, exactly representable
  if (Value >= kMax) return std::numeric_limits<Currency>::max();
  if (Value <= -kMax) return std::numeric_limits<Currency>::min();
  return static_cast<Currency>(Value);
}

void Log(const char* Text) {
  if (Logger()->GetEnabled()) Logger()->Debug(Text);
}

// Formatting is skipped while logging is off, but the arguments are evaluated by the caller either
// way, so an expensive argument costs its time even without a log.
template <typename... T>
void LogFmt(fmt::format_string<T...> Format, T&&... Args) {
  if (Logger()->GetEnabled()) Logger()->Debug(fmt::format(Format, std::forward<T>(Args)...));
}

}  // namespace

std::string Positions1C3::To1Cbool(bool Value) {
  return Bool1C(Value);
}

// Decodes in up to two passes and raises EXmlError if neither succeeds. Name serves the error text
// alone.
std::string Positions1C3::DecodeBase64(std::string_view Text, const char* Name) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::string data;
  // Texts without blanks are the rule; the others fail the first decoding.
  bool ok = ::DecodeBase64(Text, data);
  // A second pass makes sense only if there is a blank to drop; without one the same text would
  // fail again. For example "QUJD", a line break and "REVG" become "QUJDREVG", which decodes to
  // "ABCDEF".
  if (!ok && std::find_if(Text.begin(), Text.end(), blank) != Text.end()) {
    std::string compact;
    std::remove_copy_if(Text.begin(), Text.end(), std::back_inserter(compact), blank);
    ok = ::DecodeBase64(compact, data);
  }
  if (!ok) {
    std::string message = "Wrong Base64 XML Value ";
    message += Name;
    message += ": ";
    // The message quotes the text as it was received, blanks included, not the compacted copy.
    message += Text;
    throw EXmlError(message);
  }
  return data;
}

namespace {

// TAgentData::LoadElement addresses these names by the literal positions 0 to 6, so a name
// inserted in the middle would shift the later fields. The tables for the other attribute groups
// are used in the same way.
constexpr TXmlNames kAgentNames{
    "AgentOperation",        "AgentPhone",           "PaymentProcessorPhone",
    "AcquirerOperatorPhone", "AcquirerOperatorName", "AcquirerOperatorAddress",
    "AcquirerOperatorINN",
};
constexpr TXmlNames kVendorNames{"VendorPhone", "VendorName", "VendorINN"};
constexpr TXmlNames kUserNames{"Name", "Value"};
constexpr TXmlNames kCorrectionNames{"Type", "Description", "Date", "Number"};
constexpr TXmlNames kCustomerNames{
    "Info", "INN", "DateOfBirth", "Citizenship", "DocumentTypeCode", "DocumentData", "Address",
};
constexpr TXmlNames kOperationalNames{"DateTime", "OperationID", "OperationData"};
constexpr TXmlNames kIndustryNames{"IdentifierFOIV", "DocumentDate", "DocumentNumber",
                                   "AttributeValue"};
constexpr TXmlNames kFractionalNames{"Numerator", "Denominator"};
constexpr TXmlNames kPaymentsNames{"Cash", "ElectronicPayment", "PrePayment", "PostPayment",
                                   "Barter"};
// These are the spellings used in the XML; index 3, "AdditionalInformation", fills the member
// spelled AdditionInformation.
constexpr TXmlNames kElectronicPaymentNames{"Amount", "PaymentMethod", "Identifiers",
                                            "AdditionalInformation"};
constexpr TXmlNames kParametersNames{
    "CashierName",         "CashierINN",  "OperationType",   "TaxationSystem",
    "CustomerInfo",        "CustomerINN", "CustomerEmail",   "CustomerPhone",
    "SenderEmail",         "SaleAddress", "SaleLocation",    "AgentType",
    "AdditionalAttribute", "TimeZone",    "OperationOnline", "AutomatNumber",
};
// Indexes into kParametersNames.
namespace params {
// The enumerators follow the table name by name, since each value is used directly as an index
// into it. Count has to stay last, as it stands for the number of names.
enum : size_t {
  CashierName,
  CashierINN,
  OperationType,
  TaxationSystem,
  CustomerInfo,
  CustomerINN,
  CustomerEmail,
  CustomerPhone,
  SenderEmail,
  SaleAddress,
  SaleLocation,
  AgentType,
  AdditionalAttribute,
  TimeZone,
  OperationOnline,
  AutomatNumber,
  Count
};
}  // namespace params
// Stops the build when a name is added to the table or the enum alone. It compares the counts and
// not the order, so two swapped names would still compile and fill each other's fields.
static_assert(kParametersNames.size() == params::Count);
constexpr TXmlNames kFiscalStringNames{
    "Name",
    "Quantity",
    "PriceWithDiscount",
    "AmountWithDiscount",
    "DiscountAmount",
    "PaymentMethod",
    "CalculationSubject",
    "VATRate",
    "VATAmount",
    "Department",
    "CalculationAgent",
    "ExciseAmount",
    "CountryOfOrigin",
    "CustomsDeclaration",
    "AdditionalAttribute",
    "MeasurementUnit",
    "MeasureOfQuantity",
    "MarkingCode",
};
// Indexes into kFiscalStringNames.
namespace line {
// Same rule as for params: the order is that of the table, and Count closes the list.
enum : size_t {
  Name,
  Quantity,
  PriceWithDiscount,
  AmountWithDiscount,
  DiscountAmount,
  PaymentMethod,
  CalculationSubject,
  VATRate,
  VATAmount,
  Department,
  CalculationAgent,
  ExciseAmount,
  CountryOfOrigin,
  CustomsDeclaration,
  AdditionalAttribute,
  MeasurementUnit,
  MeasureOfQuantity,
  MarkingCode,
  Count
};
}  // namespace line
static_assert(kFiscalStringNames.size() == line::Count);
constexpr TXmlNames kFiscalStringChildren{"IndustryAttribute", "FractionalQuantity", "GoodCodeData",
                                          "AgentData", "VendorData"};
// Indexes into kFiscalStringChildren.
namespace child {
// LoadFiscalString32 uses these values to index the array of nodes that FindChildren fills, so
// their order is the order of kFiscalStringChildren.
enum : size_t { Industry, Fractional, Goods, Agent, Vendor, Count };
}  // namespace child
static_assert(kFiscalStringChildren.size() == child::Count);

// The first child element of each of Names; empty nodes for the absent ones.
template <size_t N>
void FindChildren(const pugi::xml_node& Node, const TXmlNames<N>& Names,
                  pugi::xml_node (&Children)[N]) {
  // Marks the names already met, so that the first of several equal elements wins and later ones
  // are ignored.
  bool found[N] = {};
  // The index after the last match, handed to the search as its starting point. With children in
  // table order it already points at the next name: after "FractionalQuantity" (1) it is 2,
  // "GoodCodeData". After the last name it equals N, so the search has to accept that value too.
  size_t next = 0;
  for (pugi::xml_node child = Node.first_child(); child; child = child.next_sibling()) {
    const size_t i = FindXmlName(child.name(), Names, next);
    // N is the answer for a name outside the table, so unknown elements are passed over without an
    // error.
    if (i == N || found[i]) continue;
    found[i] = true;
    Children[i] = child;
    next = i + 1;
  }
}

// The texts of a GoodCodeData element that the line uses again, nullptr
// when absent.
struct TGoodCodeTexts {
  // Not owned: both pointers refer to attribute text held by the parsed document and must not be
  // used after it is gone.
  const char* GS1M = nullptr;
  const char* MarkingCode = nullptr;
};

// The codes of a GoodCodeData element, walked in the element's order (most
// of the seventeen are absent).
TGoodCodeTexts LoadGoodCodes(TGoodCodeData& Data, const pugi::xml_node& Node) {
  // Ties an attribute name to the member it fills, so that one loop can serve all the codes.
  struct TCode {
    const char* Name;
    std::string TGoodCodeData::*Field;
  };
  // The order need not match the XML, but kNames is built from this table, so an index found there
  // is valid here as well.
  static constexpr TCode kCodes[] = {
      {"NotIdentified", &TGoodCodeData::NotIdentified},
      {"EAN8", &TGoodCodeData::EAN8},
      {"EAN13", &TGoodCodeData::EAN13},
      {"ITF14", &TGoodCodeData::ITF14},
      {"GS1.0", &TGoodCodeData::GS1_0},
      {"GS1.M", &TGoodCodeData::GS1_M},
      {"KMK", &TGoodCodeData::KMK},
      {"MI", &TGoodCodeData::MI},
      {"EGAIS20", &TGoodCodeData::EGAIS20},
      {"EGAIS30", &TGoodCodeData::EGAIS30},
      {"F1", &TGoodCodeData::F1},
      {"F2", &TGoodCodeData::F2},
      {"F3", &TGoodCodeData::F3},
      {"F4", &TGoodCodeData::F4},
      {"F5", &TGoodCodeData::F5},
      {"F6", &TGoodCodeData::F6},
      {"GTIN", &TGoodCodeData::GTIN},
  };
  // The code names and, last, MarkingCode.
  static constexpr TXmlNames kNames{[] {
    // Index i means the same code in both tables, and the extra last slot holds MarkingCode. With
    // 17 codes its index is 17, the value of kMarking.
    std::array<const char*, std::size(kCodes) + 1> names{};
    for (size_t i = 0; i < std::size(kCodes); ++i) names[i] = kCodes[i].Name;
    names.back() = "MarkingCode";
    return names;
  }()};
  constexpr size_t kMarking = std::size(kCodes);
  // The loop below visits just the attributes that are present, so without this a reused record
  // would keep codes from its previous element.
  for (const TCode& code : kCodes) (Data.*code.Field).clear();
  bool seen[kNames.size()] = {};
  TGoodCodeTexts texts;
  size_t next = 0;
  // The empty attribute past the last one has the empty name.
  for (pugi::xml_attribute a = Node.first_attribute();; a = a.next_attribute()) {
    const char* name = a.name();
    if (*name == 0) break;
    const size_t i = FindXmlName(name, kNames, next);
    // The first of two equal names counts, as a lookup by name finds it.
    if (i == kNames.size() || seen[i]) continue;
    seen[i] = true;
    next = i + 1;
    const char* value = a.value();
    // This attribute has no field in TGoodCodeData and no entry in kCodes. Its text is handed back
    // undecoded, and the continue keeps index 17 from reaching past the end of kCodes.
    if (i == kMarking) {
      texts.MarkingCode = value;
      continue;
    }
    std::string& field = Data.*kCodes[i].Field;
    // The original Base64 text is kept beside the decoded bytes, so that the caller can recognise
    // the same code in another attribute by comparing texts.
    if (kCodes[i].Field == &TGoodCodeData::GS1_M) texts.GS1M = value;
    // MI comes as plain text and is converted to the ANSI code page, while the other codes are
    // Base64. An empty value needs no decoding, as its field was cleared above.
    if (kCodes[i].Field == &TGoodCodeData::MI) {
      field = UnicodeToAnsi(value, CP_ACP);
    } else if (*value != 0) {
      field = Positions1C3::DecodeBase64(value, kCodes[i].Name);
    }
  }
  return texts;
}

}  // namespace

// Load looks the child up by name and LoadElement does the reading. The fiscal line loader has
// already found its children in a single pass and therefore calls LoadElement directly; the other
// groups with both methods work alike.
void Positions1C3::TAgentData::Load(const pugi::xml_node& Parent, bool ALine) {
  LoadElement(Parent.child("AgentData"), ALine);
}

void Positions1C3::TAgentData::LoadElement(const pugi::xml_node& n, bool ALine) {
  // Cleared before anything else, so an absent element switches the group off even though the
  // strings keep what they held.
  Enabled = false;
  if (!n) return;
  const TXmlAttributes a(n, kAgentNames);
  if (ALine && a.Empty()) return;
  a.String(0, false, AgentOperation);
  a.String(1, false, AgentPhone);
  a.String(2, false, PaymentProcessorPhone);
  a.String(3, false, AcquirerOperatorPhone);
  a.String(4, false, AcquirerOperatorName);
  a.String(5, false, AcquirerOperatorAddress);
  a.String(6, false, AcquirerOperatorINN);
  // The values decide, not the presence of the element: one whose seven attributes are all empty
  // leaves the group disabled.
  Enabled = !AllEmpty({&AgentOperation, &AgentPhone, &PaymentProcessorPhone, &AcquirerOperatorPhone,
                       &AcquirerOperatorName, &AcquirerOperatorAddress, &AcquirerOperatorINN});
}

void TVendorData::Load(const pugi::xml_node& Parent, bool ALine) {
  LoadElement(Parent.child("VendorData"), ALine);
}

void TVendorData::LoadElement(const pugi::xml_node& n, bool ALine) {
  Enabled = false;
  if (!n) return;
  const TXmlAttributes a(n, kVendorNames);
  if (ALine && a.Empty()) return;
  a.String(0, false, VendorPhone);
  a.String(1, false, VendorName);
  a.String(2, false, VendorINN);
  Enabled = !AllEmpty({&VendorPhone, &VendorName, &VendorINN});
}

void TUserAttribute::Load(const pugi::xml_node& Parent) {
  Enabled = false;
  const pugi::xml_node n = Parent.child("UserAttribute");
  if (!n) return;
  const TXmlAttributes a(n, kUserNames);
  a.String(0, true, Name);
  a.String(1, true, Value);
  // Either part is enough: a name without a value, or a value without a name, still enables the
  // attribute.
  Enabled = !(Name.empty() && Value.empty());
}

void TCorrectionData::Load(const pugi::xml_node& Parent) {
  const pugi::xml_node n = Parent.child("CorrectionData");
  // Here the element's presence alone enables the record, even if it carries no attributes.
  Enabled = static_cast<bool>(n);
  if (!n) return;
  const TXmlAttributes a(n, kCorrectionNames);
  AType = a.Integer(0, false);
  a.String(1, false, Description);
  Date = a.DateTime(2, false);
  a.String(3, false, Number);
}

void TCustomerDetail::Load(const pugi::xml_node& Parent) {
  Enabled = false;
  const pugi::xml_node n = Parent.child("CustomerDetail");
  if (!n) return;
  const TXmlAttributes a(n, kCustomerNames);
  if (!a.Any()) return;
  Enabled = true;
  a.String(0, false, Info);
  a.String(1, false, INN);
  // The flag tells whether the attribute came at all. If it did not, DateOfBirth is left
  // untouched, so the date must be read only when the flag is set; DocumentTypeCode below follows
  // the same rule.
  DateOfBirthEnabled = a.Has(2);
  if (DateOfBirthEnabled) DateOfBirth = a.DateTime(2, true);
  a.String(3, false, Citizenship);
  DocumentTypeCodeEnabled = a.Has(4);
  if (DocumentTypeCodeEnabled) DocumentTypeCode = a.Integer(4, true);
  a.String(5, false, DocumentData);
  a.String(6, false, Address);
}

void TOperationalAttribute::Load(const pugi::xml_node& Parent) {
  Enabled = false;
  const pugi::xml_node n = Parent.child("OperationalAttribute");
  if (!n) return;
  const TXmlAttributes a(n, kOperationalNames);
  if (!a.Any()) return;
  Enabled = true;
  DateTime = a.DateTime(0, false);
  OperationID = a.Integer(1, false);
  a.String(2, false, OperationData);
}

void TIndustryAttribute::Load(const pugi::xml_node& Parent) {
  LoadElement(Parent.child("IndustryAttribute"));
}

void TIndustryAttribute::LoadElement(const pugi::xml_node& n) {
  Enabled = false;
  if (!n) return;
  const TXmlAttributes a(n, kIndustryNames);
  if (!a.Any()) return;
  a.String(0, false, IdentifierFOIV);
  a.String(1, false, DocumentDate);
  a.String(2, false, DocumentNumber);
  a.String(3, false, AttributeValue);
  // DocumentDate is read but does not count here: an element with nothing but a date stays
  // disabled.
  Enabled = !AllEmpty({&IdentifierFOIV, &DocumentNumber, &AttributeValue});
}

void TFractionalQuantity::Load(const pugi::xml_node& Parent) {
  LoadElement(Parent.child("FractionalQuantity"));
}

void TFractionalQuantity::LoadElement(const pugi::xml_node& n) {
  // Enabled follows the element's presence, whatever its two numbers are.
  Enabled = static_cast<bool>(n);
  if (!n) return;
  const TXmlAttributes a(n, kFractionalNames);
  Numerator = a.Integer(0, false);
  Denominator = a.Integer(1, false);
}

void TGoodCodeData::Load(const pugi::xml_node& Parent) {
  LoadElement(Parent.child("GoodCodeData"));
}

void TGoodCodeData::LoadElement(const pugi::xml_node& n) {
  Enabled = static_cast<bool>(n);
  // The returned texts are dropped, since they matter only to a fiscal line. Without an element
  // the old codes stay and just Enabled is cleared.
  if (n) LoadGoodCodes(*this, n);
}

// Works on codes that are already loaded, so it has to run after LoadElement or
// LoadFiscalString32.
void TGoodCodeData::GetItemCodeData() {
  // The reset drops an earlier result and leaves MarkingType at -1, which is what remains when
  // none of the sources has a code.
  ItemCodeData = TItemCodeData3{};
  struct TSource {
    const std::string* Code;
    int32_t MarkingType;
  };
  // The order is the priority. If both EAN13 and GS1.M are filled, EAN13 is taken with type 0x450D
  // and GS1.M is not looked at. KMK and NotIdentified get type 0, which differs from the -1 of no
  // code. GS1.0, F1 to F6 and GTIN are not sources.
  const TSource sources[] = {
      {&EAN8, kMarkingEAN8},       {&EAN13, kMarkingEAN13},
      {&ITF14, kMarkingITF14},     {&GS1_M, kMarkingGS1M},
      {&MI, kMarkingMI},           {&EGAIS20, kMarkingEGAIS20},
      {&EGAIS30, kMarkingEGAIS30}, {&KMK, 0},
      {&NotIdentified, 0},
  };
  for (const TSource& s : sources) {
    if (s.Code->empty()) continue;
    ItemCodeData.MarkingType = s.MarkingType;
    // Compares addresses, so it asks which field this is and not whether two codes have equal
    // text. GS1.M is the one source that is split into GTIN and serial number; the others go whole
    // into Barcode.
    if (s.Code == &GS1_M) {
      GS1Util::DecodeGS1_full(GS1_M, ItemCodeData.GTIN, ItemCodeData.SerialNumber);
      ItemCodeData.SerialNumber = AddFinalSpaces(ItemCodeData.SerialNumber, 13);
    } else {
      ItemCodeData.Barcode = *s.Code;
    }
    return;
  }
}

void TPayments::Load(const pugi::xml_node& Node) {
  const TXmlAttributes a(Node, kPaymentsNames);
  Log("LoadPayments");
  Cash = a.Decimal(0, false);
  // Currency counts ten-thousandths, so the log divides by the scale: 1234500 is shown as 123.45.
  LogFmt("Cash {:.2f}", static_cast<double>(Cash) / kCurrencyScale);
  ElectronicPayment = a.Decimal(1, true);
  LogFmt("ElectronicPayment {:.2f}", static_cast<double>(ElectronicPayment) / kCurrencyScale);
  PrePayment = a.Decimal(2, true);
  PostPayment = a.Decimal(3, true);
  Barter = a.Decimal(4, true);
}

void TElectronicPaymentRec::Load(const pugi::xml_node& Node) {
  const TXmlAttributes a(Node, kElectronicPaymentNames);
  // Optional values remember whether their attribute came, which is what Present() checks
  // afterwards.
  a.Optional(0, Amount, false);
  a.Optional(1, PaymentMethod, false);
  a.Optional(2, Identifiers, false);
  a.Optional(3, AdditionInformation, false);
}

// The ID is given once at construction; ReadFromXML does not change it.
TPositions1C3::TPositions1C3() : ID(NewPackageID()) {}

int32_t TPositions1C3::TaxToInt(const std::string& Text) {
  const std::string_view t = Text;
  // The match is on the whole text: "5" gives 7, while "5%" matches none of these four and goes on
  // to the base class's table.
  if (t == "5") return 7;
  if (t == "7") return 8;
  if (t == "5/105") return 9;
  if (t == "7/107") return 10;
  return TPositions1C::TaxToInt(Text);
}

// Sections are handled in document order. Positions are added to whatever the list already holds,
// whereas electronic payments are replaced. ItemNameLength does not come from the XML: set it
// before the call, because names are cut while the lines load.
void TPositions1C3::ReadFromXML(std::string_view XML, bool ANonFiscal) {
  Log("TPositions1C3.ReadFromXML");
  LogFmt("ANonFiscal = {}", ANonFiscal ? "True" : "False");
  pugi::xml_document doc;
  // Named so that it lives until the read ends; an unnamed temporary would be destroyed at the end
  // of this statement.
  const TXmlTextScope text(LoadXmlText(doc, XML));
  const pugi::xml_node root = FindXmlRoot(doc, ANonFiscal ? "Document" : "CheckPackage");
  // A package without the expected root is no error here, unlike in TRequestKM::Load, which
  // raises.
  if (!root) return;
  for (const pugi::xml_node& node : root.children()) {
    if (Named(node, "Parameters")) {
      LoadParameters(node);
    } else if (Named(node, "Positions")) {
      LoadPositions(node, ANonFiscal);
    } else if (Named(node, "Payments")) {
      Payments.Load(node);
    } else if (Named(node, "ElectronicPaymentInfo")) {
      LoadElectronicPaymentInfo(node);
    }
  }
}

void TPositions1C3::LoadElectronicPaymentInfo(const pugi::xml_node& Node) {
  ElectronicPaymentInfo.clear();
  for (const pugi::xml_node& node : Node.children("ElectronicPayment")) {
    auto rec = std::make_unique<TElectronicPaymentRec>();
    rec->Load(node);
    // An ElectronicPayment element with none of the four known attributes leaves no record, so the
    // list can be shorter than the number of elements.
    if (rec->Present()) ElectronicPaymentInfo.push_back(std::move(rec));
  }
}

void TPositions1C3::LoadParameters(const pugi::xml_node& Node) {
  const TXmlAttributes a(Node, kParametersNames);
  a.String(params::CashierName, false, CashierName);
  a.String(params::CashierINN, false, CashierINN);
  OperationType = a.Integer(params::OperationType, true);
  TaxationSystem = a.Integer(params::TaxationSystem, true);
  a.String(params::CustomerInfo, false, CustomerInfo);
  a.String(params::CustomerINN, false, CustomerINN);
  a.String(params::CustomerEmail, false, CustomerEmail);
  a.String(params::CustomerPhone, false, CustomerPhone);
  a.String(params::SenderEmail, false, SenderEmail);
  a.String(params::SaleAddress, false, SaleAddress);
  a.String(params::SaleLocation, false, SaleLocation);
  a.String(params::AgentType, false, AgentType);
  a.String(params::AdditionalAttribute, false, AdditionalAttribute);
  // The groups from here on are child elements of Parameters, not attributes, and each loader
  // copes with its own element being absent.
  CorrectionData.Load(Node);
  AgentData.Load(Node);
  VendorData.Load(Node);
  UserAttribute.Load(Node);
  CustomerDetail.Load(Node);
  OperationalAttribute.Load(Node);
  IndustryAttribute.Load(Node);
  // Kept as optionals so that a TimeZone of 0 or an OperationOnline of false can be told from an
  // attribute that was not given.
  a.Optional(params::TimeZone, TimeZone, false);
  a.Optional(params::OperationOnline, OperationOnline, false);
  a.String(params::AutomatNumber, false, AutomatNumber);
}

void TPositions1C3::LoadPositions(const pugi::xml_node& Node, bool ANonFiscal) {
  for (pugi::xml_node node = Node.first_child(); node; node = node.next_sibling()) {
    if (Named(node, "FiscalString")) {
      // A non-fiscal document passes over fiscal lines silently, while text lines and barcodes are
      // loaded in both kinds. The list keeps the order of the XML.
      if (!ANonFiscal) LoadFiscalString32(node);
    } else if (Named(node, "TextString")) {
      LoadNonFiscalString32(node);
    } else if (Named(node, "Barcode")) {
      LoadBarcode32(node);
    }
  }
}

void TPositions1C3::LoadFiscalString32(const pugi::xml_node& Node) {
  // Every member has its initializer: default-initialization spares the
  // zeroing of the whole object that make_unique's value-initialization adds.
  auto& item =
      static_cast<TFiscalString32&>(InsertItem(std::unique_ptr<TPosition1C3>(new TFiscalString32)));
  // The item is already in the list at this point, so if one of the reads below raises, a partly
  // filled line remains there.
  const TXmlAttributes a(Node, kFiscalStringNames);
  item.Name = CutItemName(a.String(line::Name, true), ItemNameLength);
  item.Quantity = a.Double(line::Quantity, true);
  item.PriceWithDiscount = a.Double(line::PriceWithDiscount, true);
  item.SumWithDiscount = a.Amount(line::AmountWithDiscount);
  // Present and empty is 0, as is any text that is not a number.
  item.DiscountSum = a.Double(line::DiscountAmount, true);
  // A line that does not state its payment method gets 4, and on the next line one without a
  // calculation subject gets 1.
  item.SignMethodCalculation = a.IntegerDef(line::PaymentMethod, false, 4);
  item.SignCalculationObject = a.IntegerDef(line::CalculationSubject, false, 1);
  // Inside this class the name means TPositions1C3::TaxToInt, which hides the base version and
  // knows the 5 and 7 rates as well.
  item.Tax = TaxToInt(a.String(line::VATRate, true));
  item.TaxSumm = a.Double(line::VATAmount, false);
  item.Department = a.Integer(line::Department, false);
  a.String(line::CalculationAgent, false, item.AgentType);
  a.String(line::ExciseAmount, false, item.ExciseAmount);
  a.String(line::CountryOfOrigin, false, item.CountryOfOfigin);
  a.String(line::CustomsDeclaration, false, item.CustomsDeclaration);
  a.String(line::AdditionalAttribute, false, item.AdditionalAttribute);
  a.String(line::MeasurementUnit, false, item.MeasurementUnit);
  // Default nodes are empty, so a child that FindChildren does not meet reaches its LoadElement as
  // an absent element.
  pugi::xml_node children[kFiscalStringChildren.size()];
  FindChildren(Node, kFiscalStringChildren, children);
  item.IndustryAttribute.LoadElement(children[child::Industry]);
  item.MeasureOfQuantity = a.Integer(line::MeasureOfQuantity, false);
  item.FractionalQuantity.LoadElement(children[child::Fractional]);
  const pugi::xml_node& goods = children[child::Goods];
  // Does the work of TGoodCodeData::LoadElement in place, because the texts that LoadGoodCodes
  // returns are needed below.
  item.GoodCodeData.Enabled = static_cast<bool>(goods);
  const TGoodCodeTexts codes = goods ? LoadGoodCodes(item.GoodCodeData, goods) : TGoodCodeTexts{};
  // A line gives its marking code in several attributes as a rule: a text
  // equal to one decoded already takes its bytes.
  const auto same = [](const char* A, const char* B) { return A && B && std::strcmp(A, B) == 0; };
  const char* lineCode = a.Text(line::MarkingCode);
  // If the line's MarkingCode and GS1.M carry the same Base64 text, the bytes decoded for GS1.M
  // are copied. An absent attribute is null and never counts as equal, so it takes the other
  // branch.
  if (same(lineCode, codes.GS1M)) {
    item.MarkingCode = item.GoodCodeData.GS1_M;
  } else {
    item.MarkingCode = LoadBase64(lineCode, "MarkingCode");
  }
  item.Marking.clear();
  item.MarkingRaw.clear();
  if (goods) {
    // The test is needed because a std::string must not be assigned from a null pointer.
    if (codes.MarkingCode) item.MarkingRaw = codes.MarkingCode;
    // Compares texts once more, now between the GoodCodeData and line attributes. When GS1.M and
    // both MarkingCode attributes are equal, that text is decoded a single time for all three
    // fields.
    if (same(codes.MarkingCode, lineCode)) {
      item.Marking = item.MarkingCode;
    } else {
      item.Marking = Positions1C3::DecodeBase64(item.MarkingRaw, "MarkingCode");
    }
  }
  // The logger is asked once for the three marks below, which show how far a line got if its
  // loading stops with an error.
  TLogFile* const log = Logger()->GetEnabled() ? Logger() : nullptr;
  if (log) log->Debug("LoadFiscalString32.2");
  item.AgentData.LoadElement(children[child::Agent], true);
  if (log) log->Debug("LoadFiscalString32.3");
  item.VendorData.LoadElement(children[child::Vendor], true);
  if (log) log->Debug("LoadFiscalString32.4");
}

void TPositions1C3::LoadNonFiscalString32(const pugi::xml_node& Node) {
  // The right side of an assignment is evaluated first since C++17, so if reading Text raises, no
  // item is added.
  Add<TNonFiscalString32>().Text = LoadString(Node, "Text", true);
}

void TPositions1C3::LoadBarcode32(const pugi::xml_node& Node) {
  auto& item = Add<TBarcode32>();
  item.BarcodeType = LoadString(Node, "Type", true);
  // Presence decides: when ValueBase64 is there it is used even if Value is given too. It can
  // carry arbitrary bytes, whereas Value is text and is converted to the ANSI code page.
  if (HasAttribute(Node, "ValueBase64")) {
    item.Barcode =
        Positions1C3::DecodeBase64(LoadString(Node, "ValueBase64", false), "ValueBase64");
  } else {
    item.Barcode = UnicodeToAnsi(LoadString(Node, "Value", false), CP_ACP);
  }
  LogFmt("FBARCODE {}", item.Barcode);
}

Currency TPositions1C3::TotalTaxSum() const {
  Currency sum = 0;
  int index = 0;
  for (const auto& p : *this) {
    const auto* item = dynamic_cast<const TFiscalString32*>(p.get());
    if (!item) {
      // Positions that are not fiscal lines are counted too, so the index in the log is the place
      // in the whole list.
      ++index;
      continue;
    }
    LogFmt("Tax [{}] = {}", index, item->Tax);
    // Codes 3 and 4 are the lines at 0% or without VAT: they have no tax of their own, so their
    // full amount goes into the total.
    const double value = (item->Tax == 3 || item->Tax == 4) ? item->SumWithDiscount : item->TaxSumm;
    // The sum is kept in whole ten-thousandths and rounded at each line. A tax of 16.67 makes it
    // 166700; a following line with Tax 4 and an amount of 100.00 makes it 1166700, that is
    // 116.67.
    sum = ClampToCurrency(std::nearbyint(static_cast<double>(sum) + value * kCurrencyScale));
    LogFmt("TaxValue [{}] = {}", index, value);
    ++index;
  }
  LogFmt("TotalTaxSum = {}", TLogValue::Curr(sum).Text());
  return sum;
}

bool TPositions1C3::HasNullVatSum() const {
  Log("HasNullVatSum");
  bool result = false;
  for (const auto& p : *this) {
    const auto* item = dynamic_cast<const TFiscalString32*>(p.get());
    // Lines with codes 3 and 4 are exempt, as a zero tax is normal for them. An explicit zero
    // counts like an absent sum, and the first such line settles the answer.
    if (item && item->Tax != 3 && item->Tax != 4 && item->TaxSumm == 0) {
      result = true;
      break;
    }
  }
  LogFmt("HasNullVatSum: {}", result ? "True" : "False");
  return result;
}

void TRequestKM::Load(std::string_view XML) {
  pugi::xml_document doc;
  LoadXmlText(doc, XML);
  const pugi::xml_node root = FindXmlRoot(doc, "RequestKM");
  if (!root) throw EXmlError("Wrong XML RequestKM Table");
  GUID = LoadString(root, "GUID", false);
  WaitForResult = LoadBool(root, "WaitForResult", false);
  MarkingCode = Positions1C3::DecodeBase64(LoadString(root, "MarkingCode", true), "MarkingCode");
  PlannedStatus = LoadInteger(root, "PlannedStatus", true);
  Quantity = LoadDouble(root, "Quantity", false);
  MeasureOfQuantity = LoadInteger(root, "MeasureOfQuantity", false);
  NotSendToServer = LoadBool(root, "NotSendToServer", false);
  // Recorded separately because a quantity of 0 in the request is not the same as no quantity.
  HasQuantity = HasAttribute(root, "Quantity");
  HasMeasureOfQuantity = HasAttribute(root, "MeasureOfQuantity");
  // Reset first, so that a reused request does not keep the fraction of an earlier one when the
  // element is absent.
  FractionalQuantity = false;
  Numerator = 0;
  Denominator = 0;
  if (const pugi::xml_node n = root.child("FractionalQuantity")) {
    FractionalQuantity = true;
    Numerator = LoadInteger(n, "Numerator", false);
    Denominator = LoadInteger(n, "Denominator", false);
  }
}

std::string RequestKMResultToXML(bool Checking, bool CheckingResult) {
  pugi::xml_document doc;
  NewXmlDocument(doc);
  pugi::xml_node root = doc.append_child("RequestKMResult");
  // pugixml copies the text on assignment, so the temporary string may end with the statement.
  root.append_attribute("Checking") = Bool1C(Checking).c_str();
  root.append_attribute("CheckingResult") = Bool1C(CheckingResult).c_str();
  return XmlToText(doc);
}

std::string ProcessingKMResultToXML(const std::string& GUID, bool Result, int32_t ResultCode,
                                    bool HasStatusInfo, int32_t StatusInfo, int32_t HandleCode) {
  pugi::xml_document doc;
  NewXmlDocument(doc);
  pugi::xml_node root = doc.append_child("ProcessingKMResult");
  root.append_attribute("GUID") = GUID.c_str();
  root.append_attribute("Result") = Bool1C(Result).c_str();
  root.append_attribute("ResultCode") = std::to_string(ResultCode < 0 ? 0 : ResultCode).c_str();
  if (HasStatusInfo) root.append_attribute("StatusInfo") = std::to_string(StatusInfo).c_str();
  // Written with its sign, as StatusInfo is; the replacement of negative numbers by 0 applies to
  // ResultCode alone.
  root.append_attribute("HandleCode") = std::to_string(HandleCode).c_str();
  return XmlToText(doc);
}
