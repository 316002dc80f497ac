#pragma once
// The record of every value the automation interface exposes as a property:
// caller inputs, decoded answers, device status and the driver's settings.
// The command engine derives from it; a free-standing instance serves as a
// snapshot around plugin calls (Assign).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/DeviceContext.h"
#include "foundation/DriverTypes.h"
#include "platform/com/OleVariant.h"

// Slip line intervals 1 to 199 (index 0 holds interval 1).
using TSlipIntervals = std::array<uint8_t, 199>;
// Banknote counts of types 0 to 23 from the cash acceptor.
using TBanknoteCounts = std::array<int32_t, 24>;

// What a field holds. Text and ComText are UTF-8 text, Bytes raw bytes (all
// std::string); Bool16 is a bool shown to COM as a 16-bit boolean, WordBool a
// 16-bit truth value kept exactly as the caller wrote it (-1 for true).
enum class TStateFieldKind : uint8_t {
  Int32,
  UInt32,
  UInt16,
  UInt8,
  Int64,
  UInt64,
  Bool,
  Bool16,
  WordBool,
  Double,
  DateTime,
  Currency,
  Text,
  ComText,
  Bytes,
  Variant,
  UInt8x199,
  Int32x24,
  ECRDateTime,
  ECRDate,
  DeviceModel,
  DeviceContext,
};

template <TStateFieldKind K>
struct TStateFieldTypeOf;
#define DS_KIND_TYPE(kind, type)                    \
  template <>                                       \
  struct TStateFieldTypeOf<TStateFieldKind::kind> { \
    using Type = type;                              \
  };
DS_KIND_TYPE(Int32, int32_t)
DS_KIND_TYPE(UInt32, uint32_t)
DS_KIND_TYPE(UInt16, uint16_t)
DS_KIND_TYPE(UInt8, uint8_t)
DS_KIND_TYPE(Int64, int64_t)
DS_KIND_TYPE(UInt64, uint64_t)
DS_KIND_TYPE(Bool, bool)
DS_KIND_TYPE(Bool16, bool)
DS_KIND_TYPE(WordBool, int16_t)
DS_KIND_TYPE(Double, double)
DS_KIND_TYPE(DateTime, TDateTime)
DS_KIND_TYPE(Currency, Currency)
DS_KIND_TYPE(Text, std::string)
DS_KIND_TYPE(ComText, std::string)
DS_KIND_TYPE(Bytes, std::string)
DS_KIND_TYPE(Variant, OleVariant)
DS_KIND_TYPE(UInt8x199, TSlipIntervals)
DS_KIND_TYPE(Int32x24, TBanknoteCounts)
DS_KIND_TYPE(ECRDateTime, TECRDateTime)
DS_KIND_TYPE(ECRDate, TECRDate)
DS_KIND_TYPE(DeviceModel, TDeviceModel)
DS_KIND_TYPE(DeviceContext, TDeviceContext)
#undef DS_KIND_TYPE

template <TStateFieldKind K>
using TStateFieldType = typename TStateFieldTypeOf<K>::Type;

class TDriverState {
 public:
  TDriverState() = default;
  virtual ~TDriverState() = default;
  // Whole-record copies go through Assign, which copies a chosen subset.
  TDriverState(const TDriverState&) = delete;
  TDriverState& operator=(const TDriverState&) = delete;

  // Copies every COPY field of the field table from Src; KEEP fields (device
  // status, slip intervals, connection flags, command code, name and
  // time-outs, raw answer...) keep this object's values. Writes the line
  // "TDriverState.Assign" to the process log first.
  void Assign(const TDriverState& Src);
  // The copy of Assign without its log line, for a caller that writes the
  // line itself together with lines of its own.
  void CopyFields(const TDriverState& Src);
  static constexpr std::string_view kAssignLine = "TDriverState.Assign";

  // The operator password as the four bytes every command starts with,
  // least significant first.
  std::string FPassw() const;

  // Sets the slip string interval and every one of the 199 line intervals
  // to its low byte.
  void Set_SlipStringInterval(int32_t Value);

#define DS_FIELD(name, kind, copy) TStateFieldType<TStateFieldKind::kind> name{};
#include "foundation/DriverStateFields.inc"
#undef DS_FIELD
};

// A pointer to any field of the record, by its value type.
using TStateFieldMember =
    std::variant<int32_t TDriverState::*, uint32_t TDriverState::*, uint16_t TDriverState::*,
                 int16_t TDriverState::*,
                 uint8_t TDriverState::*, int64_t TDriverState::*, uint64_t TDriverState::*,
                 bool TDriverState::*, double TDriverState::*, std::string TDriverState::*,
                 OleVariant TDriverState::*, TSlipIntervals TDriverState::*,
                 TBanknoteCounts TDriverState::*, TECRDateTime TDriverState::*,
                 TECRDate TDriverState::*, TDeviceModel TDriverState::*,
                 TDeviceContext TDriverState::*>;

// One row of the field table, for code that reaches fields by name.
struct TStateField {
  std::string_view Name;  // as declared, e.g. "FECRMode", "Summ1"
  TStateFieldKind Kind;
  bool Copied;  // copied by Assign
  TStateFieldMember Member;

  // The field in State when it holds a T (nullptr for another type).
  template <class T>
  T* Get(TDriverState& State) const {
    auto* m = std::get_if<T TDriverState::*>(&Member);
    return m ? &(State.**m) : nullptr;
  }
  template <class T>
  const T* Get(const TDriverState& State) const {
    auto* m = std::get_if<T TDriverState::*>(&Member);
    return m ? &(State.**m) : nullptr;
  }
};

// Every field, in declaration order.
std::span<const TStateField> DriverStateFields();

// The field of that name, letter case ignored; nullptr when there is none.
const TStateField* FindDriverStateField(std::string_view Name);
