// The serial-port and scanner errors of the services below the engine as the
// engine's results.

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/FiscalPrinter.h"
#include "foundation/CommError.h"

namespace {

// Errors are handed to HandleException as ready exception pointers, so no port or scanner is
// needed and the engine is never connected.
TEST(LinkErrors, HandleExceptionMapsPortAndScannerErrors) {
  TFiscalPrinter printer;
  struct Case {
    std::exception_ptr error;
    int32_t code;
    std::string text;
  };
  // A port error gets the "Нет связи: " prefix before its own text, a scanner error keeps its text
  // as it is, and an exception without a mapping of its own ends as -8.
  const Case cases[] = {
      {std::make_exception_ptr(ECommError(ECommError::OPEN_ERROR, "\\\\.\\COM9", ENOENT)), -1,
       "Нет связи: Serial port \"\\\\.\\COM9\" failed with code 8, OPEN_ERROR: No such file or "
       "directory"},
      {std::make_exception_ptr(EVMCScannerError("VMC Scanner Error: CRC error")), -50,
       "VMC Scanner Error: CRC error"},
      {std::make_exception_ptr(std::runtime_error("other")), -8, "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(printer.HandleException(c.error), c.code);
    EXPECT_EQ(printer.ResultCode, c.code);
    EXPECT_EQ(printer.ResultCodeDescription, c.text);
  }
}

}  // namespace
