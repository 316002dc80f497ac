#pragma once
// Which bytes of a device command or answer are passwords, so that byte dumps
// in the log never show them. A mask has one flag per byte; true = secret.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using TByteMask = std::vector<bool>;

// The device's table of the operators' passwords.
constexpr int32_t kPasswordTable = 2;
// The device's network table and its field of the WiFi password.
constexpr int32_t kNetworkTable = 21;
constexpr int32_t kWiFiPasswordField = 8;

// A table cell whose value is a secret: any of the password table, the
// WiFi password.
constexpr bool IsSecretTableField(int32_t Table, int32_t Field) {
  return Table == kPasswordTable || (Table == kNetworkTable && Field == kWiFiPasswordField);
}

// Password bytes of a command (code first, then its parameters): the operator
// password after a one-byte code or after the two bytes of an FFh code, both
// passwords of the commands that carry two, and the values written to the
// operator-password table, the marking scanner's key (FEh 0Ch) and the
// device's guard after FEh E1h and FEh E2h. In a
// secret exchange every byte after the code.
TByteMask CommandPasswordMask(std::string_view Command);

// Password bytes of an answer (code echo, error byte, payload) to Command:
// those above and the token the payment token request (FFh 53h) answers. In
// a secret exchange every byte after the error byte.
TByteMask AnswerPasswordMask(std::string_view Command, std::string_view Answer);

// Marks the exchanges of this thread as secret while it lives: for data that
// is itself the secret (plain data given to the fiscal storage to encrypt, and
// what it decrypts), so that dumps show codes and lengths but no data byte.
class TSecretExchange {
 public:
  TSecretExchange();
  ~TSecretExchange();
  TSecretExchange(const TSecretExchange&) = delete;
  TSecretExchange& operator=(const TSecretExchange&) = delete;

  // True while a TSecretExchange lives on this thread.
  static bool Active();
};

// A mask of Size bytes: all secret in a secret exchange, else none.
TByteMask SecretDataMask(size_t Size);

// True when any flag of the mask is set.
bool MaskHasSecret(const TByteMask& Mask);

// Upper-case hex pairs separated by blanks; secret bytes are written "**".
std::string MaskedHex(std::string_view Data, const TByteMask& Mask);
// The same appended to Out, Data's first byte having flag First of the mask.
void AppendMaskedHex(std::string& Out, std::string_view Data, const TByteMask& Mask,
                     size_t First = 0);
