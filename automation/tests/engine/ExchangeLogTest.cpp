// The member log of ECRInput and ECROutput on a real engine against the
// emulator over a pty, in both frame protocols: the lines hide what the
// frame dumps hide, the properties keep every byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/tests/engine/EngineHost.h"
#include "emulator/Emulator.h"
#include "engine/FiscalPrinter.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/com/ComObject.h"

namespace exchangelog {

// The operator password 30 and the payment token as they travel.
const std::string kOperatorPassword = "1E 00 00 00";
const std::string kTokenBytes = "AD CC 63 BD 5A 11 E0 77 3C 42";

class ExchangeLog : public ::testing::TestWithParam<int> {
 protected:
  ExchangeLog() : Emu(GetParam()), Host(new TEngineHost), Object(Host) {
    Emu.Device().SetHandler(0xFF53, [](const std::string& c, velkor::emu::DeviceState&) {
      return velkor::emu::EmulatorDevice::Answer(c, 0, linktest::Bytes(kTokenBytes));
    });
    linktest::MapCom(4, Emu.StartPty());
    TFiscalPrinter& d = Host->GetDriver();
    d.Set_ComNumber(4);
    d.Set_ProtocolType(GetParam() == 2 ? 1 : 0);
    d.Set_Timeout(500);
    d.FPassword = 30;
    EXPECT_EQ(d.Connect(), 0) << d.ResultCodeDescription;
  }

  // The two properties read through the object: their values and their
  // member-log lines.
  struct TRead {
    std::string Input, Output, InputLine, OutputLine;
  };
  TRead Read() {
    Host->Log.clear();
    TRead r;
    EXPECT_EQ(Object->Get_ECRInput(&r.Input), S_OK);
    EXPECT_EQ(Object->Get_ECROutput(&r.Output), S_OK);
    for (const std::string& line : Host->Log) {
      if (line.rfind("Get_ECRInput: ", 0) == 0) r.InputLine = line.substr(14);
      if (line.rfind("Get_ECROutput: ", 0) == 0) r.OutputLine = line.substr(15);
    }
    EXPECT_FALSE(r.InputLine.empty());
    return r;
  }

  velkor::emu::Emulator Emu;
  TEngineHost* Host;
  ComPtr<IVelkor49> Object;
};

TEST_P(ExchangeLog, LinesHideThePasswordTheTokenAndPasswordTableValues) {
  TFiscalPrinter& d = Host->GetDriver();
  // The operator password of a status request.
  ASSERT_EQ(d.GetECRStatus(), 0) << d.ResultCodeDescription;
  TRead r = Read();
  EXPECT_NE(r.Input.find(kOperatorPassword), std::string::npos) << r.Input;
  EXPECT_EQ(r.InputLine.find(kOperatorPassword), std::string::npos) << r.InputLine;
  EXPECT_NE(r.InputLine.find("11 ** ** ** **"), std::string::npos) << r.InputLine;
  // Only the password: the rest of the line is the value's.
  EXPECT_EQ(r.InputLine.size(), r.Input.size());
  EXPECT_EQ(r.OutputLine, r.Output);

  // The payment token of its answer; its request carries no password.
  ASSERT_EQ(d.GenerateMonoToken(), 0) << d.ResultCodeDescription;
  r = Read();
  EXPECT_NE(r.Output.find("AD CC 63 BD"), std::string::npos) << r.Output;
  EXPECT_EQ(r.OutputLine.find("AD CC"), std::string::npos) << r.OutputLine;
  EXPECT_EQ(r.OutputLine.find("63 BD"), std::string::npos) << r.OutputLine;
  EXPECT_EQ(r.InputLine, r.Input);

  // A value of the password table, known from the command that asked.
  d.TableNumber = 2;
  d.RowNumber = 30;
  d.FieldNumber = 1;
  ASSERT_EQ(d.ReadTable(), 0) << d.ResultCodeDescription;
  ASSERT_EQ(d.Get_ValueOfFieldInteger(), 30);
  r = Read();
  EXPECT_EQ(r.InputLine.find(kOperatorPassword), std::string::npos) << r.InputLine;
  EXPECT_EQ(r.OutputLine.size(), r.Output.size());
  size_t hidden = 0;
  for (size_t at = r.OutputLine.find("**"); at != std::string::npos;
       at = r.OutputLine.find("**", at + 2))
    ++hidden;
  EXPECT_GE(hidden, 4u) << r.OutputLine;
}

INSTANTIATE_TEST_SUITE_P(Protocols, ExchangeLog, ::testing::Values(1, 2));

}  // namespace exchangelog
