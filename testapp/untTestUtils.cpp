#include "testapp/untTestUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTextDocument>
#include <QWidget>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/registry/Registry.h"
#include "platform/text/Utf8.h"
#include "platform/ui/Forms.h"
#include "testapp/RadioGroup.h"
#include "testapp/untTestTypes.h"

namespace untTestUtils {
namespace {

constexpr int kMaxStoredText = 4096;
constexpr int kMaxFieldLength = 1024;
// The whole part of (2^40 - 1) / 100: the kopecks of an amount fit 40 bits.
constexpr double kMaxAmount = 10995116277.0;

enum class TKind { None, RadioGroup, SpinBox, Edit, Memo, Combo, CheckBox, Radio, DateTime };

// What a control stores; None for a container the walk goes through. A
// derived class counts as its base; a radio group before the group box it is.
TKind KindOf(const QWidget* W) {
  if (qobject_cast<const TRadioGroup*>(W)) return TKind::RadioGroup;
  if (qobject_cast<const QSpinBox*>(W)) return TKind::SpinBox;
  if (qobject_cast<const QLineEdit*>(W)) return TKind::Edit;
  if (qobject_cast<const QPlainTextEdit*>(W)) return TKind::Memo;
  if (qobject_cast<const QComboBox*>(W)) return TKind::Combo;
  if (qobject_cast<const QCheckBox*>(W)) return TKind::CheckBox;
  if (qobject_cast<const QRadioButton*>(W)) return TKind::Radio;
  if (qobject_cast<const QDateTimeEdit*>(W)) return TKind::DateTime;
  return TKind::None;
}

// Read-only edits and memos keep what their page shows; an edit that hides
// what is typed holds a password or a key.
bool Stored(const QWidget* W, TKind Kind) {
  if (Kind == TKind::Edit) {
    const auto* e = static_cast<const QLineEdit*>(W);
    return !e->isReadOnly() && e->echoMode() == QLineEdit::Normal;
  }
  if (Kind == TKind::Memo) return !static_cast<const QPlainTextEdit*>(W)->isReadOnly();
  return true;
}

// Calls Visit(name, control, kind) for every stored control under Parent in
// child order, Name holding the parent's name on the way in and out.
// Splitters and Qt's own inner widgets ("qt_*": a tab widget's stack, a
// scroll area's viewport) add no name segment; a stored control is not
// walked into (a spin box's inner edit), nor a control of the not-stored
// tag, nor a window of its own.
template <class F>
void Walk(std::string& Name, const QWidget* Parent, F& Visit) {
  const size_t length = Name.size();
  for (QObject* child : Parent->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w == nullptr || w->isWindow() || velkor::ui::Tag(w) == kNotStoredTag) continue;
    const QString own = w->objectName();
    if (qobject_cast<QSplitter*>(w) || own.startsWith(QLatin1String("qt_"))) {
      Walk(Name, w, Visit);
      continue;
    }
    Name += '.';
    Name += own.toStdString();
    const TKind kind = KindOf(w);
    if (kind == TKind::None)
      Walk(Name, w, Visit);
    else if (Stored(w, kind))
      Visit(Name, w, kind);
    Name.resize(length);
  }
}

// The first 4096 UTF-16 units, a pair of surrogates kept whole.
std::string StoredText(const QString& Text) {
  if (Text.size() <= kMaxStoredText) return Text.toStdString();
  qsizetype n = kMaxStoredText;
  if (Text.at(n - 1).isHighSurrogate()) --n;
  return Text.left(n).toStdString();
}

// A memo's text as typed: its plain text would turn a no-break space into a
// blank.
QString MemoText(const QPlainTextEdit* Memo) {
  QString text = Memo->document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QChar('\n')).replace(QChar::LineSeparator, QChar('\n'));
  return text;
}

// Days since 1899-12-30 and the time as the fraction of the day; before
// that day the fraction counts away from it, as the system's dates do.
TDateTime ToDateTime(const QDateTime& Value) {
  const QDate d = Value.date();
  const QTime t = Value.time();
  TDateTime date = 0, time = 0;
  if (!DoEncodeDate(d.year(), d.month(), d.day(), date)) return 0;
  DoEncodeTime(t.hour(), t.minute(), t.second(), t.msec(), time);
  return date >= 0 ? date + time : date - time;
}

// False for a value that names no date the edit can show.
bool FromDateTime(TDateTime Value, QDate& Date, QTime& Time) {
  if (!std::isfinite(Value)) return false;
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
  DecodeDate(Value, y, m, d);
  DecodeTime(Value, h, n, s, ms);
  Date = QDate(y, m, d);
  Time = QTime(h, n, s, ms);
  return Date.isValid() && Time.isValid();
}

std::string DateTimeBytes(TDateTime Value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &Value, sizeof bits);
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return out;
}

TDateTime BytesDateTime(const std::string& Data) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(Data[i]);
  TDateTime value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void Save(TRegistry& Reg, const std::string& Name, QWidget* W, TKind Kind) {
  switch (Kind) {
    case TKind::RadioGroup:
      Reg.WriteInteger(Name, static_cast<TRadioGroup*>(W)->ItemIndex());
      break;
    case TKind::SpinBox:
      Reg.WriteInteger(Name, static_cast<QSpinBox*>(W)->value());
      break;
    case TKind::Edit:
      Reg.WriteString(Name, StoredText(static_cast<QLineEdit*>(W)->text()));
      break;
    case TKind::Memo:
      Reg.WriteString(Name, StoredText(MemoText(static_cast<QPlainTextEdit*>(W))));
      break;
    case TKind::Combo:
      Reg.WriteInteger(Name, static_cast<QComboBox*>(W)->currentIndex());
      break;
    case TKind::CheckBox:
    case TKind::Radio:
      Reg.WriteBool(Name, static_cast<QAbstractButton*>(W)->isChecked());
      break;
    case TKind::DateTime:
      Reg.WriteBinaryData(Name,
                          DateTimeBytes(ToDateTime(static_cast<QDateTimeEdit*>(W)->dateTime())));
      break;
    case TKind::None:
      break;
  }
}

// A value of another type than the control stores is left alone.
void Load(TRegistry& Reg, const std::string& Name, QWidget* W, TKind Kind) {
  TRegDataInfo info;
  if (!Reg.GetDataInfo(Name, info)) return;
  switch (Kind) {
    case TKind::Edit:
    case TKind::Memo: {
      if (info.RegData != rdString && info.RegData != rdExpandString) return;
      const QString text = QString::fromStdString(Reg.ReadString(Name));
      if (Kind == TKind::Edit)
        static_cast<QLineEdit*>(W)->setText(text);
      else
        static_cast<QPlainTextEdit*>(W)->setPlainText(text);
      return;
    }
    case TKind::DateTime: {
      if (info.RegData != rdBinary || info.DataSize != 8) return;
      QDate date;
      QTime time;
      if (!FromDateTime(BytesDateTime(Reg.ReadBinaryData(Name)), date, time)) return;
      auto* edit = static_cast<QDateTimeEdit*>(W);
      QDateTime value = edit->dateTime();
      value.setDate(date);
      value.setTime(time);
      edit->setDateTime(value);
      return;
    }
    case TKind::None:
      return;
    default:
      break;
  }
  if (info.RegData != rdInteger || info.DataSize != 4) return;
  const int32_t value = Reg.ReadInteger(Name);
  switch (Kind) {
    case TKind::RadioGroup:
      static_cast<TRadioGroup*>(W)->SetItemIndex(value);
      break;
    case TKind::SpinBox:
      static_cast<QSpinBox*>(W)->setValue(value);
      break;
    case TKind::Combo: {
      auto* combo = static_cast<QComboBox*>(W);
      combo->setCurrentIndex(value >= 0 && value < combo->count() ? value : 0);
      break;
    }
    case TKind::CheckBox:
    case TKind::Radio:
      static_cast<QAbstractButton*>(W)->setChecked(value != 0);
      break;
    default:
      break;
  }
}

[[noreturn]] void BadField(const std::string& Separator, const std::string& FieldName) {
  throw std::runtime_error(GetRes("Некорректное значение в поле") + Separator + "\"" + FieldName +
                           "\"");
}

}  // namespace

void SaveFormControls(const std::string& Prefix, QWidget* Parent, TRegistry& Reg) {
  if (Parent == nullptr) return;
  if (!Reg.HasCurrentKey() || Reg.ReadOnly())
    throw ERegistryException("Failed to save the form " + Prefix + ": no key is open for writing");
  // A registry made inside the transaction writes on its connection; Reg,
  // made before, would wait on its lock.
  TRegistryTransaction transaction(Reg.RootKey());
  TRegistry reg(Reg.RootKey());
  if (!reg.OpenKey("\\" + Reg.CurrentPath(), false))
    throw ERegistryException("Failed to save the form " + Prefix + ": the key has been deleted");
  auto visit = [&](const std::string& Name, QWidget* W, TKind Kind) { Save(reg, Name, W, Kind); };
  std::string name = Prefix;
  Walk(name, Parent, visit);
  transaction.Commit();
}

void LoadFormControls(const std::string& Prefix, QWidget* Parent, TRegistry& Reg) {
  if (Parent == nullptr || !Reg.HasCurrentKey()) return;
  auto visit = [&](const std::string& Name, QWidget* W, TKind Kind) { Load(Reg, Name, W, Kind); };
  std::string name = Prefix;
  Walk(name, Parent, visit);
}

void CheckFieldLength(const std::string& Value, const std::string& FieldName) {
  int count = 0;
  velkor::ForEachCodePoint(Value, [&](char32_t) { ++count; });
  if (count > kMaxFieldLength) BadField(" ", FieldName);
}

// Typed with "," or "." whatever the process locale says, blanks between
// the thousands.
double StrToNumber(const std::string& Text, const std::string& FieldName) {
  std::string s;
  s.reserve(Text.size());
  for (char c : Text) {
    if (c == ',')
      s += '.';
    else if (c != ' ')
      s += c;
  }
  double value = 0;
  if (!TryStrToFloat(s, value)) BadField("\r\n", FieldName);
  return value;
}

Currency StrToAmount(const std::string& Text, const std::string& FieldName) {
  const double value = StrToNumber(Text, FieldName);
  Currency amount = 0;
  if (value > kMaxAmount || !TryDoubleToCurrency(ExRoundLoose(value, 0.01), amount))
    BadField("\r\n", FieldName);
  return amount;
}

void RaiseFieldError(const std::string& FieldName) {
  BadField(" ", FieldName);
}

uint32_t StrToUInt32(const std::string& Text, const std::string& FieldName) {
  const char* first = Text.data();
  const char* last = first + Text.size();
  // from_chars takes no plus sign; "+-1" stays refused.
  if (last - first > 1 && *first == '+' && first[1] != '-') ++first;
  int64_t value = 0;
  const auto [ptr, error] = std::from_chars(first, last, value);
  if (Text.empty() || ptr != last ||
      (error != std::errc() && error != std::errc::result_out_of_range))
    throw EConvertError("'" + Text + "' is not a valid integer value");
  if (error != std::errc() || value < 0 || value > UINT32_MAX) BadField(" ", FieldName);
  return static_cast<uint32_t>(value);
}

std::string BytesToHexStr(const std::string& Bytes, bool Blank) {
  std::string out;
  out.reserve(Bytes.size() * (Blank ? 3 : 2));
  for (char c : Bytes) {
    AppendHex(out, static_cast<uint8_t>(c));
    if (Blank) out += ' ';
  }
  return out;
}

std::string BytesToLineData(const std::string& Bytes) {
  return AnsiToUnicode(Bytes, CP_ACP);
}

std::string CodePageLine(int Row) {
  std::string codes;
  for (int i = 0; i < 16; ++i) codes += static_cast<char>((Row * 16 + i) & 0xFF);
  return fmt::format("0x{:02X} {}", (Row * 16) & 0xFF, AnsiToUnicode(codes, CP_ACP));
}

std::string EmptyToNotSet(const std::string& Text) {
  return Text.empty() ? GetRes("не задан") : Text;
}

std::string EmptyToNotEntered(const std::string& Text) {
  return Text.empty() ? GetRes("не введен") : Text;
}

bool IsBitSet(uint32_t Value, int Bit) {
  return ((Value >> (static_cast<unsigned>(Bit) & 31u)) & 1u) != 0;
}

std::string BitToYesNo(uint32_t Value, int Bit) {
  return untTestTypes::BoolToYesNo(IsBitSet(Value, Bit));
}

}  // namespace untTestUtils
