#pragma once
// The declarative receipt renderer: one JSON receipt in, the device's
// operations of one fiscal receipt, and an answer JSON with the fiscal data
// of the new document (or the error) out.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/Base64.h"
#include "services/DeclarativeDocument.h"

struct TDeclarativeAnswer {
  int32_t error_code = 0;
  std::string error_description;
  int32_t document_number = 0;
  std::string fp;
  TDateTime document_datetime = 0;
  double change = 0;
  int32_t session_number = 0;
  int32_t check_number_in_session = 0;
  std::string serial_number;
  std::string inn;
  std::string rnm;
  std::string fs_serial_number;
  std::string ofd_inn;
  std::string tax_office_url;

  // {"status":"done","result":{...}} or {"status":"error","error":{...}}.
  void ToJSON(nlohmann::ordered_json& Json) const;
};

class TDeclarativeCheck : public TDeclarativeDocument {
 public:
  explicit TDeclarativeCheck(TFiscalPrinter& ADriver);

  bool GetIsCorrection() const { return FIsCorrection; }
  void SetIsCorrection(bool Value) override { FIsCorrection = Value; }

  int32_t Render(const std::string& AInput, std::string& AOutput,
                 std::string& AErrorDescription) override;

  void doRender(const TCheckParamsRec& Params, TDeclarativeAnswer& Answer);
  void SendItemTags(const TCheckItemRec& Item);
  void PrintText(const std::vector<TTextProperty>& Lines);

 private:
  void RenderItem(const TCheckParamsRec& Params, const TCheckItemRec& Item);
  bool FIsCorrection = false;
};

// The receipt type of OpenCheck and the calculation sign of a line; raise
// "unknown operation_type value" for any other text.
int32_t OperationTypeToOpenCheckType(const std::string& Value);
int32_t OperationTypeToOperationType(const std::string& Value);
// vat_type 1..10 to the device's tax number; "unknown vat_type value" else.
int32_t VatTypeToDrv(int32_t Code);
// The whole document's values, before anything reaches the device: whatever
// the engine would refuse only after the shift was opened (a quantity outside
// 0..2e8, a negative total or tax sum, an amount beyond its command field, a
// negative fraction), an unknown operation or tax type, a marking code that
// is no Base64. Raises with the answer's text, "path: ... out of range".
void ValidateCheckParams(const TCheckParamsRec& Params);
// The renderer of a receipt bound to an engine, as the engine's factory.
std::unique_ptr<IDeclarativeDocument> MakeDeclarativeCheck(TFiscalPrinter& Printer);

// The document from its JSON text, loaded and checked; raises on the first
// fault with the message the answer carries.
TCheckParamsRec LoadCheckParams(const std::string& Input);
