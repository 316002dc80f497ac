#pragma once
// What the dialog library's end-to-end tests share: the driver and the dialog
// library registered in the test's root, and a driver object made by ProgID.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "automation/VelkorInterfaces.h"
#include "platform/com/ComObj.h"
#include "platform/paths/Paths.h"
#include "platform/testing/TestPaths.h"
#include "platform/ui/testing/UiTesting.h"

namespace libraryuitest {

// The driver object, late and early bound; fails the test when either
// library or the object cannot be had.
inline ::testing::AssertionResult RegisteredDriver(ComPtr<IDispatch>& Disp,
                                                   ComPtr<IVelkor49>& Driver) {
  if (!velkor::ui::testing::RegisterLibrary(VELKOR_LIBRARY))
    return ::testing::AssertionFailure() << "the driver library did not register";
  if (!velkor::ui::testing::RegisterLibrary(VELKOR_UI_LIBRARY))
    return ::testing::AssertionFailure() << "the dialog library did not register";
  Disp = CreateOleObject("Addin.Velkor");
  if (!Disp) return ::testing::AssertionFailure() << "no object of Addin.Velkor";
  Disp->QueryInterface(IID_IVelkor49, Driver.PutVoid());
  if (!Driver) return ::testing::AssertionFailure() << "the object has no IVelkor49";
  return ::testing::AssertionSuccess();
}

// The user's language chosen in the test's root (locale.ini), as it is
// before a program starts.
inline void ChooseLanguage(const std::string& Lang) {
  const std::string dir = velkor::paths::UserDataRoot() + "/Korvath/Velkor";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/locale.ini") << "[Locale]\nLang=" << Lang << "\n";
}

}  // namespace libraryuitest
