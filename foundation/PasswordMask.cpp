#include "foundation/PasswordMask.h"

#include <algorithm>
#include <cstdint>

#include "foundation/BinUtils.h"

namespace {

// The table that holds the operator passwords.

// One-byte commands sent without a password.
bool IsWithoutPassword(uint8_t code) {
  switch (code) {
    case 0x16:  // technological reset
    case 0x61:  // fiscal memory initialisation
    case 0x6B:  // error text by code
    case 0xF7:  // extended request
    case 0xFC:  // device metrics
    case 0xFE:  // service commands
      return true;
    default:
      return false;
  }
}

// Second bytes of FFh commands sent without a password.
bool IsFFWithoutPassword(uint8_t code) {
  switch (code) {
    case 0x16:  // EEPROM initialisation
    case 0x50:  // online payment and its reads
    case 0x51:
    case 0x52:
    case 0x53:
      return true;
    default:
      return false;
  }
}

void Mark(TByteMask& mask, size_t from, size_t count) {
  for (size_t i = from; i < mask.size() && i < from + count; ++i) mask[i] = true;
}

uint8_t At(std::string_view s, size_t i) {
  return static_cast<uint8_t>(s[i]);
}

// Second byte of the FFh command whose answer is the payment token.
constexpr uint8_t kMonoToken = 0x53;
// Second byte of the service command that carries the marking scanner's key.
constexpr uint8_t kScannerKey = 0x0C;
// Second bytes of the service commands that carry the device's guard (the FN
// key update and the date of the last fiscal document).
constexpr uint8_t kKeyUpdateGuarded = 0xE1;
constexpr uint8_t kLastFDDateGuarded = 0xE2;

// Nesting depth of the secret exchanges of this thread.
thread_local int tSecretDepth = 0;

}  // namespace

TSecretExchange::TSecretExchange() {
  ++tSecretDepth;
}

TSecretExchange::~TSecretExchange() {
  --tSecretDepth;
}

bool TSecretExchange::Active() {
  return tSecretDepth > 0;
}

TByteMask SecretDataMask(size_t Size) {
  return TByteMask(Size, TSecretExchange::Active());
}

TByteMask CommandPasswordMask(std::string_view Command) {
  TByteMask mask(Command.size(), false);
  if (Command.empty()) return mask;
  uint8_t code = At(Command, 0);
  if (TSecretExchange::Active()) {
    Mark(mask, code == 0xFF ? 2 : 1, Command.size());
    return mask;
  }
  if (code == 0xFF) {
    if (Command.size() >= 2 && !IsFFWithoutPassword(At(Command, 1))) Mark(mask, 2, 4);
    return mask;
  }
  if (code == 0xFE && Command.size() >= 2 && At(Command, 1) == kScannerKey) {
    Mark(mask, 2, Command.size());
    return mask;
  }
  if (code == 0xFE && Command.size() >= 2 &&
      (At(Command, 1) == kKeyUpdateGuarded || At(Command, 1) == kLastFDDateGuarded)) {
    Mark(mask, 2, 4);
    return mask;
  }
  if (IsWithoutPassword(code)) return mask;
  switch (code) {
    case 0x0D:  // fiscalisation: operator and new tax-inspector password
    case 0x65:
    case 0xF3:  // service-centre password: the one given and the new one
      Mark(mask, 1, 8);
      break;
    case 0x1E:  // table write: the value of a secret cell
      Mark(mask, 1, 4);
      if (Command.size() > 8 && IsSecretTableField(At(Command, 5), At(Command, 8)))
        Mark(mask, 9, Command.size());
      break;
    default:
      Mark(mask, 1, 4);
      break;
  }
  return mask;
}

TByteMask AnswerPasswordMask(std::string_view Command, std::string_view Answer) {
  TByteMask mask(Answer.size(), false);
  if (Answer.empty()) return mask;
  // The answer is read by its own code: the request may be unknown or differ.
  uint8_t code = At(Answer, 0);
  // The bare refusal FFh and an error byte carries nothing.
  const bool fn = code == 0xFF && Answer.size() > 2;
  if (TSecretExchange::Active()) {
    Mark(mask, fn ? 3 : 2, Answer.size());
  } else if (fn && At(Answer, 1) == kMonoToken) {
    Mark(mask, 3, Answer.size());
  } else if (code == 0x69) {
    Mark(mask, 2, 4);  // fiscalisation parameters: the password comes first
  } else if (code == 0x1F && Command.size() > 8 && At(Command, 0) == 0x1F &&
             IsSecretTableField(At(Command, 5), At(Command, 8))) {
    Mark(mask, 2, Answer.size());
  }
  return mask;
}

bool MaskHasSecret(const TByteMask& Mask) {
  return std::find(Mask.begin(), Mask.end(), true) != Mask.end();
}

std::string MaskedHex(std::string_view Data, const TByteMask& Mask) {
  std::string out;
  AppendMaskedHex(out, Data, Mask);
  return out;
}

void AppendMaskedHex(std::string& Out, std::string_view Data, const TByteMask& Mask, size_t First) {
  const size_t at = Out.size();
  AppendSpacedHex(Out, Data);
  // Dumps run on every command: the pairs are written at once, the hidden
  // ones overwritten.
  for (size_t i = First; i < Mask.size() && i < First + Data.size(); ++i) {
    if (!Mask[i]) continue;
    char* pair = Out.data() + at + 3 * (i - First);
    pair[0] = '*';
    pair[1] = '*';
  }
}
