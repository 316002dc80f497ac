// The documents of the interface-3.x device, on the one XML writer.

#include <pugixml.hpp>

#include <string>

#include "foundation/FormatSettings.h"
#include "onec/Devices1C3.h"
#include "onec/XmlUtils.h"

namespace {

// The host reads amounts with a point, whatever the log's separator is.
const TFormatSettings kPointSettings = [] {
  TFormatSettings s;
  s.DecimalSeparator = '.';
  return s;
}();

// pugixml copies the text into the document and escapes it on output, so callers pass raw values.
// append_attribute does not look for an existing name: putting the same name twice would write it
// twice.
void Put(pugi::xml_node& Node, const char* Name, const std::string& Value) {
  Node.append_attribute(Name) = Value.c_str();
}

// A bare string literal passed as Value would land in this overload, since a pointer converts to
// bool ahead of std::string. Wrap literals in std::string.
void Put(pugi::xml_node& Node, const char* Name, bool Value) {
  Put(Node, Name, To1Cbool(Value));
}

// Only int32_t fits without a cast: a double or a 64-bit integer is ambiguous between this
// overload and the bool one and does not compile.
void Put(pugi::xml_node& Node, const char* Name, int32_t Value) {
  Put(Node, Name, std::to_string(Value));
}

// Dates have a name of their own, so their format is chosen at the call and not by overload
// resolution.
void PutDateTime(pugi::xml_node& Node, const char* Name, TDateTime Value) {
  Put(Node, Name, DateTimeToXML(Value));
}

}  // namespace

// Builds one flat element: Parameters is itself the root here, while the other two writers nest it
// under a named root. The attributes come out in the order of the calls.
std::string TDevice1C3::TableParametersToXML(const TTableParametersRec& R) {
  pugi::xml_document doc;
  NewXmlDocument(doc);
  pugi::xml_node n = doc.append_child("Parameters");
  Put(n, "KKTNumber", R.KKTNumber);
  Put(n, "KKTSerialNumber", R.KKTSerialNumber);
  Put(n, "FirmwareVersion", R.FirmwareVersion);
  Put(n, "Fiscal", R.Fiscal);
  Put(n, "FFDVersionFN", R.FFDVersionFN);
  Put(n, "FFDVersionKKT", R.FFDVersionKKT);
  Put(n, "FNSerialNumber", R.FNSerialNumber);
  Put(n, "DocumentNumber", R.DocumentNumber);
  PutDateTime(n, "DateTime", R.DateTime);
  Put(n, "CompanyName", R.CompanyName);
  Put(n, "INN", R.INN);
  Put(n, "SaleAddress", R.SaleAddress);
  Put(n, "SaleLocation", R.SaleLocation);
  Put(n, "TaxationSystems", R.TaxationSystems);
  Put(n, "IsOffline", R.IsOffline);
  Put(n, "IsEncrypted", R.IsEncrypted);
  Put(n, "IsService", R.IsService);
  Put(n, "IsExcisable", R.IsExcisable);
  Put(n, "IsGambling", R.IsGambling);
  Put(n, "IsLottery", R.IsLottery);
  Put(n, "AgentTypes", R.AgentTypes);
  Put(n, "BSOSing", R.BSOSing);
  Put(n, "IsOnlineOnly", R.IsOnlineOnly);
  Put(n, "IsAutomaticPrinter", R.IsAutomaticPrinter);
  Put(n, "IsAutomatic", R.IsAutomatic);
  Put(n, "AutomaticNumber", R.AutomaticNumber);
  Put(n, "OFDCompany", R.OFDCompany);
  Put(n, "OFDCompanyINN", R.OFDCompanyINN);
  Put(n, "FNSURL", R.FNSURL);
  Put(n, "SenderEmail", R.SenderEmail);
  // Hosts on an older format do not get these seven attributes: at version 33 the element ends
  // with SenderEmail, at 34 it goes on to IsWholesaleTrade.
  if (FParams.FormatVersion >= 34) {
    Put(n, "IsOnline", R.IsOnline);
    Put(n, "IsMarking", R.IsMarking);
    Put(n, "IsPawnshop", R.IsPawnshop);
    Put(n, "IsAssurance", R.IsAssurance);
    Put(n, "IsVendingMachine", R.IsVendingMachine);
    Put(n, "IsCateringServices", R.IsCateringServices);
    Put(n, "IsWholesaleTrade", R.IsWholesaleTrade);
  }
  std::string text = XmlToText(doc);
  GetLogger().Debug("Result");
  return text;
}

// Writes the attributes and logs them one by one as it goes, then logs the finished document as a
// whole. CashBalance and FNValidityDate go round the local helper because their log lines differ
// from its pattern.
std::string TDevice1C3::OutputParametersToXML(const TOutputParametersRec& R) {
  TLogger& log = GetLogger();
  log.Debug("OutputParametersToXML");
  pugi::xml_document doc;
  NewXmlDocument(doc);
  pugi::xml_node n = doc.append_child("OutputParameters").append_child("Parameters");
  // Each attribute is also logged as its name, a blank and the value.
  auto put = [&](const char* Name, const std::string& Value) {
    Put(n, Name, Value);
    log.DebugFmt("{} {}", Name, Value);
  };
  put("ShiftNumber", std::to_string(R.ShiftNumber));
  put("CheckNumber", std::to_string(R.CheckNumber));
  put("ShiftClosingCheckNumber", std::to_string(R.ShiftClosingCheckNumber));
  put("DateTime", DateTimeToXML(R.DateTime));
  put("ShiftState", std::to_string(R.ShiftState));
  // The XML and the log need different texts here: the host's has the point from kPointSettings,
  // the log's uses the default separator.
  Put(n, "CashBalance", FloatToStr(R.CashBalance, kPointSettings));
  log.DebugFmt("CashBalance {}", FloatToStr(R.CashBalance));
  put("BacklogDocumentsCounter", std::to_string(R.BacklogDocumentsCounter));
  put("BacklogDocumentFirstNumber", std::to_string(R.BacklogDocumentFirstNumber));
  put("BacklogDocumentFirstDateTime", DateTimeToXML(R.BacklogDocumentFirstDateTime));
  put("FNError", To1Cbool(R.FNError));
  put("FNOverflow", To1Cbool(R.FNOverflow));
  put("FNFail", To1Cbool(R.FNFail));
  PutDateTime(n, "FNValidityDate", R.FNValidityDate);
  log.DebugFmt("FNValidityDate{}", DateTimeToXML(R.FNValidityDate));
  log.Debug("OutputParametersToXML.end");
  std::string text = XmlToText(doc);
  log.Debug("OutputParameters: " + text);
  return text;
}

// Reads the attributes of InputParameters/Parameters into a fresh record.
TDevice1C3::TInputParametersRec TDevice1C3::XMLToInputParameters(const std::string& Text) {
  pugi::xml_document doc;
  LoadXmlText(doc, Text);
  const pugi::xml_node n = FindXmlRoot(doc, "InputParameters").child("Parameters");
  // pugixml returns an empty node for a missing child, not an error, so absence has to be tested
  // before the attributes are read.
  if (!n) throw EXmlError("Wrong XML input parameters Table");
  TInputParametersRec r;
  r.CashierName = LoadString(n, "CashierName", true);
  r.CashierVATIN = LoadString(n, "CashierINN", false);
  r.SaleAddress = LoadString(n, "SaleAddress", false);
  r.SaleLocation = LoadString(n, "SaleLocation", false);
  r.PrintRequired = LoadBool(n, "PrintRequired", false);
  // Tells an absent attribute from one given as false, which PrintRequired alone cannot show.
  r.PrintRequiredPresented = HasAttribute(n, "PrintRequired");
  return r;
}

// Same nesting as OutputParametersToXML but without any logging, so a caller that wants the text
// in the log has to write it there.
std::string TDevice1C3::DocumentOutputParametersToXML(const TDocumentOutputParametersRec& R) {
  pugi::xml_document doc;
  NewXmlDocument(doc);
  pugi::xml_node n = doc.append_child("DocumentOutputParameters").append_child("Parameters");
  Put(n, "ShiftNumber", R.ShiftNumber);
  Put(n, "CheckNumber", R.CheckNumber);
  Put(n, "ShiftClosingCheckNumber", R.ShiftClosingCheckNumber);
  Put(n, "AddressSiteInspections", R.AddressSiteInspections);
  Put(n, "FiscalSign", R.FiscalSign);
  PutDateTime(n, "DateTime", R.DateTime);
  Put(n, "PrintError", R.PrintError);
  return XmlToText(doc);
}
