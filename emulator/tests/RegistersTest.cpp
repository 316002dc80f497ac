// The operation registers a firmware has: the numbers above its last one are
// refused as incorrect parameters, after the password, and a device left as
// it is answers all 256.

#include <gtest/gtest.h>

#include <string>

#include "emulator/EmulatorDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"

namespace {

using velkor::emu::B;
using velkor::emu::Cmd;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::Error;
using velkor::emu::Le;

TEST(Registers, OperationRegistersEndAtTheFirmwaresCount) {
  EmulatorDevice dev;
  dev.WithState([](DeviceState& s) {
    s.operationRegisters[99] = 0x1234;
    s.operationRegisters[255] = 7;
  });
  // A device left as it is: every number answers, its value or zero.
  EXPECT_EQ(dev.Execute(Cmd(0x1B, B({99}))), B({0x1B, 0, 30, 0x34, 0x12}));
  EXPECT_EQ(dev.Execute(Cmd(0x1B, B({255}))), B({0x1B, 0, 30, 7, 0}));

  dev.WithState([](DeviceState& s) { s.registers.operationRegisterCount = 100; });
  struct {
    std::string command;
    uint8_t error;
  } cases[] = {
      {Cmd(0x1B, B({0})), 0},
      {Cmd(0x1B, B({99})), 0},
      {Cmd(0x1B, B({100})), velkor::emu::kErrBadLength},
      {Cmd(0x1B, B({255})), velkor::emu::kErrBadLength},
      // A wrong password is told as such, whatever the number.
      {B({0x1B}) + Le(31, 4) + B({100}), velkor::emu::kErrBadPassword},
      {Cmd(0x1B), velkor::emu::kErrBadLength},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.command.back()));
    EXPECT_EQ(Error(dev.Execute(c.command)), c.error);
  }
  EXPECT_EQ(dev.Execute(Cmd(0x1B, B({99}))), B({0x1B, 0, 30, 0x34, 0x12}));

  dev.WithState([](DeviceState& s) { s.registers.operationRegisterCount = 0; });
  EXPECT_EQ(Error(dev.Execute(Cmd(0x1B, B({0})))), velkor::emu::kErrBadLength);
}

}  // namespace
