#pragma once
// A device of interface 3.x connected to the emulator through its driver
// object, as 1C connects it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "onec/Driver1Cst30.h"
#include "onec/tests/DeviceTestSupport.h"
#include "onec/tests/OnecTestSupport.h"

namespace onectest {

class Device3Test : public DeviceTest {
 protected:
  // The ConnectionParameters document of the emulator, Extra parameters last.
  static std::string Connection(const std::string& Extra = "") {
    return ConnectionParameters30(kCom, Extra);
  }

  // The device connected, the commands of the connection forgotten.
  TDevice1C3& Connect(const std::string& Extra = "", int32_t FormatVersion = 30) {
    Driver = Make<TDriver1Cst30>();
    Driver->SetFormatVersion(FormatVersion);
    std::string id;
    EXPECT_TRUE(Driver->ConnectEquipment(id, "ККТ", Connection(Extra))) << Error();
    EXPECT_NE(Driver->Device(), nullptr);
    Commands();
    return *Driver->Device();
  }

  std::string Error() {
    std::string text;
    Driver->GetLastError(text);
    return text;
  }

  // The input document of a shift or report operation; Print is the
  // PrintRequired attribute, none when empty.
  static std::string Input(const std::string& Print = "", const std::string& Cashier = "Кассир") {
    std::string p = "<Parameters CashierName=\"" + Cashier + "\"";
    if (!Print.empty()) p += " PrintRequired=\"" + Print + "\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><InputParameters>" + p +
           "/></InputParameters>";
  }

  std::unique_ptr<TDriver1Cst30> Driver;
};

}  // namespace onectest
