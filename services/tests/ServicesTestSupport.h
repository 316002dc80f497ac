#pragma once
// What the services' tests against the emulator share.

#include <gtest/gtest.h>

#include "engine/FiscalPrinter.h"

namespace servicestest {

// Registers the connected register and opens its session, with the plugins
// and the export off meanwhile, so that they see nothing of the set-up.
inline void RegisterAndOpenSession(TFiscalPrinter& P) {
  P.PluginsEnabled = false;
  P.INN = "7701234560";
  P.KKTRegistrationNumber = "0000000001036455";
  P.TaxType = 1;
  P.WorkMode = 0;
  ASSERT_EQ(P.FNBuildRegistrationReport(), 0) << P.ResultCodeDescription;
  ASSERT_EQ(P.OpenSession(), 0) << P.ResultCodeDescription;
  P.WaitForPrinting();
  P.PluginsEnabled = true;
}

}  // namespace servicestest
