#pragma once
// A device of interface 1.7 or 2.2 opened on the emulator with its shift
// open, and readers of what the FN commands carried.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "foundation/DriverError.h"
#include "foundation/TextEncoding.h"
#include "onec/tests/DeviceTestSupport.h"

namespace onectest {

class FNDeviceTest : public DeviceTest {
 protected:
  // The device of interface Bpo (21 or 22), its shift open.
  TDevice1C& OpenFN(int32_t Bpo, uint8_t Model = 0) {
    Driver = Make<TDriver1Cst>();
    Driver->Devices().SetBPOVersion(Bpo);
    if (Model != 0)
      State([Model](velkor::emu::DeviceState& s) {
        velkor::emu::SetModelIdentity(s, {Model, true, true, true});
        // The second model family: the cash core takes an item's tags before
        // the item, the FFD version is in table 10.
        s.fields[{10, 29}] = {"Версия ФФД", false, 1, 0, 4};
        s.tableValues[{10, 1, 29}] = std::string(1, '\x04');
      });
    State([](velkor::emu::DeviceState& s) { velkor::emu::FNOpenSession(s); });
    Device = Driver->Devices().Add();
    AimAtEmulator(Device->Params());
    Device->Open3();
    Commands();
    State([](velkor::emu::DeviceState& s) { s.cash.paper.clear(); });
    return *Device;
  }

  // A device's settings for the emulator: COM kCom, protocol 2,
  // administrator password 30.
  static void AimAtEmulator(TDeviceParams17& P) {
    P.Port = kCom;
    P.Baudrate = 115200;
    P.ProtocolType = 1;
    P.Timeout = 300;
    P.AdminPassword = 30;
  }

  // The ways a receipt meets a device that loses its FN (answers 47 to
  // every command until rebooted) at the at-th command of code.
  struct TFNLossCase {
    const char* name;
    uint16_t code;
    int at;
    bool afterRun;     // the command runs before the 47 comes back
    bool dropReceipt;  // the reboot cancels the receipt
    bool fails;        // 47 reaches the caller
    int repeats;       // receipts begun again
  };
  static constexpr TFNLossCase kFNLossCases[] = {
      {"receipt kept by the reboot", 0xFF46, 2, false, false, false, 1},
      {"receipt dropped by the reboot", 0xFF46, 2, false, true, true, 0},
      {"closed before the error came back", 0xFF45, 1, true, false, false, 0},
  };
  static void LoseFN(velkor::emu::DeviceState& S, const TFNLossCase& C) {
    S.fn.loss = {};
    S.fn.loss.code = C.code;
    S.fn.loss.at = C.at;
    S.fn.loss.afterRun = C.afterRun;
    S.fn.loss.dropReceipt = C.dropReceipt;
    S.fn.reboots = 0;
  }

  // Runs a receipt on a device that lost its FN as C says: it fails with
  // 47 or passes, the device was rebooted once and holds no receipt open.
  template <class F>
  void ExpectFNLossSettled(const TFNLossCase& C, F&& Receipt) {
    try {
      Receipt();
      EXPECT_FALSE(C.fails);
    } catch (const EDriverError& E) {
      EXPECT_TRUE(C.fails) << E.what();
      EXPECT_EQ(E.ErrorCode, 47);
    }
    const velkor::emu::DeviceState s = Emu.Device().State();
    EXPECT_EQ(s.fn.reboots, 1);
    EXPECT_FALSE(s.cash.receiptOpen);
  }

 public:
  // Readers of the commands, also for the tests of other devices.
  // The FN sub-command of an FFh command, 0 for others.
  static uint8_t FNCode(const std::string& C) {
    return C.size() >= 2 && static_cast<uint8_t>(C[0]) == 0xFF ? static_cast<uint8_t>(C[1]) : 0;
  }

  static std::vector<std::string> OfFN(const std::vector<std::string>& All, uint8_t Sub) {
    std::vector<std::string> out;
    for (const auto& c : All)
      if (FNCode(c) == Sub) out.push_back(c);
    return out;
  }

  // A receipt's FN record: 8Dh, the tags by number, the items, the marking
  // codes bound and the closings, in the order the device got them.
  static std::vector<std::string> Record(const std::vector<std::string>& All) {
    std::vector<std::string> out;
    for (const auto& c : All) {
      if (static_cast<uint8_t>(c[0]) == 0x8D) out.push_back("8D");
      const uint8_t sub = FNCode(c);
      if (sub == 0x0C || sub == 0x4D) out.push_back(std::to_string(TagOf(c)));
      if (sub == 0x46 || sub == 0x45 || sub == 0x76 || sub == 0x67)
        out.push_back(fmt::format("FF{:02X}", sub));
    }
    return out;
  }

  // The tag number of the TLV a tag command (FF0Ch, FF4Dh) sends.
  static int TagOf(const std::string& C) { return static_cast<int>(velkor::emu::Le(C, 6, 2)); }
  static std::string TagValue(const std::string& C) { return C.substr(10); }
  // The children of a structured tag's value: number and value.
  static std::vector<std::pair<int, std::string>> Children(const std::string& Value) {
    std::vector<std::pair<int, std::string>> out;
    for (size_t at = 0; at + 4 <= Value.size();) {
      const auto tag = static_cast<int>(velkor::emu::Le(Value, at, 2));
      const auto n = static_cast<size_t>(velkor::emu::Le(Value, at + 2, 2));
      out.emplace_back(tag, Value.substr(at + 4, n));
      at += 4 + n;
    }
    return out;
  }
  static std::string Text866(const std::string& Bytes) { return AnsiToUnicode(Bytes, 866); }

  // What a registration sent: table writes as "table/field", the FN's
  // begin, report and cancel by sub-code, tags by number.
  static std::vector<std::string> RegistrationRecord(const std::vector<std::string>& All) {
    std::vector<std::string> out;
    for (const auto& c : All) {
      if (static_cast<uint8_t>(c[0]) == 0x1E && c.size() >= 9)
        out.push_back(std::to_string(static_cast<uint8_t>(c[5])) + "/" +
                      std::to_string(static_cast<uint8_t>(c[8])));
      const uint8_t sub = FNCode(c);
      if (sub == 0x0C)
        out.push_back(std::to_string(TagOf(c)));
      else if (sub == 0x05 || sub == 0x06 || sub == 0x08)
        out.push_back(sub == 0x05 ? "FF05" : sub == 0x06 ? "FF06" : "FF08");
    }
    return out;
  }

 protected:
  std::unique_ptr<TDriver1Cst> Driver;
  TDevice1C* Device = nullptr;
};

}  // namespace onectest
