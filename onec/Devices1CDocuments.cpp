// The documents of interfaces 1.7 and 2.2 beside the receipt package, and
// the text document printed from a Document package.

#include <fmt/format.h>

#include <charconv>
#include <stdexcept>

#include "onec/Devices1C.h"
#include "onec/Documents1C.h"
#include "onec/DriverCalls.h"
#include "onec/Positions1C.h"
#include "onec/XmlUtils.h"

using drivercalls::Get;
using drivercalls::TFinally;

namespace {

// pugixml returns a null node for a missing child, and reading from it yields empty values without
// an error. Throwing here keeps a missing element from passing as one with empty attributes.
pugi::xml_node RequireChild(const pugi::xml_node& Node, const char* Name, const char* Error) {
  const pugi::xml_node child = Node.child(Name);
  if (!child) throw EXmlError(Error);
  return child;
}

// The Parameters of the document's root Root, both required.
pugi::xml_node RequireParameters(pugi::xml_document& Doc, const std::string& XML,
                                 const char* Root) {
  // The caller supplies Doc because the returned node is only a handle into it; the document has
  // to outlive each use of the node.
  LoadXmlText(Doc, XML);
  const pugi::xml_node root = FindXmlRoot(Doc, Root);
  if (!root) throw EXmlError(std::string("Error XML ") + Root + " node ");
  return RequireChild(root, "Parameters", "Error XML Parameters node ");
}

// The root and its Parameters and Payments of a correction package.
struct TCorrectionNodes {
  // Owns the tree that both handles below point into, so the nodes are valid only while this
  // object lives. An xml_document cannot be copied, and so neither can this struct.
  pugi::xml_document Doc;
  pugi::xml_node Parameters;
  pugi::xml_node Payments;

  // An object that was constructed has both nodes present, so the two correction parsers read from
  // them without further tests.
  explicit TCorrectionNodes(const std::string& XML) {
    LoadXmlText(Doc, XML);
    const pugi::xml_node root = FindXmlRoot(Doc, "CheckCorrectionPackage");
    if (!root) throw EXmlError("Error XML CheckCorrectionPackage node ");
    Parameters = RequireChild(root, "Parameters", "Error XML Parameters node ");
    Payments = RequireChild(root, "Payments", "Error XML Payments node ");
  }
};

// The flag attributes of the registration parameters, in document order.
struct TWorkModeFlag {
  const char* Name;
  uint8_t Bit;
};
// The order is part of the contract: LoadWorkMode takes rows from the top, so a row inserted among
// the first four would change what 1.7 reads. New flags belong at the end.
constexpr TWorkModeFlag kWorkModeFlags[] = {
    {"OfflineMode", WorkModeBits::OfflineMode}, {"AutomaticMode", WorkModeBits::AutomaticMode},
    {"ServiceSign", WorkModeBits::ServiceSign}, {"DataEncryption", WorkModeBits::DataEncryption},
    {"BSOSing", WorkModeBits::BSOSing},         {"CalcOnlineSign", WorkModeBits::CalcOnlineSign},
};

// 1.7 knows the first four flags, 2.2 all six.
uint8_t LoadWorkMode(const pugi::xml_node& Node, size_t Count) {
  // The result is the OR of the bits whose attribute is true; a missing attribute counts as false
  // and sets nothing. Count must not exceed the number of rows, since the loop does not check it.
  uint8_t mode = 0;
  for (size_t i = 0; i < Count; ++i)
    if (LoadBool(Node, kWorkModeFlags[i].Name, false)) mode |= kWorkModeFlags[i].Bit;
  return mode;
}

// In registration packages Parameters is the root itself, not a child as in the packages read
// through RequireParameters. Here too the node depends on the caller's Doc.
pugi::xml_node RegistrationRoot(pugi::xml_document& Doc, const std::string& XML) {
  LoadXmlText(Doc, XML);
  const pugi::xml_node root = FindXmlRoot(Doc, "Parameters");
  if (!root) throw EXmlError("Wrong XML parameters Table");
  return root;
}

// A document of the root Root holding one Parameters element.
pugi::xml_node NewParametersDocument(pugi::xml_document& Doc, const char* Root) {
  // Returns the inner element. The encoders fill it with attributes and then turn the whole Doc
  // into text, which puts Root around it.
  NewXmlDocument(Doc);
  return Doc.append_child(Root).append_child("Parameters");
}

// pugixml copies the text, so a temporary string may be passed. Attributes are appended in call
// order with no search for an existing name, so setting a name twice would write it twice.
void SetAttribute(pugi::xml_node& Node, const char* Name, const std::string& Value) {
  Node.append_attribute(Name) = Value.c_str();
}

// Serves the debug log only; flags in the XML answers go through Bool1C.
const char* TrueFalse(bool Value) {
  return Value ? "True" : "False";
}

}  // namespace

void TDevice1C::ParseCheckCorrection(const std::string& XML, TCheckCorrectionParamsRec& Rec) {
  const TCorrectionNodes nodes(XML);
  {
    // The inner block ends this cursor before the one for Payments is created, so the two do not
    // exist at the same time.
    TAttributeCursor cursor(nodes.Parameters);
    Rec.PaymentType = LoadInteger(nodes.Parameters, "PaymentType", true);
    Rec.TaxType = LoadInteger(nodes.Parameters, "TaxVariant", true);
  }
  TAttributeCursor cursor(nodes.Payments);
  // The three cashless kinds are kept apart here; ProcessCheckCorrection adds them into one sum
  // and adds cash to get the total.
  Rec.Cash = LoadDecimal(nodes.Payments, "Cash", false);
  Rec.CashLessType1 = LoadDecimal(nodes.Payments, "CashLessType1", false);
  Rec.CashLessType2 = LoadDecimal(nodes.Payments, "CashLessType2", false);
  Rec.CashLessType3 = LoadDecimal(nodes.Payments, "CashLessType3", false);
}

void TDevice1C::ParseCheckCorrection22(const std::string& XML, TCheckCorrectionParamsRec22& Rec) {
  const TCorrectionNodes nodes(XML);
  {
    // Results go straight into Rec, so when a later attribute is refused the caller is left with a
    // partly filled record and should not use it.
    const pugi::xml_node& p = nodes.Parameters;
    TAttributeCursor cursor(p);
    Rec.CashierName = LoadString(p, "CashierName", true);
    Rec.CashierVATIN = LoadString(p, "CashierVATIN", false);
    Rec.CorrectionType = LoadInteger(p, "CorrectionType", true);
    Rec.TaxVariant = LoadInteger(p, "TaxVariant", true);
    Rec.PaymentType = LoadInteger(p, "PaymentType", true);
    Rec.CorrectionBaseName = LoadString(p, "CorrectionBaseName", false);
    Rec.CorrectionBaseNumber = LoadString(p, "CorrectionBaseNumber", false);
    Rec.CorrectionBaseDate = LoadDateTime(p, "CorrectionBaseDate", false);
    Rec.Sum = LoadDecimal(p, "Sum", true);
    // The rates 20 and 120 take the fields of 18 and 118; a package may name
    // either of a pair, never both.
    const Currency tax18 = LoadDecimal(p, "SumTAX18", false);
    const Currency tax20 = LoadDecimal(p, "SumTAX20", false);
    const Currency tax118 = LoadDecimal(p, "SumTAX118", false);
    const Currency tax120 = LoadDecimal(p, "SumTAX120", false);
    // Presence is judged by a nonzero sum, so a package may list both names of a pair as long as
    // one of them is zero.
    if ((tax18 != 0 && tax20 != 0) || (tax118 != 0 && tax120 != 0))
      throw EXmlError("Error in tax sums");
    // With SumTAX20 of 200 and no SumTAX18 the field takes 200; with both zero it stays 0.
    // ProcessCheckCorrection22 later sends this field as Summ7 and SumTAX118 as Summ11.
    Rec.SumTAX18 = tax20 != 0 ? tax20 : tax18;
    Rec.SumTAX118 = tax120 != 0 ? tax120 : tax118;
    Rec.SumTAX10 = LoadDecimal(p, "SumTAX10", false);
    Rec.SumTAX0 = LoadDecimal(p, "SumTAX0", false);
    Rec.SumTAXNone = LoadDecimal(p, "SumTAXNone", false);
    Rec.SumTAX110 = LoadDecimal(p, "SumTAX110", false);
  }
  const pugi::xml_node& p = nodes.Payments;
  TAttributeCursor cursor(p);
  Rec.Cash = LoadDecimal(p, "Cash", true);
  Rec.ElectronicPayment = LoadDecimal(p, "ElectronicPayment", true);
  Rec.AdvancePayment = LoadDecimal(p, "AdvancePayment", true);
  Rec.Credit = LoadDecimal(p, "Credit", true);
  Rec.CashProvision = LoadDecimal(p, "CashProvision", true);
  // The Id is made here and is not read from the package.
  Rec.Id = NewPackageID();
}

void TDevice1C::ParseFiscalParameters(const std::string& XML, TFiscalParametersRec& Rec) {
  pugi::xml_document doc;
  const pugi::xml_node p = RegistrationRoot(doc, XML);
  TAttributeCursor cursor(p);
  Rec.INN = LoadString(p, "VATIN", true);
  Rec.KKTNumber = LoadString(p, "KKTNumber", true);
  // TaxVariant is a list of codes here and becomes a bit mask, whereas in the correction packages
  // it is a single integer.
  Rec.Tax = ParseTaxSystem(LoadString(p, "TaxVariant", true));
  Rec.AddressSettle = LoadString(p, "AddressSettle", true);
  Rec.OFDOrganizationName = LoadString(p, "OFDOrganizationName", true);
  Rec.OrganizationName = LoadString(p, "OrganizationName", true);
  Rec.OFDVATIN = LoadString(p, "OFDVATIN", true);
  Rec.AutomatNumber = LoadString(p, "AutomaticNumber", false);
  Rec.WorkMode = LoadWorkMode(p, 4);
  Rec.ReasonCode = static_cast<uint8_t>(LoadInteger(p, "ReasonCode", true));
}

void TDevice1C::ParseFiscalParameters22(const std::string& XML, TFiscalParametersRec22& Rec) {
  pugi::xml_document doc;
  const pugi::xml_node p = RegistrationRoot(doc, XML);
  {
    TAttributeCursor cursor(p);
    Rec.CashierName = LoadString(p, "CashierName", true);
    Rec.CashierVATIN = LoadString(p, "CashierVATIN", true);
    Rec.KKTNumber = LoadString(p, "KKTNumber", true);
    Rec.OFDOrganizationName = LoadString(p, "OFDOrganizationName", true);
    Rec.VATIN = LoadString(p, "VATIN", true);
    Rec.AddressSettle = LoadString(p, "AddressSettle", true);
    Rec.PlaceSettle = LoadString(p, "PlaceSettle", true);
    Rec.Tax = ParseTaxSystem(LoadString(p, "TaxVariant", true));
    // Taking the size from the table means a row added at its end is read here without a change to
    // this line.
    Rec.WorkMode = LoadWorkMode(p, std::size(kWorkModeFlags));
    // Agent codes follow the rule of the taxation-system list.
    Rec.Agent = ParseTaxSystem(LoadString(p, "SignOfAgent", true));
    Rec.AutomaticNumber = LoadString(p, "AutomaticNumber", false);
    // Interface 1.7 requires the reason code; here a package without one gives 0.
    Rec.ReasonCode = LoadIntegerDef(p, "ReasonCode", false, 0);
    Rec.OrganizationName = LoadString(p, "OrganizationName", true);
    Rec.OFDVATIN = LoadString(p, "OFDVATIN", true);
    Rec.FNSWebSite = LoadString(p, "FNSWebSite", false);
    Rec.SenderEmail = LoadString(p, "SenderEmail", false);
    Rec.SaleExcisableGoods = LoadBool(p, "SaleExcisableGoods", false);
    Rec.SignOfGambling = LoadBool(p, "SignOfGambling", false);
    Rec.SignOfLottery = LoadBool(p, "SignOfLottery", false);
  }
  // The flags are logged after the whole package is read, so a package refused above leaves none
  // of these lines.
  GetLogger().Debug(std::string("SaleExcisableGoods ") + TrueFalse(Rec.SaleExcisableGoods));
  GetLogger().Debug(std::string("SignOfGambling ") + TrueFalse(Rec.SignOfGambling));
  GetLogger().Debug(std::string("SignOfLottery ") + TrueFalse(Rec.SignOfLottery));
}

void TDevice1C::ParseInputParameters(const std::string& XML, TInputParametersRec& Rec) {
  pugi::xml_document doc;
  LoadXmlText(doc, XML);
  const pugi::xml_node root = FindXmlRoot(doc, "InputParameters");
  // A missing root and a missing Parameters both end as a null node, so the single test below
  // covers them with one message.
  const pugi::xml_node p = root ? root.child("Parameters") : pugi::xml_node();
  if (!p) throw EXmlError("Wrong XML input parameters Table");
  TAttributeCursor cursor(p);
  Rec.CashierName = LoadString(p, "CashierName", true);
  Rec.CashierVATIN = LoadString(p, "CashierVATIN", true);
}

// Works purely as a check: the parsed tree is dropped on return, and a missing CheckPackage or
// Parameters shows as an exception. Positions are not looked at.
void TDevice1C::RequireReceiptPackage(const std::string& XML) {
  pugi::xml_document doc;
  RequireParameters(doc, XML, "CheckPackage");
}

// Does not return. The error has the type used for malformed packages, so a handler for EXmlError
// catches both.
void TDevice1C::RaiseNoFiscalLine() {
  throw EXmlError("Error XML Positions node: receipt has no FiscalString");
}

void TDevice1C::ParseSessionRegParameters(const std::string& XML, TSessionRegParametersRec& Rec) {
  pugi::xml_document doc;
  const pugi::xml_node p = RequireParameters(doc, XML, "SessionRegistrationParameters");
  TAttributeCursor cursor(p);
  Rec.CashierName = LoadString(p, "CashierName", true);
  Rec.CashierINN = LoadString(p, "CashierINN", false);
  // The field OperationType is filled from the attribute PaymentType.
  Rec.OperationType = LoadInteger(p, "PaymentType", true);
  Rec.SaleAddres = LoadString(p, "SaleAddress", false);
  Rec.SaleLocation = LoadString(p, "SaleLocation", false);
}

// Turns a list of codes into a mask with one bit for each code from 0 to 6: "0,2" gives 1 + 4 = 5.
// Repeated codes set the same bit again, and an empty text gives 0.
uint8_t TDevice1C::ParseTaxSystem(const std::string& Text) {
  uint8_t result = 0;
  size_t i = 0;
  while (i < Text.size()) {
    // Either a comma or a space ends a piece, so "0, 3" yields an empty piece between the two
    // characters. The test on stop skips it, and the result is 1 + 8 = 9.
    const size_t end = Text.find_first_of(", ", i);
    const size_t stop = end == std::string::npos ? Text.size() : end;
    if (stop > i) {
      int32_t code = 0;
      const auto [ptr, ec] = std::from_chars(Text.data() + i, Text.data() + stop, code);
      // The whole piece has to be a number. One that is not, such as "2a", counts as code 0 and
      // sets bit 0, while a readable number out of range, such as 7, sets nothing.
      if (ec != std::errc() || ptr != Text.data() + stop) code = 0;
      if (code >= 0 && code <= 6) result |= static_cast<uint8_t>(1u << code);
    }
    // Steps over the separator. After the last piece this passes the end of the text, which ends
    // the loop.
    i = stop + 1;
  }
  return result;
}

std::string TDevice1C::EncodeOutputParametersOpenSession22(const TOpenSessionOutputParamsRec& Rec) {
  pugi::xml_document doc;
  pugi::xml_node p = NewParametersDocument(doc, "OutputParameters");
  SetAttribute(p, "OFDtimeout", Bool1C(Rec.OFDtimeout));
  return XmlToText(doc);
}

std::string TDevice1C::EncodeOutputParametersCloseSession22(
    const TCloseSessionOutputParamsRec& Rec) {
  pugi::xml_document doc;
  pugi::xml_node p = NewParametersDocument(doc, "OutputParameters");
  // Attributes appear in the answer in the order of these calls.
  SetAttribute(p, "NumberOfChecks", std::to_string(Rec.NumberOfChecks));
  SetAttribute(p, "NumberOfDocuments", std::to_string(Rec.NumberOfDocuments));
  SetAttribute(p, "BacklogDocumentsCounter", std::to_string(Rec.BacklogDocumentsCounter));
  SetAttribute(p, "BacklogDocumentFirstNumber", std::to_string(Rec.BacklogDocumentFirstNumber));
  SetAttribute(p, "BacklogDocumentFirstDateTime", DateTimeToXML(Rec.BacklogDocumentFirstDateTime));
  SetAttribute(p, "OFDtimeout", Bool1C(Rec.OFDTimeout));
  return XmlToText(doc);
}

std::string TDevice1C::StatusParametersToXML(int32_t MessageCount, int32_t DocumentNumber,
                                             TDateTime DateTime) {
  pugi::xml_document doc;
  pugi::xml_node p = NewParametersDocument(doc, "StatusParameters");
  // The three attribute names are those of EncodeOutputParametersCloseSession22, here under the
  // root StatusParameters; renaming one there concerns this method too.
  SetAttribute(p, "BacklogDocumentsCounter", std::to_string(MessageCount));
  SetAttribute(p, "BacklogDocumentFirstNumber", std::to_string(DocumentNumber));
  SetAttribute(p, "BacklogDocumentFirstDateTime", DateTimeToXML(DateTime));
  return XmlToText(doc);
}

std::string TDevice1C::GetXMLStatusParameters() {
  // Only driver properties are read, with no request to the device, so a status call made earlier
  // must have filled them. Date and time add up to one value: 45000 and 0.5 give 45000.5, noon of
  // that day.
  IVelkor49& d = GetDriver();
  return StatusParametersToXML(Get(d, &IVelkor49::Get_MessageCount),
                               Get(d, &IVelkor49::Get_DocumentNumber),
                               Get(d, &IVelkor49::Get_Date) + Get(d, &IVelkor49::Get_Time));
}

void TDevice1C::PrintTextDocument(const std::string& TextPackage) {
  if (Switched("PrintTextDocument")) return;
  GetLogger().Debug("PrintTextDocument: " + TextPackage);
  // Read before the document opens: a package that cannot be read leaves
  // no document open and the port free.
  TPositions1C package;
  package.ReadFromXML(TextPackage, true);
  // The lambda captures package by reference, which holds because PrintNonFiscalDocument runs it
  // before returning.
  PrintNonFiscalDocument(false, true, true, [&] {
    // Positions print in package order. Those that are neither text nor barcode are passed over
    // without an error.
    for (const auto& position : package) {
      if (const auto* text = dynamic_cast<const TNonFiscalString*>(position.get()))
        PrintNonFiscalString(text->Text);
      else if (const auto* barcode = dynamic_cast<const TBarcode*>(position.get()))
        PrintBarCode(barcode->BarcodeType, barcode->Barcode);
    }
  });
}

void TDevice1C::PrintNonFiscalDocument(bool CancelOpened, bool Title, bool Finish,
                                       const std::function<void()>& Lines) {
  LockPort();
  // Created right after the lock is taken, so the port is released on each way out, including an
  // exception from opening, printing or closing.
  TFinally unlock([this] { UnlockPort(); });
  SetAdminPassword();
  int32_t checkNumber = 0;
  int32_t sessionNumber = 0;
  // The check and session numbers are needed only as arguments; they are not handed on to the
  // caller.
  OpenCheck(false, false, CancelOpened, checkNumber, sessionNumber, Title);
  // The callback runs with the port locked and the document open, so what it prints lands between
  // title and ending. It should not open or close a document itself.
  Lines();
  CloseCheck(0, 0, 0, 0, 0, Finish);
}
