#pragma once
// The base of the declarative document renderers: bound to one command
// engine, it sends tags and tag containers, reads and writes device table
// fields, switches document printing and sends marking codes, all through
// the engine's properties and operations as an automation client would.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineSeams.h"
#include "foundation/Optional.h"
#include "services/DeclarativeCheckTypes.h"

class TFiscalPrinter;
class TLogger;

// The operator password of the engine, set for a scope and put back.
class TPasswordScope {
 public:
  TPasswordScope(TFiscalPrinter& P, int32_t Password);
  ~TPasswordScope();
  TPasswordScope(const TPasswordScope&) = delete;
  TPasswordScope& operator=(const TPasswordScope&) = delete;

 private:
  TFiscalPrinter& FP;
  int32_t FSaved;
};

class TDeclarativeDocument : public IDeclarativeDocument {
 public:
  explicit TDeclarativeDocument(TFiscalPrinter& ADriver,
                                const std::string& LoggerName = "TDeclarativeDocument");
  ~TDeclarativeDocument() override;

  TFiscalPrinter& Driver() { return FDriver; }

  // Raises the engine's ResultCodeDescription with Code when it is not 0.
  void Check(int32_t Code);

  // Tags of the receipt (FNSendTag) and of its last line (FNSendTagOperation).
  void SendTag(int32_t Tag, const std::string& Value);
  void SendTag(int32_t Tag, int32_t Value, int32_t Type);
  void SendTag(int32_t Tag, const TOptional<std::string>& Value);
  void SendTag(int32_t Tag, const TOptional<int32_t>& Value, int32_t Type);
  // One tag per element, in order.
  void SendTag(int32_t Tag, const TOptional<TStringArrayRec>& Value);
  void SendTagOperation(int32_t Tag, const std::string& Value);
  void SendTagOperation(int32_t Tag, int32_t Value, int32_t Type);
  void SendTagOperation(int32_t Tag, const TOptional<std::string>& Value);
  void SendTagOperation(int32_t Tag, const TOptional<int32_t>& Value, int32_t Type);
  // Into the open container (FNAddTag).
  void AddTag(int32_t Tag, const std::string& Value);
  void AddTag(int32_t Tag, int32_t Value, int32_t Type);
  void AddTagDateTime(int32_t Tag, TDateTime Value);
  void AddTag(int32_t Tag, const TOptional<std::string>& Value);
  void AddTag(int32_t Tag, const TOptional<int32_t>& Value, int32_t Type);
  void AddTag(int32_t Tag, const TOptional<TStringArrayRec>& Value);
  void BeginSTLV(int32_t Tag);
  void SendSTLV();
  void SendSTLVOperation();

  // Table 18 and 19 become the model's FN and OFD tables.
  int32_t CorrectTableNumber(int32_t Table);
  std::string ReadTableStr(int32_t Table, int32_t Row, int32_t Field);
  void WriteTableInt(int32_t Table, int32_t Row, int32_t Field, int32_t Value);

  // Switches the printing of documents on or off. The first switch of a
  // render keeps the device's own value, which RestorePrint writes back.
  void EnablePrint(bool Enable);
  // Writes the kept value back under the system administrator's password; a
  // refused write is logged, never raised.
  void RestorePrint();

  // A code below 8 bytes goes as line tag 1300, a longer one as the line's
  // marking code (FNSendItemBarcode); an empty one does nothing.
  void SendMarkingCode(const std::string& Code, bool Sign);

 protected:
  TLogger& Logger();

 private:
  TFiscalPrinter& FDriver;
  std::unique_ptr<TLogger> FLogger;
  // The print switch as the device had it before the first EnablePrint.
  struct TPrintSwitch {
    int32_t Table = 0;
    int32_t Field = 0;
    int32_t Value = 0;
  };
  TOptional<TPrintSwitch> FSavedPrint;
  // Where the print switch lies on the connected model.
  void PrintSwitchField(int32_t& Table, int32_t& Field, int32_t& Off);
};
