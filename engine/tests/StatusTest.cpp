// The two status answers, their flag words and the exchange parameters.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/tests/EngineTestSupport.h"
#include "foundation/BinUtils.h"

using enginetest::Bench;
using enginetest::Bytes;
using enginetest::CodeOf;
using enginetest::Hex;
using enginetest::TTestPrinter;

namespace {

// A full status payload of 46 bytes; serial bytes and the optional tail given.
std::string FullStatus(const std::string& Serial = Bytes("4E 61 BC 00"),
                       const std::string& Tail = {}) {
  // Fields are appended in wire order, with numbers of several bytes low byte first: D2 04 is
  // 04D2h, 1234. Dates go day, month, two-digit year, so 0F 0C 1A is 15.12.26. The decoder finds
  // fields by position, so a byte added or dropped here shifts each field after it.
  std::string d;
  d += '\x05';                      // operator
  d += "A4";                        // firmware version
  d += Bytes("D2 04");              // build 1234
  d += Bytes("0F 0C 1A");           // firmware date 15.12.2026
  d += '\x02';                      // number in the hall
  d += Bytes("39 30");              // document 12345
  d += Bytes("10 00");              // flags: point position
  d += '\x34';                      // mode byte
  d += '\x01';                      // submode
  // Appended as a char on purpose: a string literal "\x00" would count as empty and leave the
  // payload one byte short.
  d += '\x00';                      // port
  d += "B7";                        // FM firmware version
  d += Bytes("64 00");              // FM build 100
  d += Bytes("01 02 1B");           // FM firmware date 1.2.2027
  d += Bytes("1F 0C 1A");           // date 31.12.2026
  d += Bytes("17 3B 3A");           // time 23:59:58
  d += '\x41';                      // FM flags: FM1, session open
  // The default 4E 61 BC 00 is 00BC614Eh, 12345678. The number has a fixed four-byte place here; a
  // longer serial keeps its upper digits in the tail.
  d += Serial;                      // serial number
  d += Bytes("2A 00");              // session 42
  d += Bytes("34 08");              // free records 2100
  d += '\x03';                      // registrations made
  d += '\x0D';                      // registrations left
  // Six bytes, because the value does not fit in 32 bits: 0001CB078387h is 7701234567.
  d += Bytes("87 83 07 CB 01 00");  // INN 7701234567
  return d + Tail;
}

// Sets the digit count together with protocol version 1.13. Call it before decoding: the decoder
// then expects two more bytes of serial number after the 46, and a payload without them is too
// short.
void LongSerialModel(TTestPrinter& P, int Digits) {
  P.GetPrinterModelRef().SetLongSerialDigitCount(Digits);
  P.UMajorProtocolVersion = 1;
  P.UMinorProtocolVersion = 13;
}

}  // namespace

// Feeds the decoder directly, with no device or connection. Nearly every field in the payload has
// its own value, so two swapped fields show up as a wrong number.
TEST(FullStatus, FieldsOfTheAnswer) {
  TTestPrinter p;
  p.Decode11(FullStatus());
  EXPECT_EQ(p.OperatorNumber, 5);
  // The two version characters get a dot between them: A4 on the wire is stored as A.4.
  EXPECT_EQ(p.FECRSoftVersion, "A.4");
  EXPECT_EQ(p.ECRBuild, 1234);
  EXPECT_EQ(p.FECRSoftDate, EncodeDate(2026, 12, 15));
  EXPECT_EQ(p.ECRSoftDateInt.Day, 15);
  // The raw date keeps the two-digit year from the wire, while FECRSoftDate holds the full year
  // 2026.
  EXPECT_EQ(p.ECRSoftDateInt.Year, 26);
  EXPECT_EQ(p.FLogicalNumber, 2);
  EXPECT_EQ(p.DocumentNumber, 12345);
  EXPECT_TRUE(p.PointPosition);
  EXPECT_TRUE(p.FECRFlagsValid);
  // One byte gives both values: 34h has the mode 4 in its low half and the mode's status 3 in its
  // high half.
  EXPECT_EQ(p.FECRMode, 4);
  EXPECT_EQ(p.FECRModeStatus, 3);
  EXPECT_EQ(p.ECRAdvancedMode, 1);
  EXPECT_EQ(p.FFMSoftVersion, "B.7");
  EXPECT_EQ(p.FFMBuild, 100);
  EXPECT_EQ(p.FFMSoftDate, EncodeDate(2027, 2, 1));
  EXPECT_EQ(p.FECRDate, EncodeDate(2026, 12, 31));
  EXPECT_DOUBLE_EQ(p.FECRTime, EncodeTime(23, 59, 58, 0));
  EXPECT_TRUE(p.FFM1IsPresent);
  EXPECT_TRUE(p.FIsFMSessionOpen);
  EXPECT_FALSE(p.FFMOverflow);
  EXPECT_EQ(p.ECRSerial, 12345678u);
  EXPECT_EQ(p.SessionNumber, 42);
  EXPECT_EQ(p.FFreeRecordInFM, 2100);
  EXPECT_EQ(p.RegistrationNumber, 3);
  EXPECT_EQ(p.FreeRegistration, 13);
  // Fails if the six bytes pass through a 32-bit variable on the way, as 7701234567 is above
  // 4294967295.
  EXPECT_EQ(p.ECRINN, 7701234567);
  // Compared through the printer's own conversion, so this line checks that the text agrees with
  // the number, not how the text is formatted.
  EXPECT_EQ(p.INN, p.IntToINN(7701234567));
}

// Each case is decoded twice: whole, for the serial number's text, and one byte short, for the
// length check. The text has eight digits with leading zeros, or the last six on an FN model. A
// long serial puts the tail's number in front, so 01 00 with ten digits gives 01 and then
// 12345678. All bytes FF mean no serial number and give an empty text.
TEST(FullStatus, SerialNumberRulesAndLengths) {
  struct Case {
    const char* name;
    bool capFN, vazuRovo, skno;
    int longDigits;
    std::string serial;
    // Bytes after the fixed 46, in the order the model's capabilities require. In the last case 00
    // 00 are the extended flags, 02 00 the upper serial digits and 05 00 the SKNO status; reading
    // them in another order would give a different serial number or status.
    std::string tail;
    const char* expected;
  };
  const Case cases[] = {
      {"classic", false, false, false, 0, Bytes("4E 61 BC 00"), "", "12345678"},
      {"short serial padded", false, false, false, 0, Bytes("39 30 00 00"), "", "00012345"},
      {"no serial", false, false, false, 0, Bytes("FF FF FF FF"), "", ""},
      {"FN model: last six", true, false, false, 0, Bytes("4E 61 BC 00"), "", "345678"},
      {"long serial", false, false, false, 10, Bytes("4E 61 BC 00"), Bytes("01 00"), "0112345678"},
      {"long serial, none", false, false, false, 10, Bytes("FF FF FF FF"), Bytes("FF FF"), ""},
      {"long serial after the extended flags and before SKNO", false, true, true, 10,
       Bytes("4E 61 BC 00"), Bytes("00 00 02 00 05 00"), "0212345678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestPrinter p;
    // The capabilities decide which optional parts the answer must hold, so they have to be set
    // before Decode11 runs.
    p.GetPrinterModelRef().SetCapFN(c.capFN);
    p.GetPrinterModelRef().SetCapVazuRovo(c.vazuRovo);
    p.GetPrinterModelRef().SetCapSKNO(c.skno);
    if (c.longDigits > 0) LongSerialModel(p, c.longDigits);
    std::string payload = FullStatus(c.serial, c.tail);
    EXPECT_EQ(CodeOf([&] { p.Decode11(payload); }), 0);
    EXPECT_EQ(p.SerialNumber, c.expected);
    // Only a model with SKNO has this field in its tail, so the other cases leave it unchecked.
    if (c.skno) {
      EXPECT_EQ(p.SKNOStatus, 5);
    }
    // One byte less is too short, and nothing is stored.
    TTestPrinter q;
    // A fresh printer with the same model settings; reusing p would leave the operator number 5
    // from the good decode and hide a partial store.
    q.GetPrinterModelRef().SetCapFN(c.capFN);
    q.GetPrinterModelRef().SetCapVazuRovo(c.vazuRovo);
    q.GetPrinterModelRef().SetCapSKNO(c.skno);
    if (c.longDigits > 0) LongSerialModel(q, c.longDigits);
    EXPECT_EQ(CodeOf([&] { q.Decode11(payload.substr(0, payload.size() - 1)); }), -7);
    // The operator is the first byte of the payload, so 0 here shows that the length was checked
    // before even the first field was stored.
    EXPECT_EQ(q.OperatorNumber, 0);
  }
}

TEST(FullStatus, ExtendedFlagsOnlyWhenTheAnswerCarriesThem) {
  TTestPrinter p;
  p.GetPrinterModelRef().SetCapVazuRovo(true);
  // The tail A4 07 is one byte of flags and one byte of mode. A4h has bits 2, 5 and 7 set, and the
  // checks below cover the raw byte, fields taken from it and one flag that must stay off.
  p.Decode11(FullStatus(Bytes("4E 61 BC 00"), Bytes("A4 07")));
  EXPECT_EQ(p.FFMFlagsEx, 0xA4);
  EXPECT_TRUE(p.FIsBlockedByWrongTaxPassword);
  EXPECT_TRUE(p.FISCorruptedFiscalizationInfo);
  EXPECT_FALSE(p.FIsASPDMode);
  EXPECT_EQ(p.FLastFMRecordType, 1);
  EXPECT_EQ(p.FFMMode, 7);
  TTestPrinter q;
  // Values left from an earlier answer. A 46-byte answer has no extended part, and the decoder
  // must clear both fields rather than keep what no longer applies.
  q.FFMFlagsEx = 0x55;
  q.FFMMode = 3;
  q.Decode11(FullStatus());
  EXPECT_EQ(q.FFMFlagsEx, 0);
  EXPECT_EQ(q.FFMMode, 0);
}

TEST(ShortStatus, LayoutVoltagesAndTheLastPrintResult) {
  // Fourteen bytes: operator, two bytes of flags, mode, submode, low byte of the operation count,
  // battery, power source, two result codes, high byte of the count, temperature, previous mode
  // and key update status.
  const std::string payload = Bytes("1E 03 00 34 05 2A C8 6C 01 02 01 19 02 03");
  TTestPrinter p;
  // A leftover that must be gone after decoding, since this model's answer carries no last print
  // result.
  p.LastPrintResult = 9;
  p.Decode10(payload);
  EXPECT_EQ(p.OperatorNumber, 30);
  EXPECT_EQ(p.FECRFlags, 3);
  EXPECT_EQ(p.FullECRMode, 0x34);
  EXPECT_EQ(p.ECRAdvancedMode, 5);
  // The count is split in the answer: 2A comes after the submode and 01 only after the result
  // codes, which together make 012Ah, 298.
  EXPECT_EQ(p.QuantityOfOperations, 0x012A);
  // The byte C8h, 200, becomes 3.92. The comparison tolerates only the last bits of a double, so a
  // scaled value left with more decimals would fail.
  EXPECT_DOUBLE_EQ(p.FBatteryVoltage, 3.92);
  // The power source byte is also kept raw: 6Ch is 108 here and 12.00 volts in the next check.
  EXPECT_EQ(p.FXState, 108);
  EXPECT_DOUBLE_EQ(p.FPowerSourceVoltage, 12.00);
  EXPECT_EQ(p.FMResultCode, 1);
  EXPECT_EQ(p.EKLZResultCode, 2);
  // Filled from the same byte as EKLZResultCode; the payload has no separate place for it.
  EXPECT_EQ(p.UpdateKeysResultCode, 2);
  EXPECT_EQ(p.PrinterHeadTemperature, 25);
  EXPECT_EQ(p.PreviousECRMode, 2);
  EXPECT_EQ(p.UpdateKeysStatus, 3);
  EXPECT_EQ(p.LastPrintResult, 0);

  TTestPrinter q;
  // With this capability the answer must be one byte longer. The same 14 bytes are now refused
  // with nothing stored, and the fifteenth byte becomes the result.
  q.GetPrinterModelRef().SetCapLastPrintResult(true);
  EXPECT_EQ(CodeOf([&] { q.Decode10(payload); }), -7);
  EXPECT_EQ(q.OperatorNumber, 0);
  q.Decode10(payload + '\x04');
  EXPECT_EQ(q.LastPrintResult, 4);
}

// Bit 4 is the point position, bit 10 the lid, bit 11 the drawer and bit 0 the journal ribbon.
// With the drawer as presenter, bit 11 is read inverted as PresenterIn and the drawer itself stays
// closed: 0800h gives false, 0000h gives true.
TEST(DeviceFlags, BitsSensorsAndTheDrawerAsPresenter) {
  struct Case {
    const char* name;
    uint16_t flags;
    // When set, a sensor the model lacks gets a fixed value in place of its bit: the lid counts as
    // closed and the journal ribbon as present. When clear, the bits are taken as read even on a
    // model without sensors, as in the last case.
    bool autoSensors;
    bool drawerAsPresenter;
    bool coverSensor;
    bool journalSensor;
    bool point, lid, drawer, presenterIn, journalPresent;
  };
  const Case cases[] = {
      {"point position", 0x0010, false, false, true, true, true, false, false, false, false},
      {"drawer open, drawer as presenter", 0x0800, false, true, true, true, false, false, false,
       false, false},
      {"drawer closed, drawer as presenter", 0x0000, false, true, true, true, false, false, false,
       true, false},
      {"no cover sensor", 0x0400, true, false, false, true, false, false, false, false, false},
      {"cover sensor", 0x0400, true, false, true, true, false, true, false, false, false},
      {"no journal sensor", 0x0000, true, false, true, false, false, false, false, false, true},
      {"sensors as read", 0x0C01, false, false, false, false, false, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestPrinter p;
    TPrinterModel& m = p.GetPrinterModelRef();
    m.SetCapCashDrawerAsPresenter(c.drawerAsPresenter);
    m.SetCapCoverSensor(c.coverSensor);
    m.SetCapJrnSensor(c.journalSensor);
    p.AutoSensorValues = c.autoSensors;
    // The model and AutoSensorValues are read during this call, so they must be set before it.
    p.SetECRFlags(c.flags);
    EXPECT_EQ(p.PointPosition, c.point);
    EXPECT_EQ(p.FLidPositionSensor, c.lid);
    EXPECT_EQ(p.FIsDrawerOpen, c.drawer);
    EXPECT_EQ(p.PresenterIn, c.presenterIn);
    EXPECT_EQ(p.FJournalRibbonIsPresent, c.journalPresent);
  }
  TTestPrinter p;
  p.SetECRMode(0x34);
  EXPECT_EQ(p.FECRMode, 4);
  EXPECT_EQ(p.FECRModeStatus, 3);
  // The status half of the byte goes to this field as well, here with the mode at 4.
  EXPECT_EQ(p.FECRMode8Status, 3);
  // Two bits, 3 and 4, turn on three fields: the battery state is held under two names.
  p.SetFMFlags(0x18);
  EXPECT_TRUE(p.FFMOverflow);
  EXPECT_TRUE(p.FIsBatteryLow);
  EXPECT_TRUE(p.FBatteryCondition);
}

TEST(ExchangeParams, TheDeviceCodesOfSpeedTimeoutAndPort) {
  struct Case {
    int32_t port, timeout, baudRate, tcpPort;
    const char* sent;  // port, speed, time-out bytes
    // The driver rounds to the nearest step the device can hold: 1000 ms is nearer to 7 steps of
    // 150 than to 6, so 9Ch goes out and 1050 is kept. 20000 falls back to 15000, and 200000 is
    // capped at FFh, 105000 ms. With port 128 no speed or time-out code is sent, yet 5000 still
    // becomes 4950.
    int32_t timeoutAfter;
  };
  // The time-out byte holds ms up to 150, 150 ms steps up to 15 s, then 15 s
  // steps: what the device will use is written back.
  const Case cases[] = {
      {0, 1000, 6, 0, "00 06 9C", 1050},     {0, 1050, 2, 0, "00 02 9C", 1050},
      {1, 1500, 1, 0, "01 01 9F", 1500},     {0, 15000, 6, 0, "00 06 F9", 15000},
      {0, 20000, 6, 0, "00 06 F9", 15000},   {0, 30000, 6, 0, "00 06 FA", 30000},
      {0, 200000, 6, 0, "00 06 FF", 105000}, {128, 5000, 6, 7778, "80 12 00", 4950},
  };
  Bench b;
  // A first command, so that any exchange needed to open the connection is over before commands
  // are recorded.
  ASSERT_EQ(b.printer->Beep(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout);
    b.printer->PortNumber = c.port;
    b.printer->Set_Timeout(c.timeout);
    b.printer->Set_BaudRate(c.baudRate);
    b.printer->Set_TCPPort(c.tcpPort);
    b.emu.Device().ClearReceived();
    ASSERT_EQ(b.printer->SetExchangeParam(), 0) << b.printer->ResultCodeDescription;
    EXPECT_EQ(b.printer->Get_Timeout(), c.timeoutAfter);
    // Only the last command is compared, which leaves room for others before it. It is the code
    // 14h, the password 30 in four bytes and then the parameters.
    EXPECT_EQ(b.Received().back(), std::string("14 1E 00 00 00 ") + c.sent);
    EXPECT_FALSE(b.printer->OFDExchangeSuspended);
  }
  // Read back: the baud-rate code and the time-out the device keeps.
  b.printer->PortNumber = 1;
  // Differs from the 1500 stored for port 1 by the third case, so the value found below can only
  // come from the device.
  b.printer->Set_Timeout(3000);
  ASSERT_EQ(b.printer->GetExchangeParam(), 0);
  EXPECT_EQ(b.printer->Get_BaudRate(), 1);
  EXPECT_EQ(b.printer->Get_Timeout(), 1500);

  b.printer->PortNumber = 0;
  // One below the 1000 that the loop shows to be accepted. The refusal names the property and
  // comes before anything is sent.
  b.printer->Set_Timeout(999);
  b.emu.Device().ClearReceived();
  EXPECT_EQ(b.printer->SetExchangeParam(), -9);
  EXPECT_NE(b.printer->ResultCodeDescription.find("Timeout"), std::string::npos);
  EXPECT_TRUE(b.Received().empty());
}

// The checks run in the driver: a bad property gives -9, a text naming it, and no traffic. The
// limits belong to the command and not to the property, so RegisterNumber 256 is refused by
// GetCashReg while GetCashRegEx takes 4228.
TEST(StatusCommands, ParameterChecksSendNothing) {
  struct Case {
    const char* name;
    std::function<void(TFiscalPrinter&)> set;
    int32_t (TFiscalPrinter::*member)();
    const char* property;
  };
  const Case cases[] = {
      {"register 256", [](TFiscalPrinter& p) { p.RegisterNumber = 256; },
       &TFiscalPrinter::GetCashReg, "RegisterNumber"},
      {"register 65536", [](TFiscalPrinter& p) { p.RegisterNumber = 65536; },
       &TFiscalPrinter::GetCashRegEx, "RegisterNumber"},
      {"ware 0", [](TFiscalPrinter& p) { p.WareCode = 0; }, &TFiscalPrinter::GetWareBaseCashRegs,
       "WareCode"},
      {"ware 10000", [](TFiscalPrinter& p) { p.WareCode = 10000; },
       &TFiscalPrinter::GetWareBaseCashRegs, "WareCode"},
      {"device code", [](TFiscalPrinter& p) { p.DeviceCode = 300; }, &TFiscalPrinter::DampRequest,
       "DeviceCode"},
      {"running period", [](TFiscalPrinter& p) { p.RunningPeriod = -1; }, &TFiscalPrinter::Test,
       "RunningPeriod"},
      {"serial number", [](TFiscalPrinter& p) { p.SerialNumber = "12A"; },
       &TFiscalPrinter::SetLongSerialNumber, "SerialNumber"},
      {"RNM", [](TFiscalPrinter& p) { p.RNM = "100000000000000"; },
       &TFiscalPrinter::FiscalizationWithLongRNM, "RNM"},
  };
  Bench b;
  ASSERT_EQ(b.printer->Beep(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b.emu.Device().ClearReceived();
    // The printer is shared, so bad values from earlier cases stay in place. Checking the
    // property's name in the text shows that the refusal comes from this case's value.
    c.set(*b.printer);
    // A smart pointer has no ->* operator, hence get(); the inner brackets are needed because a
    // call binds tighter than ->*.
    EXPECT_EQ((b.printer.get()->*c.member)(), -9);
    EXPECT_EQ(b.printer->ResultCodeDescription,
              std::string("Неверное значение свойства ") + c.property + ".");
    EXPECT_TRUE(b.Received().empty());
  }
  // And the valid forms on the wire.
  b.printer->RegisterNumber = 4228;
  b.emu.Device().ClearReceived();
  EXPECT_EQ(b.printer->GetCashRegEx(), 0);
  b.printer->RegisterNumber = 241;
  EXPECT_EQ(b.printer->GetOperationReg(), 0);
  b.printer->WareCode = 9999;
  // Its result is left unchecked; only the command bytes in the list below matter.
  b.printer->GetWareBaseCashRegs();
  b.printer->RunningPeriod = 5;
  EXPECT_EQ(b.printer->Test(), 0);
  EXPECT_EQ(b.printer->ResetSettings(), 0);
  // The register's amount needs the summ factor: the device flags are read
  // from inside the decoder, once.
  EXPECT_EQ(b.Received(),
            (std::vector<std::string>{"1A 1E 00 00 00 84 10", "11 1E 00 00 00", "1B 1E 00 00 00 F1",
                                      "FF 1A 1E 00 00 00 0F 27", "19 1E 00 00 00 05", "16"}));
}
