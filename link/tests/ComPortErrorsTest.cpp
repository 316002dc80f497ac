// The line errors the COM port logs, from the line's error counters.

#include <gtest/gtest.h>

#include "link/ComPort.h"
#include "link/tests/LinkTestSupport.h"

namespace {

using velkor::serial::LineErrorCounts;

// Raises one counter at a time from 3 to 5 and expects exactly that counter's flag. The flag says
// that the counter rose, not by how much.
TEST(ComPortErrors, EachCounterGivesItsLine) {
  struct Case {
    uint32_t LineErrorCounts::*counter;
    const char* line;
  };
  const Case cases[] = {
      {&LineErrorCounts::brk, "ClearCommError.Errors: 0x00000010,  CE_BREAK"},
      {&LineErrorCounts::frame, "ClearCommError.Errors: 0x00000008,  CE_FRAME"},
      {&LineErrorCounts::overrun, "ClearCommError.Errors: 0x00000002,  CE_OVERRUN"},
      {&LineErrorCounts::bufOverrun, "ClearCommError.Errors: 0x00000001,  CE_RXOVER"},
      {&LineErrorCounts::parity, "ClearCommError.Errors: 0x00000004,  CE_RXPARITY"},
  };
  LineErrorCounts before{3, 3, 3, 3, 3};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Copied afresh for each case, so the rise of an earlier counter does not carry over.
    LineErrorCounts now = before;
    now.*c.counter += 2;
    EXPECT_EQ(LineErrorsText(LineErrorBits(before, now)), c.line);
  }
  // All five rise together: 0x10 + 0x08 + 0x02 + 0x01 + 0x04 = 0x1f, with the names in a fixed
  // order that is not that of the bits.
  LineErrorCounts all{4, 4, 4, 4, 4};
  EXPECT_EQ(LineErrorsText(LineErrorBits(before, all)),
            "ClearCommError.Errors: 0x0000001f,  CE_BREAK CE_FRAME CE_OVERRUN CE_RXOVER "
            "CE_RXPARITY");
  // Counters standing at 3 without a change are no new error, and no bits give an empty text.
  EXPECT_EQ(LineErrorBits(before, before), 0u);
  EXPECT_EQ(LineErrorsText(0), "");
}

TEST(ComPortErrors, ALineWithoutCountersLogsNothing) {
  linktest::ClearComMap();
  auto pty = velkor::serial::OpenPty();
  linktest::MapCom(6, pty.slavePath);
  TConnectionParams params;
  params.ComNumber = 6;
  params.Timeout = 20;
  std::string log = linktest::StartLog();
  {
    TComPort port(params);
    port.Open();
    port.SetCmdTimeout(20);
    uint8_t c = 0;
    EXPECT_FALSE(port.ReadChar(c));  // a time-out clears the line's errors
    port.ClearPortError();
  }
  Logger()->SetEnabled(false);
  ::close(pty.master);
  std::string text = linktest::ReadFile(log);
  // Shows that the log was really recorded; without it the absence checked next would prove
  // nothing.
  EXPECT_NE(text.find("Close.3"), std::string::npos);
  EXPECT_EQ(text.find("ClearCommError"), std::string::npos) << text;
}

}  // namespace
