#pragma once
// Texts of the device's error byte (the byte at the head of every answer).

#include <cstdint>
#include <span>
#include <string>

struct TPrinterErrorText {
  uint8_t Code;
  const char* Text;  // the Russian resource text; translated when looked up
};

class TPrinterError {
 public:
  TPrinterError() = delete;

  // The text of the device error byte in the user's language; bytes the
  // table does not know, negative codes and codes above 255 give
  // "Неизвестный код ошибки". ACapFN is accepted for the callers' sake only.
  static std::string GetDescription(int32_t Code, bool ACapFN);

  // Every known byte with its Russian text, in ascending order.
  static std::span<const TPrinterErrorText> Table();
};

inline constexpr const char* SUnknownErrorCode = "Неизвестный код ошибки";
