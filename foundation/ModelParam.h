#pragma once
// Numbered parameters of a device model: capabilities and register names,
// each with a key name, a description, a current and a default value. Values
// are texts; the readers convert them.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// A value given to or read from a model parameter: an integer, a Boolean or a text.
class TModelValue {
 public:
  enum class TKind { Integer, Boolean, Text };

  TModelValue() = default;
  TModelValue(bool V) : FKind(TKind::Boolean), FInt(V) {}
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) TModelValue(T V)
      : FKind(TKind::Integer), FInt(static_cast<int64_t>(V)) {}
  TModelValue(const char* V) : FKind(TKind::Text), FText(V ? V : "") {}
  TModelValue(std::string V) : FKind(TKind::Text), FText(std::move(V)) {}

  TKind Kind() const { return FKind; }
  // Decimal digits, "True"/"False", or the text itself.
  std::string AsText() const;
  // A Boolean as "1"/"0": the form the default values are kept in.
  std::string AsDefText() const;
  // EConvertError when a text is no integer.
  int64_t AsInteger() const;
  // EConvertError when a text is no Boolean and no integer.
  bool AsBoolean() const;

  bool operator==(const TModelValue& Other) const = default;

 private:
  TKind FKind = TKind::Text;
  int64_t FInt = 0;
  std::string FText;
};

// Text readers of parameter values; both raise EConvertError.
int64_t ModelTextToInt(const std::string& Text);  // optional sign, decimal digits
bool ModelTextToBool(const std::string& Text);    // "True"/"False" in any case, or an integer

struct TModelParamRec {
  int32_t ID = 0;
  std::string Value;
  std::string Name;
  std::string Text;
  std::string DefValue;
};

class TModelParams;

class TModelParam {
 public:
  int32_t ID() const { return FData.ID; }
  const std::string& Name() const { return FData.Name; }
  const std::string& Text() const { return FData.Text; }
  const std::string& Value() const { return FData.Value; }
  const std::string& DefValue() const { return FData.DefValue; }
  const TModelParamRec& Data() const { return FData; }

  void SetID(int32_t V) { FData.ID = V; }
  void SetName(const std::string& V) { FData.Name = V; }
  void SetText(const std::string& V) { FData.Text = V; }
  void SetValue(const std::string& V) { FData.Value = V; }
  void SetDefValue(const std::string& V) { FData.DefValue = V; }
  void SetData(const TModelParamRec& V) { FData = V; }

  // The list that owns the parameter; none while detached.
  TModelParams* Owner() const { return FOwner; }

 private:
  friend class TModelParams;
  TModelParamRec FData;
  TModelParams* FOwner = nullptr;
};

// An owning list of parameters.
class TModelParams {
 public:
  TModelParams() = default;
  TModelParams(const TModelParams&) = delete;
  TModelParams& operator=(const TModelParams&) = delete;
  ~TModelParams();

  // A new empty parameter.
  TModelParam* Add();
  // Value and DefValue are both the default text of DefValue ("1"/"0" for a Boolean).
  TModelParam* Add(int32_t ID, const std::string& Name, const std::string& Text,
                   const TModelValue& DefValue);
  TModelParam* Add(int32_t ID, const std::string& Name, const std::string& Text,
                   const TModelValue& Value, const TModelValue& DefValue);
  // Appends a detached parameter; the list owns it from now on.
  TModelParam* Adopt(std::unique_ptr<TModelParam> Item);
  // Detaches a parameter of this list; nullptr when it is not one of them.
  std::unique_ptr<TModelParam> Extract(TModelParam* Item);
  // Removes a parameter of this list and frees it.
  void Delete(TModelParam* Item);
  void Clear();

  int Count() const { return static_cast<int>(FItems.size()); }
  // Index from 0; std::out_of_range outside 0..Count-1.
  TModelParam* Items(int Index) const;
  // The first parameter with the ID, or nullptr.
  TModelParam* ItemByID(int32_t ID) const;
  // Ascending by ID.
  void Sort();
  // Clears the list and appends a copy of every parameter of Source, in its order.
  void Assign(const TModelParams& Source);

 private:
  std::vector<std::unique_ptr<TModelParam>> FItems;
};
