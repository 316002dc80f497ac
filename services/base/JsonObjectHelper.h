#pragma once
// Reading JSON objects from callers and the network into records: optional
// values and nested records by key, with messages that name the key's path
// and the fault ("items[1].price: number expected, array found").

#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DriverTypes.h"
#include "foundation/Optional.h"

// A value of the wrong kind, or one that does not convert to the key's type.
class EJsonError : public std::runtime_error {
 public:
  explicit EJsonError(const std::string& Message) : std::runtime_error(Message) {}
};

// Parses one JSON text; false for anything that is not well-formed JSON,
// nested deeper than the readers go, or not valid UTF-8.
bool ParseJson(std::string_view Text, nlohmann::json& Value);

// The paths of the keys that stand again in one object of a well-formed
// JSON text ("items[1].name"), in the text's order, none when no key does:
// the parsed value keeps one of the values without a word.
std::vector<std::string> RepeatedKeyPaths(std::string_view Text);

// While one lives, the keys the readers of this thread look up, found or
// not, by their paths: a key no reader looks for is ignored, however often
// it stands.
class TJsonKeysRead {
 public:
  TJsonKeysRead();
  ~TJsonKeysRead();
  TJsonKeysRead(const TJsonKeysRead&) = delete;
  TJsonKeysRead& operator=(const TJsonKeysRead&) = delete;
  bool Has(const std::string& Path) const;

 private:
  friend class TJsonObjectHelper;
  TJsonKeysRead* FOuter;
  std::set<std::string> FPaths;
};

// The JSON kind of a value as the messages name it: "object", "array",
// "string", "number", "boolean", "null".
const char* JsonKindName(const nlohmann::json& Value);

// Conversions of one value to a key's type; Path names it in the message.
// A string key takes a number as its text and null as an empty text; a
// number key takes a string holding a number with a point; an Integer key
// needs a whole number; a date-time is an ISO 8601 text, taken in UTC.
std::string JsonToString(const nlohmann::json& Value, const std::string& Path);
int32_t JsonToInteger(const nlohmann::json& Value, const std::string& Path);
double JsonToDouble(const nlohmann::json& Value, const std::string& Path);
bool JsonToBoolean(const nlohmann::json& Value, const std::string& Path);
TDateTime JsonToDateTime(const nlohmann::json& Value, const std::string& Path);

inline void JsonConvert(const nlohmann::json& V, const std::string& P, std::string& Out) {
  Out = JsonToString(V, P);
}
inline void JsonConvert(const nlohmann::json& V, const std::string& P, int32_t& Out) {
  Out = JsonToInteger(V, P);
}
inline void JsonConvert(const nlohmann::json& V, const std::string& P, double& Out) {
  Out = JsonToDouble(V, P);
}
inline void JsonConvert(const nlohmann::json& V, const std::string& P, bool& Out) {
  Out = JsonToBoolean(V, P);
}

// One JSON object and its path from the document's root ("" for the root).
class TJsonObjectHelper {
 public:
  // Raises EJsonError when the value is not an object.
  TJsonObjectHelper(const nlohmann::json& Json, std::string Path = {});

  const nlohmann::json& Json() const { return *FJson; }
  const std::string& Path() const { return FPath; }
  // The path of a key of this object, or of an element of an array.
  std::string KeyPath(const std::string& Key) const;
  static std::string ElementPath(const std::string& ArrayPath, size_t Index);

  // The value of a key, nullptr when the key is missing.
  const nlohmann::json* Find(const std::string& Key) const;
  // Present and not null.
  bool HasValue(const std::string& Key) const;

  // The target is first marked absent; a missing key or null leaves it so,
  // otherwise the converted value is stored.
  template <typename T>
  void ReadOptValue(const std::string& Key, TOptional<T>& Value) const {
    Value.SetEmpty();
    const nlohmann::json* v = Find(Key);
    if (v == nullptr || v->is_null()) return;
    T converted{};
    JsonConvert(*v, KeyPath(Key), converted);
    Value.SetValue(std::move(converted));
  }
  void ReadOptDateTime(const std::string& Key, TOptional<TDateTime>& Value) const;

  // A nested record: absent for a missing key or null; otherwise a fresh
  // record loaded by its own Load from the value.
  template <typename R>
  void ReadOptRecValue(const std::string& Key, TOptional<R>& Value) const {
    Value.SetEmpty();
    const nlohmann::json* v = Find(Key);
    if (v == nullptr || v->is_null()) return;
    R rec{};
    rec.Load(*v, KeyPath(Key));
    Value.SetValue(std::move(rec));
  }

  // A required value: MissingMessage when the key is missing, otherwise the
  // conversion (null is an empty text for a string key, a fault otherwise).
  template <typename T>
  void ReadValue(const std::string& Key, T& Value, const std::string& MissingMessage) const {
    const nlohmann::json* v = Find(Key);
    if (v == nullptr) throw EJsonError(MissingMessage);
    JsonConvert(*v, KeyPath(Key), Value);
  }

  // Raises "<path>: <kind> expected, <kind> found" unless the value is of
  // that kind.
  static void ExpectArray(const nlohmann::json& Value, const std::string& Path);
  static void ExpectObject(const nlohmann::json& Value, const std::string& Path);

 private:
  const nlohmann::json* FJson;
  std::string FPath;
};
