#pragma once
// What the driver knows about the connected device model: its capability
// parameters (numbered, with defaults) and the names of its registers.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/ModelParam.h"

class TLogger;
class TPrinterModels;

// The factory system-administrator password of the devices, the default of
// the model parameter DefaultSysPassword; a build can set another one.
#ifndef VELKOR_DEFAULT_SYS_PASSWORD
#define VELKOR_DEFAULT_SYS_PASSWORD 30
#endif

// Parameters that are no list entries: 31 always reads 0, 32 is ModelID, 33 is Name.
inline constexpr int32_t MODEL_PARAM_ZERO = 31;
inline constexpr int32_t MODEL_PARAM_MODELID = 32;
inline constexpr int32_t MODEL_PARAM_NAME = 33;
inline constexpr int32_t MODEL_PARAM_CAPFN = 71;
// Register parameters: operation register i is 1000 + i, cash register i is
// 2000 + i, extended cash register j (4096..4490) is 3000 + j.
inline constexpr int32_t MODEL_PARAM_OPERREG = 1000;
inline constexpr int32_t MODEL_PARAM_CASHREG = 2000;
inline constexpr int32_t MODEL_PARAM_CASHREGEX = 3000;

// One capability parameter as the model is created with it.
struct TModelParamDef {
  enum TKind { kBool, kInt };
  int32_t ID;
  const char* Name;
  const char* Text;  // Russian; translated when the parameter is made
  TKind Kind;
  const char* Default;
  bool FromDevice;     // overwritten from the device's model-parameter answer
  bool TypedProperty;  // the model has a getter and a setter of the name
};
// The 81 capability parameters, by ID.
std::span<const TModelParamDef> ModelParamDefs();
// The value in its parameter's kind: a capability's text as a Boolean, a
// number's as an integer; any other parameter, or a text that does not read
// so, as it is.
TModelValue TypedModelValue(int32_t ID, const TModelValue& Value);

// Capability parameters with a typed getter and setter (GetXxx / SetXxx).
#define VELKOR_MODEL_BOOL_PROPERTIES(X) \
  X(1, CapJrnSensor)                    \
  X(2, CapJrnOpticalSensor)             \
  X(3, CapJrnLeverSensor)               \
  X(4, CapRecSensor)                    \
  X(5, CapRecOpticalSensor)             \
  X(6, CapRecLeverSensor)               \
  X(7, CapSlpDocumentHiSensor)          \
  X(8, CapSlpDocumentLoSensor)          \
  X(9, CapCoverSensor)                  \
  X(10, CapEKLZOverflowSensor)          \
  X(11, CapTaxCalc)                     \
  X(13, CapCashDrawerAsPresenter)       \
  X(14, CapCashDrawerSensor)            \
  X(15, CapPrsPaperInSensor)            \
  X(16, CapPrsPaperOutSensor)           \
  X(17, CapPresenter)                   \
  X(18, CapPresenterCommands)           \
  X(19, CapBillAcceptor)                \
  X(20, CapSlip)                        \
  X(21, CapNonfiscalDocument)           \
  X(22, CapJournal)                     \
  X(23, CapTaxKeyboard)                 \
  X(26, SwapLineBytes)                  \
  X(28, CapVazuRovo)                    \
  X(40, CapTaxPasswordLock)             \
  X(41, CapInnLeadingZeros)             \
  X(42, CapRnmLeadingZeros)             \
  X(44, CapAltProtocol)                 \
  X(45, CapWrapNonFiscalString)         \
  X(46, CapWrapWithFontNonFiscapString) \
  X(47, CapWrapFiscalString)            \
  X(48, CapWrapWithFontFiscalString)    \
  X(49, CapChiefCashier)                \
  X(50, CapLastPrintResult)             \
  X(51, CapLoadBlockGraphics)           \
  X(52, CapErrorDescription)            \
  X(54, CapPrintFlagsGraphics)          \
  X(56, CapRecSensorVert)               \
  X(57, CapSKNO)                        \
  X(58, CapDrawScale)                   \
  X(59, Cap2DBarcode)                   \
  X(60, CapMFP)                         \
  X(61, CapEJ5)                         \
  X(62, CapGraphics512)                 \
  X(71, CapFN)                          \
  X(74, CapEoD)                         \
  X(84, CapAuthorization)

#define VELKOR_MODEL_INT_PROPERTIES(X) \
  X(12, TaxCalcField)                  \
  X(24, Font1Width)                    \
  X(25, Font2Width)                    \
  X(27, FirstDrawLine)                 \
  X(29, InnDigitCount)                 \
  X(30, RnmDigitCount)                 \
  X(36, DefaultTaxPassword)            \
  X(37, DefaultSysPassword)            \
  X(38, LongRnmDigitCount)             \
  X(39, LongSerialDigitCount)          \
  X(53, MaxCmdLength)                  \
  X(55, MaxLineWidth)                  \
  X(63, MaxLineWidth512)               \
  X(64, MaxLineCount512)               \
  X(65, HeaderTableNumber)             \
  X(66, TrailerTableNumber)            \
  X(67, HeaderStartRow)                \
  X(68, TrailerStartRow)               \
  X(69, NumHeaderLines)                \
  X(70, NumTrailerLines)               \
  X(72, FSTableNumber)                 \
  X(73, OFDTableNumber)

class TPrinterModel {
 public:
  TPrinterModel();
  TPrinterModel(const TPrinterModel&) = delete;
  TPrinterModel& operator=(const TPrinterModel&) = delete;
  ~TPrinterModel();

  std::string Name;
  int32_t ModelID = 0;

  TModelParams& Params() { return FParams; }
  const TModelParams& Params() const { return FParams; }
  // The list that holds the model; none for a model of its own.
  TPrinterModels* Owner() const { return FOwner; }
  // Created on first use.
  TLogger& Logger();

  // Empty name, model 0, the default parameters with the registers named for
  // a device with a fiscal storage.
  void SetDefaults();

  // Unknown IDs raise the driver error -9 "Invalid parameter ID, <ID>" and change nothing.
  TModelValue GetParamValue(int32_t ID) const;
  void SetParamValue(int32_t ID, const TModelValue& Value);
  // GetParamValue converted; EConvertError when the value is no such thing.
  int GetIntParamValue(int32_t ID) const;
  bool GetBoolParamValue(int32_t ID) const;
  std::string GetStrParamValue(int32_t ID) const;

#define VELKOR_MODEL_BOOL_ACCESSORS(ID, NAME) \
  bool Get##NAME() const {                    \
    return GetBoolParamValue(ID);             \
  }                                           \
  void Set##NAME(bool Value) {                \
    SetParamValue(ID, Value);                 \
  }
#define VELKOR_MODEL_INT_ACCESSORS(ID, NAME) \
  int Get##NAME() const {                    \
    return GetIntParamValue(ID);             \
  }                                          \
  void Set##NAME(int Value) {                \
    SetParamValue(ID, Value);                \
  }
  VELKOR_MODEL_BOOL_PROPERTIES(VELKOR_MODEL_BOOL_ACCESSORS)
  VELKOR_MODEL_INT_PROPERTIES(VELKOR_MODEL_INT_ACCESSORS)
#undef VELKOR_MODEL_BOOL_ACCESSORS
#undef VELKOR_MODEL_INT_ACCESSORS

  // Names the operation and cash registers 0..255 for CapFN; the extended
  // cash registers do not depend on it.
  void RenameRegisters(bool CapFN);

  // Register names; the empty text (and an error line in the log) for a
  // number that is no such register.
  std::string GetOperRegName(int Number);
  std::string GetCashRegName(int Number);
  std::string GetCashRegNameEx(int Number);  // 4096..4490

  // ModelID, Name and every parameter with its current value.
  void Assign(const TPrinterModel& Source);

 private:
  friend class TPrinterModels;
  void CreateDefParams();
  void CreateOperReg();
  void CreateCashReg();
  std::string RegisterName(const char* Caller, int Number, int64_t ID, bool Valid);

  TModelParams FParams;
  TPrinterModels* FOwner = nullptr;
  std::unique_ptr<TLogger> FLogger;
};

// An owning list of models.
class TPrinterModels {
 public:
  TPrinterModels();
  TPrinterModels(const TPrinterModels&) = delete;
  TPrinterModels& operator=(const TPrinterModels&) = delete;
  ~TPrinterModels();

  bool UseModelsInfo = false;

  // A new model with the default parameters, owned by the list.
  TPrinterModel* Add();
  // Appends a detached model; the list owns it from now on.
  TPrinterModel* Adopt(std::unique_ptr<TPrinterModel> Item);
  // Detaches a model of this list; nullptr when it is not one of them.
  std::unique_ptr<TPrinterModel> Extract(TPrinterModel* Item);
  // Removes a model of this list and frees it.
  void Delete(TPrinterModel* Item);
  void Clear();

  int Count() const { return static_cast<int>(FItems.size()); }
  // Index from 0; std::out_of_range outside 0..Count-1.
  TPrinterModel* Items(int Index) const;
  bool ValidIndex(int Index) const { return Index >= 0 && Index < Count(); }
  // The first model with the number, or nullptr.
  TPrinterModel* ItemByModelID(int32_t ModelID) const;
  // Every model's name followed by CR LF, in list order.
  std::string GetNames() const;
  // By name without regard to letter case; by model number.
  void SortOnNames();
  void SortOnID();

  // A model of no list with the default parameters; created on first use.
  TPrinterModel& DefaultModel();
  TLogger& Logger();

 private:
  std::vector<std::unique_ptr<TPrinterModel>> FItems;
  std::unique_ptr<TPrinterModel> FDefaultModel;
  std::unique_ptr<TLogger> FLogger;
};
