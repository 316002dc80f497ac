#pragma once
// A device of interface 3.x on the emulator with its shift open, made by a
// 3.x driver object, with the per-receipt state a test sets by hand.

#include <memory>

#include "onec/Devices1C3.h"
#include "onec/Driver1Cst30.h"
#include "onec/tests/FNDeviceTestSupport.h"

namespace onectest {

class TTestDevice1C3 : public TDevice1C3 {
 public:
  using TDevice1C3::TDevice1C3;
  void SetReady(bool Value) { FIsReady_2025_09_01 = Value; }
  void SetFFDVersion(int32_t Value) { FFFDVersion = Value; }
};

class Receipt3DeviceTest : public FNDeviceTest {
 protected:
  // The device, its shift open, the FN at FFD 1.2 and ready for the
  // internet-sale and cashless-payment tags.
  TTestDevice1C3& Open3() {
    Driver30 = Make<TDriver1Cst30>();
    Driver30->Devices().SetBPOVersion(32);
    State([](velkor::emu::DeviceState& s) { velkor::emu::FNOpenSession(s); });
    Device3 = new TTestDevice1C3(&Driver30->Devices());
    AimAtEmulator(Device3->Params());
    Device3->Open3();
    Device3->SetFFDVersion(4);
    Device3->SetReady(true);
    Commands();
    State([](velkor::emu::DeviceState& s) { s.cash.paper.clear(); });
    return *Device3;
  }

  // Opens a sale (or a correction) receipt.
  void OpenReceipt(bool IsCorrection = false) {
    int32_t check = 0, session = 0;
    Device3->OpenCheckFN("Кассир", 1, true, check, session, IsCorrection);
    Commands();
  }

  std::unique_ptr<TDriver1Cst30> Driver30;
  TTestDevice1C3* Device3 = nullptr;  // owned by the driver's list
};

}  // namespace onectest
