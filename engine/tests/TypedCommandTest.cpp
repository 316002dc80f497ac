// Typed commands: their answer layouts, and the executor's exchange over the
// emulator with its error mapping.

#include <gtest/gtest.h>

#include "engine/Command.h"
#include "engine/PrinterDevice.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/PrinterError.h"

using enginetest::Bench;
using enginetest::Bytes;
using enginetest::CodeOf;
using enginetest::Hex;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;

namespace {

// A payload of n bytes, byte i being i + 1.
std::string Counting(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(i + 1);
  return s;
}

template <class C>
void DecodeInto(C& Command, const std::string& Payload) {
  TBinStream stream;
  stream.SetData(Payload);
  Command.Decode(stream);
}

}  // namespace

TEST(ModelParamsRecord, FlagsNumbersAndTheOptionalTableNumbers) {
  EXPECT_EQ(CodeOf([] { DecodeModelParams(Counting(30)); }), -7);
  struct Case {
    size_t length;
    uint8_t fs, ofd, embedded, ffdTable, ffdField;
  };
  // Each optional byte is read only when one more byte follows it.
  const Case cases[] = {
      {31, 0, 0, 0, 0, 0},     {32, 0, 0, 0, 0, 0},      {33, 32, 0, 0, 0, 0},
      {36, 32, 33, 34, 35, 0}, {37, 32, 33, 34, 35, 36}, {40, 32, 33, 34, 35, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TModelParamsRec r = DecodeModelParams(Counting(c.length));
    EXPECT_EQ(r.FSTableNumber, c.fs);
    EXPECT_EQ(r.OFDTableNumber, c.ofd);
    EXPECT_EQ(r.EmbeddedTableNumber, c.embedded);
    EXPECT_EQ(r.FFDVersionTableNumber, c.ffdTable);
    EXPECT_EQ(r.FFDVersionFieldNumber, c.ffdField);
  }
  // Flag k is bit k % 8 of byte k / 8.
  std::string p(31, '\0');
  p[0] = '\x01';  // CapJrnSensor
  p[4] = '\x10';  // bit 36: CapErrorDescription
  p[5] = '\x08';  // bit 43: CapFN
  p[6] = '\xF8';  // bit 51 CapAuthorization, and unused bits
  p[7] = '\xFF';  // unused
  p[15] = '\x78';
  p[16] = '\x56';
  p[17] = '\x34';
  p[18] = '\x12';
  p[25] = '\x00';
  p[26] = '\x01';
  p[29] = '\xB0';
  p[30] = '\x04';
  TModelParamsRec r = DecodeModelParams(p);
  EXPECT_TRUE(r.CapJrnSensor);
  EXPECT_FALSE(r.CapRecSensor);
  EXPECT_TRUE(r.CapErrorDescription);
  EXPECT_TRUE(r.CapFN);
  EXPECT_FALSE(r.CapEoD);
  EXPECT_TRUE(r.CapAuthorization);
  EXPECT_FALSE(r.CapFDExtendedAnswer);
  // Copies: the record is packed, its numbers are not aligned.
  uint32_t taxPassword = r.DefaultTaxPassword;
  uint16_t maxCmdLength = r.MaxCmdLength;
  uint16_t maxLineCount = r.MaxLineCount512;
  EXPECT_EQ(taxPassword, 0x12345678u);
  EXPECT_EQ(maxCmdLength, 256);
  EXPECT_EQ(maxLineCount, 1200);
}

TEST(TypedCommands, AnswerLayouts) {
  auto sender = std::shared_ptr<ICommandExecutor>();
  {
    TGetDeviceMetricsCommand c(sender);
    EXPECT_EQ(CodeOf([&] { DecodeInto(c, Bytes("00 00 01 0D")); }), -7);
    DecodeInto(c, Bytes("01 02 01 0D 13 00") + "ККТ  ");
    EXPECT_EQ(c.OutDeviceType, 1);
    EXPECT_EQ(c.OutDeviceSubType, 2);
    EXPECT_EQ(c.OutProtocolVersion, 1);
    EXPECT_EQ(c.OutProtocolSubVersion, 13);
    EXPECT_EQ(c.OutModel, 19);
  }
  {
    // A text field carries no range, even when more bytes follow.
    TReadFieldStructCommand c(sender);
    std::string name = std::string("Name") + std::string(36, ' ');
    DecodeInto(c, name + Bytes("01 10 05 06 07 08"));
    EXPECT_EQ(c.OutFieldName, "Name");
    EXPECT_TRUE(c.OutIsString);
    EXPECT_EQ(c.OutFieldSize, 16);
    EXPECT_EQ(c.OutMinValue, 0);
    EXPECT_EQ(c.OutMaxValue, 0);
    TReadFieldStructCommand n(sender);
    DecodeInto(n, name + Bytes("00 02 01 00 0F 27"));
    EXPECT_FALSE(n.OutIsString);
    EXPECT_EQ(n.OutMinValue, 1);
    EXPECT_EQ(n.OutMaxValue, 9999);
    TReadFieldStructCommand s(sender);
    EXPECT_EQ(CodeOf([&] { DecodeInto(s, name + Bytes("00")); }), -7);
  }
  {
    TGetECRStatusCommand c(sender);
    std::string payload = Bytes("05 41 34 D2 04 0F 0C 1A") + std::string(37, '\0');
    EXPECT_EQ(CodeOf([&] { DecodeInto(c, payload); }), -7);  // 45 bytes
    DecodeInto(c, payload + '\0');
    EXPECT_EQ(c.OutOperatorNumber, 5);
    EXPECT_EQ(c.OutECRSoftVersion, "A4");
    EXPECT_EQ(c.OutECRBuild, 1234);
    EXPECT_EQ(c.OutECRSoftDate, EncodeDate(2026, 12, 15));
    TGetECRStatusCommand bad(sender);
    DecodeInto(bad, Bytes("05 41 34 D2 04 20 0D 1A") + std::string(38, '\0'));
    EXPECT_EQ(bad.OutECRSoftDate, 0);
  }
  {
    TReadTableIntCommand c(sender);
    c.InFieldSize = 4;
    EXPECT_EQ(CodeOf([&] { DecodeInto(c, Bytes("01 02 03")); }), -7);
    DecodeInto(c, Bytes("01 02 03 04 05"));
    EXPECT_EQ(c.OutValue, 0x04030201);
    TReadTableStrCommand s(sender);
    s.InFieldSize = 8;
    DecodeInto(s, "ab  ");  // shorter than the field: what is there
    EXPECT_EQ(s.OutValue, "ab");
  }
  {
    TWriteTableIntCommand c(sender);
    c.InPassword = 30;
    c.InTableNumber = 1;
    c.InRowNumber = 258;
    c.InFieldNumber = 3;
    c.InValue = -2;
    c.InFieldSize = 3;
    TBinStream out;
    c.Encode(out);
    EXPECT_EQ(Hex(out.GetData()), "1E 1E 00 00 00 01 02 01 03 FE FF FF");
    TFNReadBufferDataBlockCommand b(sender);
    b.InPassword = 30;
    b.InDataBlockNumber = 0x0140;
    b.InDataLength = 128;
    TBinStream req;
    b.Encode(req);
    EXPECT_EQ(Hex(req.GetData()), "FF 31 1E 00 00 00 40 01 80");
  }
}

TEST(TypedCommands, ExecutorOverTheEmulator) {
  Bench b;
  ASSERT_EQ(b.printer->Beep(), 0);
  TPrinterDevice& device = b.printer->GetPrinterDevice();
  device.SetSysAdminPassword(30);

  // The block's bytes arrive unchanged, and an FN answer of two bytes is the
  // error byte 0 with no payload.
  b.emu.Device().SetHandler(0xFF31, [](const std::string& c, DeviceState&) {
    return EmulatorDevice::Answer(c, 0, Bytes("00 FF 80 0A 7F"));
  });
  {
    TFNReadBufferDataBlockCommand c(b.printer->GetCommandSenderPtr());
    c.InPassword = 30;
    EXPECT_EQ(c.Execute(), 0) << c.ResultCodeDesctiption();
    EXPECT_EQ(Hex(c.OutDataBlock), "00 FF 80 0A 7F");
  }
  b.emu.Device().SetHandler(0xFF33,
                            [](const std::string&, DeviceState&) { return Bytes("FF 00"); });
  {
    TFNWriteBufferDataBlockCommand c(b.printer->GetCommandSenderPtr());
    c.InPassword = 30;
    c.InDataBlock = "x";
    EXPECT_EQ(c.Execute(), 0) << c.ResultCodeDesctiption();
  }
  // A device error: its byte and text, and the link is still there.
  b.emu.Device().SetHandler(
      0x1F, [](const std::string& c, DeviceState&) { return EmulatorDevice::Answer(c, 0x4E); });
  {
    TReadTableIntCommand c(b.printer->GetCommandSenderPtr());
    c.InFieldSize = 1;
    EXPECT_EQ(c.Execute(), 78);
    EXPECT_EQ(c.ResultCodeDesctiption(), TPrinterError::GetDescription(78, true));
    EXPECT_TRUE(b.printer->FConnected);
  }
  EXPECT_EQ(CodeOf([&] { device.ReadTableStr(18, 1, 1); }), 78);
  // The answer of another command.
  b.emu.Device().SetHandler(0xFC,
                            [](const std::string&, DeviceState&) { return Bytes("13 00 1E"); });
  EXPECT_EQ(CodeOf([&] { device.ReadModel(); }), -1);
  // No answer at all: the link's code, and the link is gone.
  b.emu.StopAnswering(true);
  {
    TGetDeviceMetricsCommand c(b.printer->GetCommandSenderPtr());
    EXPECT_EQ(c.Execute(), -1);
    EXPECT_FALSE(b.printer->FConnected);
  }
}
