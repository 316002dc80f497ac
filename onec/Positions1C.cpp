/*
 * Reads a 1C receipt package from XML into parameters, a list of positions and payment sums.
 * ReadFromXML finds the root and passes each known section to its loader, and the positions loader
 * adds one typed object per element. BPOVersion chooses between the 2.2 layout and the older one
 * in all three sections, and ItemNameLength limits item names, so both must be set before reading.
 * Required attributes, unknown tax texts and GUID failures raise exceptions, and what was loaded
 * before that point stays.
 */
#include "onec/Positions1C.h"

#include <cstring>

#include "onec/XmlUtils.h"
#include "platform/com/Guid.h"
#include "platform/text/Utf8.h"

std::string NewPackageID() {
  GUID g;
  if (FAILED(CoCreateGuid(&g))) throw EXmlError("Can't create a GUID");
  return GUIDToString(g);
}

std::string CutItemName(std::string Name, int32_t Length) {
  // Length counts UTF-16 units while Name is UTF-8, so the head's size in bytes is what the string
  // is cut to: "Чай" with Length 2 keeps "Ча", which is 4 bytes. Zero or a negative Length keeps
  // the whole name.
  if (Length > 0) Name.resize(velkor::Utf16Head(Name, static_cast<size_t>(Length)).size());
  return Name;
}

// Does not set Enabled; the callers do, by a different rule for the receipt than for a position.
void Positions1C::TAgentData::LoadAttributes(const pugi::xml_node& Node) {
  PayingAgentOperation = LoadString(Node, "PayingAgentOperation", false);
  PayingAgentPhone = LoadString(Node, "PayingAgentPhone", false);
  ReceivePaymentsOperatorPhone = LoadString(Node, "ReceivePaymentsOperatorPhone", false);
  MoneyTransferOperatorPhone = LoadString(Node, "MoneyTransferOperatorPhone", false);
  MoneyTransferOperatorName = LoadString(Node, "MoneyTransferOperatorName", false);
  MoneyTransferOperatorAddress = LoadString(Node, "MoneyTransferOperatorAddress", false);
  MoneyTransferOperatorVATIN = LoadString(Node, "MoneyTransferOperatorVATIN", false);
}

void TPurveyorData::LoadAttributes(const pugi::xml_node& Node) {
  PurveyorPhone = LoadString(Node, "PurveyorPhone", false);
  PurveyorName = LoadString(Node, "PurveyorName", false);
  PurveyorVATIN = LoadString(Node, "PurveyorVATIN", false);
}

TPositions1C::TPositions1C() : ID(NewPackageID()) {}

int32_t TPositions1C::TaxToInt(const std::string& Text) {
  // The match is on the exact text, so "20" gives 1 but "20%" or "20.0" raises. The forms with a
  // slash have codes of their own: "20/120" gives 5.
  const std::string_view t = Text;
  if (t == "18" || t == "20") return 1;
  if (t == "10") return 2;
  if (t == "0") return 3;
  if (t == "none") return 4;
  if (t == "18/118" || t == "20/120") return 5;
  if (t == "10/110") return 6;
  throw EXmlError("Invalid Tax Value: " + Text);
}

void TPositions1C::ReadFromXML(std::string_view XML, bool ANonFiscal) {
  pugi::xml_document doc;
  LoadXmlText(doc, XML);
  const pugi::xml_node root = FindXmlRoot(doc, ANonFiscal ? "Document" : "CheckPackage");
  // With no matching root, fields and positions stay as they were.
  if (!root) return;
  // Sections are handled in document order, and elements with other names are passed over. The
  // list is not cleared first, so another call adds its positions after those already held.
  for (const pugi::xml_node& node : root.children()) {
    const char* name = node.name();
    if (std::strcmp(name, "Parameters") == 0) {
      LoadParameters(node);
    } else if (std::strcmp(name, "Positions") == 0) {
      LoadPositions(node, ANonFiscal);
    } else if (std::strcmp(name, "Payments") == 0) {
      LoadPayments(node);
    }
  }
}

std::string TPositions1C::LoadName(const pugi::xml_node& Node) const {
  return CutItemName(LoadString(Node, "Name", true), ItemNameLength);
}

void TPositions1C::LoadParameters(const pugi::xml_node& Node) {
  PaymentType = LoadInteger(Node, "PaymentType", true);
  CustomerEmail = LoadString(Node, "CustomerEmail", false);
  CustomerPhone = LoadString(Node, "CustomerPhone", false);
  TaxVariant = LoadInteger(Node, "TaxVariant", true);
  AgentPhone = LoadString(Node, "AgentPhone", false);
  AgentSign = LoadString(Node, "AgentSign", false);
  CustomerInfo = LoadString(Node, "CustomerInfo", false);
  CustomerINN = LoadString(Node, "CustomerINN", false);
  // Versions other than 22 end here, so the cashier's name is required only in the 2.2 layout.
  if (!Is22()) return;
  SenderEmail = LoadString(Node, "SenderEmail", false);
  CashierName = LoadString(Node, "CashierName", true);
  CashierVATIN = LoadString(Node, "CashierVATIN", false);
  AdditionalAttribute = LoadString(Node, "AdditionalAttribute", false);

  // Reset first, so that a package without these elements does not keep a flag set by an earlier
  // read.
  AgentData.Enabled = false;
  PurveyorData.Enabled = false;
  UserAttribute.Enabled = false;
  if (const pugi::xml_node n = Node.child("AgentData")) {
    // For the receipt, the element's presence alone is enough to enable the data, even when it has
    // no attributes.
    AgentData.Enabled = true;
    AgentData.LoadAttributes(n);
  }
  if (const pugi::xml_node n = Node.child("PurveyorData")) {
    PurveyorData.Enabled = true;
    PurveyorData.LoadAttributes(n);
  }
  if (const pugi::xml_node n = Node.child("UserAttribute")) {
    UserAttribute.Enabled = true;
    UserAttribute.Name = LoadString(n, "Name", true);
    UserAttribute.Value = LoadString(n, "Value", true);
  }
}

void TPositions1C::LoadPositions(const pugi::xml_node& Node, bool ANonFiscal) {
  for (const pugi::xml_node& node : Node.children()) {
    const char* name = node.name();
    if (std::strcmp(name, "FiscalString") == 0) {
      // A non-fiscal document passes over fiscal lines but still takes its text lines and
      // barcodes, so the order of those is kept.
      if (ANonFiscal) continue;
      if (Is22()) {
        LoadFiscalString22(node);
      } else {
        LoadFiscalString(node);
      }
    } else if (std::strcmp(name, "TextString") == 0) {
      LoadNonFiscalString(node);
    } else if (std::strcmp(name, "Barcode") == 0) {
      LoadBarcode(node);
    }
  }
}

void TPositions1C::LoadFiscalString(const pugi::xml_node& Node) {
  // The item joins the list before its attributes are read, so when a required one raises, the
  // partly filled item remains in the list.
  auto& item = Add<TFiscalString>();
  item.Name = LoadName(Node);
  item.Barcode = LoadString(Node, "Barcode", false);
  item.Quantity = LoadDouble(Node, "Quantity", true);
  item.Price = LoadDouble(Node, "Price", true);
  item.Amount = LoadDouble(Node, "Amount", true);
  item.Tax = TaxToInt(LoadString(Node, "Tax", true));
  item.Department = LoadInteger(Node, "Department", false);
}

void TPositions1C::LoadFiscalString22(const pugi::xml_node& Node) {
  auto& item = Add<TFiscalString22>();
  item.Name = LoadName(Node);
  item.Quantity = LoadDouble(Node, "Quantity", true);
  item.PriceWithDiscount = LoadDouble(Node, "PriceWithDiscount", true);
  item.SumWithDiscount = LoadAmount(Node, "SumWithDiscount");
  // An attribute that is present but empty means no discount and gives 0, while a missing one goes
  // to LoadDouble as required. The test for presence is needed because pugixml also returns an
  // empty string as the value of a missing attribute.
  const pugi::xml_attribute discount = Node.attribute("DiscountSum");
  item.DiscountSum =
      (discount && *discount.value() == 0) ? 0 : LoadDouble(Node, "DiscountSum", true);
  // The last arguments, 4 and 1, are the defaults for these two optional signs.
  item.SignMethodCalculation = LoadIntegerDef(Node, "SignMethodCalculation", false, 4);
  item.SignCalculationObject = LoadIntegerDef(Node, "SignCalculationObject", false, 1);
  item.Tax = TaxToInt(LoadString(Node, "Tax", true));
  item.Department = LoadInteger(Node, "Department", false);
  item.AgentSign = LoadString(Node, "SignSubjectCalculationAgent", false);
  item.ExciseAmount = LoadString(Node, "ExciseAmount", false);
  item.CountryOfOfigin = LoadString(Node, "CountryOfOrigin", false);
  item.CustomsDeclaration = LoadString(Node, "CustomsDeclaration", false);
  item.AdditionalAttribute = LoadString(Node, "AdditionalAttribute", false);
  item.MeasurementUnit = LoadString(Node, "MeasurementUnit", false);

  TItemCodeData& code = item.ItemCodeData;
  code.StampType.clear();
  code.Stamp.clear();
  code.GTIN.clear();
  code.SerialNumber.clear();
  // Without this element the marking fields stay empty and State stays 0.
  if (const pugi::xml_node n = Node.child("GoodCodeData")) {
    code.StampType = LoadString(n, "StampType", false);
    code.Stamp = LoadString(n, "Stamp", false);
    code.GTIN = LoadString(n, "GTIN", false);
    code.SerialNumber = LoadString(n, "SerialNumber", false);
    code.MarkingCode = LoadString(n, "MarkingCode", false);
    code.State = LoadInteger(n, "State", false);
  }
  item.AgentData.Enabled = false;
  item.PurveyorData.Enabled = false;
  if (const pugi::xml_node n = Node.child("AgentData")) {
    // Unlike the receipt's own agent data, this is enabled only when the element has at least one
    // attribute: an empty AgentData element leaves it off. The purveyor data below follows the
    // same rule.
    item.AgentData.Enabled = static_cast<bool>(n.first_attribute());
    item.AgentData.LoadAttributes(n);
  }
  if (const pugi::xml_node n = Node.child("PurveyorData")) {
    item.PurveyorData.Enabled = static_cast<bool>(n.first_attribute());
    item.PurveyorData.LoadAttributes(n);
  }
}

void TPositions1C::LoadNonFiscalString(const pugi::xml_node& Node) {
  Add<TNonFiscalString>().Text = LoadString(Node, "Text", true);
}

void TPositions1C::LoadBarcode(const pugi::xml_node& Node) {
  auto& item = Add<TBarcode>();
  // The type is kept as the text from the package; it is not checked against a list of types here.
  item.BarcodeType = LoadString(Node, "BarcodeType", true);
  item.Barcode = LoadString(Node, "Barcode", true);
}

void TPositions1C::LoadPayments(const pugi::xml_node& Node) {
  // Cash is optional in both layouts. The older one then has three optional cashless sums, while
  // 2.2 has four sums that must be present. The fields of the layout not in use are left
  // untouched, which is 0 on a new object.
  Cash = LoadDecimal(Node, "Cash", false);
  if (!Is22()) {
    Payment1 = LoadDecimal(Node, "CashLessType1", false);
    Payment2 = LoadDecimal(Node, "CashLessType2", false);
    Payment3 = LoadDecimal(Node, "CashLessType3", false);
    return;
  }
  ElectronicPayment = LoadDecimal(Node, "ElectronicPayment", true);
  AdvancePayment = LoadDecimal(Node, "AdvancePayment", true);
  Credit = LoadDecimal(Node, "Credit", true);
  CashProvision = LoadDecimal(Node, "CashProvision", true);
}
