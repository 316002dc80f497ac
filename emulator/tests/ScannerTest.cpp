// The marking-code scanner stand-in over its pty, from the host's side.

#include "emulator/EmulatorScanner.h"

#include <gtest/gtest.h>

#include "emulator/tests/EmulatorTestSupport.h"
#include "platform/testing/ProgramLines.h"
#include "platform/testing/TestSupport.h"

namespace {

using velkor::emu::B;
using velkor::emu::ScannerEmulator;
using velkor::emu::TPtyHost;

// Talks to ScannerEmulator through a pty as a host would and compares raw reply frames. A frame is
// 02h, a length counting the command and its data, those bytes, and a check byte that is the XOR
// of everything after 02h: 02 ^ 9E ^ 01 = 9D. The tests cover normal replies, replies spoiled
// through SetFault, and the path printed by the emulator program.
TEST(ScannerEmulator, AnswersIdentityKeyAndRecordsStatuses) {
  ScannerEmulator scanner;
  TPtyHost host(scanner.StartPty(), B115200);
  EXPECT_EQ(host.Ask(B({0x02, 0x02, 0x9E, 0x01, 0x9D}), 10),
            B({0x02, 0x07, 0x9E, 0x00, 0x34, 0x12, 0x02, 0x00, 0x97,
               0x07 ^ 0x9E ^ 0x34 ^ 0x12 ^ 0x02 ^ 0x97}));
  std::string key = "0123456789ABCDEF";
  scanner.SetKey(key);
  std::string answer = host.Ask(B({0x02, 0x02, 0xAB, 0x00, 0xA9}), 21);
  // Four leading bytes, 16 of key and one check byte make 21. The length byte 12h is 18: the
  // command, the zero code and the key.
  ASSERT_EQ(answer.size(), 21u);
  EXPECT_EQ(answer.substr(0, 4), B({0x02, 0x12, 0xAB, 0x00}));
  EXPECT_EQ(answer.substr(4, 16), key);
  EXPECT_EQ(host.Ask(B({0x02, 0x04, 0xAA, 0x01, 0x10, 0x20, 0x9F}), 5),
            B({0x02, 0x02, 0xAA, 0x00, 0xA8}));
  // A request with a wrong check byte is not answered, nor recorded.
  EXPECT_EQ(host.Ask(B({0x02, 0x03, 0xAA, 0x01, 0x30, 0x00}), 1, 150), "");
  // Only the bytes after AA 01 are kept. The frame carrying 30h would need the check byte 98h, so
  // it adds nothing.
  EXPECT_EQ(scanner.Statuses(), std::vector<std::string>{B({0x10, 0x20})});
  // A command it does not know: 08h.
  EXPECT_EQ(host.Ask(B({0x02, 0x02, 0x55, 0x00, 0x57}), 5), B({0x02, 0x02, 0x55, 0x08, 0x5F}));
}

TEST(ScannerEmulator, FaultsOnTheWire) {
  struct Case {
    ScannerEmulator::Fault fault;
    uint8_t code;
    std::string answer;
  };
  // Each row departs from the normal reply 02 02 AA 00 A8 in one way. The ErrorCode row keeps a
  // correct check byte, 02 ^ AA ^ 02 = AA, so only its code tells of the failure.
  const Case cases[] = {
      {ScannerEmulator::Fault::Silent, 0, ""},
      {ScannerEmulator::Fault::NoStx, 0, B({0x15, 0x02, 0xAA, 0x00, 0xA8})},
      {ScannerEmulator::Fault::BadCheck, 0, B({0x02, 0x02, 0xAA, 0x00, 0xA8 ^ 0xFF})},
      {ScannerEmulator::Fault::OneDataByte, 0, B({0x02, 0x01, 0xAA, 0xAB})},
      {ScannerEmulator::Fault::ErrorCode, 0x02, B({0x02, 0x02, 0xAA, 0x02, 0xAA})},
  };
  // One scanner serves all rows, so its recorded statuses add up for the count at the end.
  ScannerEmulator scanner;
  TPtyHost host(scanner.StartPty(), B115200);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    scanner.SetFault(c.fault);
    if (c.fault == ScannerEmulator::Fault::ErrorCode) scanner.SetErrorCode(c.code);
    // Six bytes are asked for while the longest expected answer has five, so a stray extra byte
    // would be noticed.
    EXPECT_EQ(host.Ask(B({0x02, 0x03, 0xAA, 0x01, 0x01, 0xA9}), 6, 150), c.answer);
  }
  // A status is recorded whatever the scanner then answers.
  EXPECT_EQ(scanner.Statuses().size(), std::size(cases));
}

TEST(ScannerEmulator, ProgramPrintsTheScannerPath) {
  velkor::testing::TProgramLines program(
      {velkor::testing::ProgramDir() + "/velkor-emulator", "--pty", "--scanner"});
  ASSERT_TRUE(program.Started());
  // The device's pty, then the scanner's.
  const std::string device = program.ReadLine();
  const std::string scannerPath = program.ReadLine();
  EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  // This is an ASSERT because the path is opened next; the device's path is only compared.
  ASSERT_EQ(scannerPath.rfind("/dev/pts/", 0), 0u) << scannerPath;
  {
    // The inner scope destroys the host before the program is stopped.
    TPtyHost host(scannerPath, B115200);
    EXPECT_EQ(host.Ask(B({0x02, 0x02, 0x9E, 0x01, 0x9D}), 10).substr(0, 4),
              B({0x02, 0x07, 0x9E, 0x00}));
  }
  EXPECT_TRUE(velkor::testing::EndedWell(program.Stop()));
}

}  // namespace
