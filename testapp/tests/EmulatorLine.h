#pragma once
// The driver's line to the emulator on a pty mapped as a COM port, set as the
// window tests, the driver tests and the benchmark use it.

#include "testapp/untDriver.h"

namespace velprobetest {

// The port Com, 115200 (code 6), protocol 2, Timeout 500.
inline void AimAtEmulator(TDriver& D, int Com) {
  D.Set_ConnectionType(0);
  D.Set_ComNumber(Com);
  D.Set_BaudRate(6);
  D.Set_ProtocolType(1);
  D.Set_Timeout(500);
}

}  // namespace velprobetest
