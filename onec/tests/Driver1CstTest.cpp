// The driver object of interface 1.0 against the emulator: opening from the
// values array, a classic receipt compared frame by frame with what the
// device received, the error state 1C reads, and the raw exchange.

#include "onec/Driver1Cst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "onec/Driver1CParams.h"
#include "onec/tests/DeviceTestSupport.h"

namespace {

using onectest::CountOf;
using onectest::DeviceTest;
using onectest::OfCode;
using velkor::emu::Le;

// Drives the driver object against the emulated device and judges a call by the frames the device
// received, the error the object reports and the emulator's own state. Commands() hands over the
// frames gathered so far and empties the list, so a test calls it once before a step to drop older
// traffic and again after it to see that step alone. State() changes the emulator behind the
// driver's back, to stage a busy device, another model or a changed password. A device has to be
// opened first, and the ID that Open returns goes into the calls that follow.
class Driver1CstTest : public DeviceTest {};

TEST_F(Driver1CstTest, OpenGivesTheSecondIDAndWritesTheSerialNumberBack) {
  auto d = Make<TDriver1Cst>();
  const std::string id = Open(*d);
  EXPECT_EQ(id, "2") << "device 1 is made at construction";
  std::string serial;
  d->Driver().Get_SerialNumber(&serial);
  EXPECT_FALSE(serial.empty());
  // Element 5 of the values array is an output of opening: it must hold the same serial number
  // that the driver object reads from the device.
  EXPECT_EQ(Values.Values[5].AsString(), serial);
  EXPECT_EQ(LastError(*d), "00h, Ошибок нет");
  ASSERT_TRUE(d->Close(id));
  // The freed ID is handed out again.
  EXPECT_EQ(Open(*d), "2");
}

TEST_F(Driver1CstTest, AClassicReceiptSendsTheItemTheCorrectionsAndTheFourthPayment) {
  auto d = Make<TDriver1Cst>();
  const std::string id = Open(*d);
  int32_t check = 0, session = 0;
  ASSERT_TRUE(d->OpenCheck(id, VARIANT_TRUE, VARIANT_FALSE, VARIANT_TRUE, check, session))
      << LastError(*d);
  Commands();
  // 3 x 33.33 is 99.99: the 0.01 to the amount 100.00 follows as a charge.
  ASSERT_TRUE(d->PrintFiscalString(id, "Товар", 3, 33.33, 100.00, 1, 20.0f)) << LastError(*d);
  auto sent = Commands();
  const auto sales = OfCode(sent, 0x80);
  ASSERT_EQ(sales.size(), 1u);
  // Byte 0 of a frame is the command code and bytes 1 to 4 are the password, so the fields start
  // at offset 5. Quantity 3 becomes 3 x 1000 = 3000 in bytes 5 to 9, price 33.33 becomes 3333 in
  // bytes 10 to 14.
  EXPECT_EQ(Le(sales[0], 5, 5), 3000u) << "quantity in thousandths";
  EXPECT_EQ(Le(sales[0], 10, 5), 3333u) << "price in kopecks";
  EXPECT_EQ(static_cast<uint8_t>(sales[0][15]), 1) << "department";
  EXPECT_EQ(static_cast<uint8_t>(sales[0][16]), 1) << "tax group of 20 %";
  const auto charges = OfCode(sent, 0x87);
  ASSERT_EQ(charges.size(), 1u);
  EXPECT_EQ(Le(charges[0], 5, 5), 1u);
  // The amount is above price times quantity, so the difference goes out as a charge (87h) and no
  // discount (86h) may appear.
  EXPECT_TRUE(OfCode(sent, 0x86).empty());

  // A discount line is a command: nothing else goes to the paper.
  ASSERT_TRUE(d->PrintNonFiscalString(id, "&discount;10,5;1;0;0;0;Скидка")) << LastError(*d);
  sent = Commands();
  const auto discounts = OfCode(sent, 0x86);
  ASSERT_EQ(discounts.size(), 1u);
  // The amount is written with a decimal comma: "10,5" is 10.50, sent as 1050 kopecks. The next
  // two fields of the line, 1 and 0, land in bytes 10 and 11.
  EXPECT_EQ(Le(discounts[0], 5, 5), 1050u);
  EXPECT_EQ(static_cast<uint8_t>(discounts[0][10]), 1);
  EXPECT_EQ(static_cast<uint8_t>(discounts[0][11]), 0);
  // 17h and 2Fh print text lines; either one here would mean that the markup itself had been
  // printed.
  EXPECT_TRUE(OfCode(sent, 0x17).empty());
  EXPECT_TRUE(OfCode(sent, 0x2F).empty());

  // No correction when the amount is price times quantity.
  ASSERT_TRUE(d->PrintFiscalString(id, "Товар 2", 2, 50, 100, 1, 0.0f)) << LastError(*d);
  sent = Commands();
  EXPECT_EQ(OfCode(sent, 0x80).size(), 1u);
  EXPECT_TRUE(OfCode(sent, 0x86).empty());
  EXPECT_TRUE(OfCode(sent, 0x87).empty());

  // The payments cover the total exactly: 100.00 for the first item with its charge, less 10.50,
  // plus 100.00 for the second is 189.50, and 39 + 150.50 is the same. Changing an item above
  // means changing these sums too.
  ASSERT_TRUE(d->CloseCheck(id, 39, 0, 0, 150.5)) << LastError(*d);
  const auto closes = OfCode(Commands(), 0x85);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(Le(closes[0], 5, 5), 3900u);
  // Each payment takes five bytes from offset 5, so the fourth begins at 5 + 3 x 5 = 20.
  EXPECT_EQ(Le(closes[0], 20, 5), 15050u) << "the fourth payment";
  EXPECT_EQ(LastError(*d), "00h, Ошибок нет");
}

TEST_F(Driver1CstTest, BadDeviceIDsAndTheErrorText) {
  auto d = Make<TDriver1Cst>();
  const std::string id = Open(*d);
  // The two texts tell apart an ID that is no number, the empty one included, from a number that
  // no connected device has.
  const struct {
    const char* id;
    const char* text;
  } cases[] = {
      {"abc", "FFFFFFF7h, Некорректное значение параметра \"DeviceID\""},
      {"", "FFFFFFF7h, Некорректное значение параметра \"DeviceID\""},
      {"7", "FFFFFFF7h, Устройство с таким ИДУстройства не подключено"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(d->PrintXReport(c.id)) << c.id;
    std::string text;
    // GetLastError returns the code as a signed number, while the text shows the same 32 bits in
    // hex: -9 is FFFFFFF7h.
    EXPECT_EQ(d->GetLastError(text), -9) << c.id;
    EXPECT_EQ(text, c.text);
  }
  // A closed device is gone from the list.
  ASSERT_TRUE(d->Close(id));
  EXPECT_FALSE(d->PrintXReport(id));
  EXPECT_EQ(LastError(*d), "FFFFFFF7h, Устройство с таким ИДУстройства не подключено");
  // The drawer and the shift leave an earlier error in place on success.
  const std::string again = Open(*d);
  EXPECT_FALSE(d->PrintXReport("abc"));
  EXPECT_TRUE(d->OpenCashDrawer(again, 0));
  // The -9 comes from the bad ID two calls earlier, not from the drawer. After such a call only
  // the return value tells success; the report that follows does reset the code.
  EXPECT_EQ(d->ResultCode(), -9);
  EXPECT_TRUE(d->PrintXReport(again));
  EXPECT_EQ(d->ResultCode(), 0);
}

TEST_F(Driver1CstTest, AWrongPasswordNamesThePasswordInUse) {
  auto d = Make<TDriver1Cst>();
  // A test device only ever sets the user password before its first answer.
  onectest::FillDeviceArray(Values, kCom);
  Values.Values[2] = OleVariant("77");
  Values.Values[3] = OleVariant("77");
  std::string description, demo;
  EXPECT_FALSE(d->DeviceTest(&Values, description, demo));
  // 79 is 4Fh, the code that opens the text below. The text depends on which password was in use:
  // the same code names the user here and the administrator further down.
  EXPECT_EQ(d->ResultCode(), 79);
  EXPECT_EQ(description, "4Fh, Неверный пароль пользователя");
  // An opened device whose administrator password the device no longer takes.
  const std::string id = Open(*d);
  // The password is changed after opening, so the driver still sends the old one. Table 2, row 30,
  // field 1 gets 4321 as four bytes, and 30 leaves the accepted passwords.
  State([](velkor::emu::DeviceState& s) {
    s.tableValues[{2, 30, 1}] = velkor::emu::LeBytes(4321, 4);
    s.passwords.erase(30);
  });
  EXPECT_FALSE(d->PrintXReport(id));
  EXPECT_EQ(LastError(*d), "4Fh, Неверный пароль администратора");
}

TEST_F(Driver1CstTest, TheHexExchangeSendsTheBytesAndGivesTheAnswerAsHex) {
  auto d = Make<TDriver1Cst>();
  const std::string id = Open(*d);
  Commands();
  // The old text shows that the answer replaces the contents of the string instead of being added
  // to them.
  std::string rx = "old";
  ASSERT_TRUE(d->DeviceControlHex(id, "FC", rx)) << LastError(*d);
  const auto sent = OfCode(Commands(), 0xFC);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "\xFC") << "the byte alone";
  // The device metrics: code echo, error byte 0, then the identity.
  ASSERT_GE(rx.size(), 5u);
  EXPECT_EQ(rx.substr(0, 5), "FC 00");
  // Bytes are written as two digits with a space between, so in "FC 00 ..." the positions 2, 5, 8
  // and so on must be spaces.
  for (size_t i = 2; i < rx.size(); i += 3) EXPECT_EQ(rx[i], ' ') << rx;
  // A device error leaves the answer empty.
  rx = "old";
  EXPECT_FALSE(d->DeviceControlHex(id, "E0", rx));
  EXPECT_NE(d->ResultCode(), 0);
  EXPECT_EQ(rx, "");
}

TEST_F(Driver1CstTest, TextLinesAreSplitWrappedAndCleanedOfNoBreakSpaces) {
  auto d = Make<TDriver1Cst>();
  const std::string id = Open(*d);
  int32_t check = 0, session = 0;
  ASSERT_TRUE(d->OpenCheck(id, VARIANT_FALSE, VARIANT_FALSE, VARIANT_FALSE, check, session))
      << LastError(*d);
  // What opening the document printed is dropped, so the indexes below count only the lines of
  // this test.
  State([](velkor::emu::DeviceState& s) { s.cash.paper.clear(); });
  const std::string longLine(50, 'x');  // the line holds 576 / 12 = 48 characters
  ASSERT_TRUE(d->PrintNonFiscalString(id, "первая\r\nвторая"));
  // The literal is split because a hex escape takes all hex digits that follow: written together,
  // \xA0b would swallow the letter b. C2 A0 is the no-break space in UTF-8.
  ASSERT_TRUE(d->PrintNonFiscalString(id,
                                      "a\xC2\xA0"
                                      "b"));
  ASSERT_TRUE(d->PrintNonFiscalString(id, longLine));
  const auto paper = Emu.Device().State().cash.paper;
  // Two lines come from the split at the line break, one from the text with the no-break space,
  // and two from the 50 characters, wrapped as 48 + 2.
  ASSERT_EQ(paper.size(), 5u);
  EXPECT_EQ(paper[0], "первая");
  EXPECT_EQ(paper[1], "вторая");
  EXPECT_EQ(paper[2], "a b");
  EXPECT_EQ(paper[3], std::string(48, 'x'));
  EXPECT_EQ(paper[4], "xx");
  ASSERT_TRUE(d->CloseCheck(id, 0, 0, 0, 0)) << LastError(*d);
}

TEST_F(Driver1CstTest, ANonFiscalDocumentStepsTheCounterKeptForTheSerialNumber) {
  auto d = Make<TDriver1Cst>();
  const std::string id = Open(*d);
  TDevice1C* device = d->Devices().ItemByID(2);
  // 9999 is the last number before the counter wraps: the next document must get 1, not 10000 or
  // 0.
  device->SetNonFiscalCheckNumber(9999);
  int32_t check = 0, session = 0;
  ASSERT_TRUE(d->OpenCheck(id, VARIANT_FALSE, VARIANT_FALSE, VARIANT_FALSE, check, session));
  ASSERT_TRUE(d->CloseCheck(id, 0, 0, 0, 0)) << LastError(*d);
  EXPECT_EQ(device->NonFiscalCheckNumber(), 1);
  // The number is read back by serial number through the stored parameters, not from the device
  // object, which shows that closing the document saved it.
  EXPECT_EQ(TDriver1CParams::ReadCheckNumber(device->SerialNumber()), 1);
  ASSERT_TRUE(d->OpenCheck(id, VARIANT_FALSE, VARIANT_FALSE, VARIANT_FALSE, check, session));
  ASSERT_TRUE(d->CloseCheck(id, 0, 0, 0, 0));
  EXPECT_EQ(TDriver1CParams::ReadCheckNumber(device->SerialNumber()), 2);
}

TEST_F(Driver1CstTest, CashDepositsAndWithdrawalsAndTheReceiptState) {
  auto d = Make<TDriver1Cst>();
  const std::string id = Open(*d);
  ASSERT_TRUE(d->OpenSession(id)) << LastError(*d);
  ASSERT_TRUE(d->CashInOutcome(id, 200)) << LastError(*d);
  Commands();
  ASSERT_TRUE(d->CashInOutcome(id, -150.5)) << LastError(*d);
  const auto out = OfCode(Commands(), 0x51);
  ASSERT_EQ(out.size(), 1u);
  // The sign only picks the command: a negative amount goes out as 51h with its size, 150.50 as
  // 15050.
  EXPECT_EQ(Le(out[0], 5, 5), 15050u);
  // With a receipt open the reports and the cash refuse; the item needs one.
  EXPECT_FALSE(d->PrintFiscalString(id, "x", 1, 1, 1, 1, 0.0f));
  // 7D0h is 2000 and 7D1h is 2001, the value compared as a number below.
  EXPECT_EQ(LastError(*d), "7D0h, Чек закрыт - операция невозможна");
  int32_t check = 0, session = 0;
  ASSERT_TRUE(d->OpenCheck(id, VARIANT_TRUE, VARIANT_FALSE, VARIANT_FALSE, check, session));
  EXPECT_FALSE(d->PrintXReport(id));
  EXPECT_EQ(LastError(*d), "7D1h, Чек открыт - операция невозможна");
  EXPECT_FALSE(d->CashInOutcome(id, 1));
  EXPECT_EQ(d->ResultCode(), 2001);
  // An unknown tax rate.
  EXPECT_FALSE(d->PrintFiscalString(id, "x", 1, 1, 1, 1, 12.0f));
  EXPECT_EQ(LastError(*d), "FFFFFFF7h, Неверная налоговая ставка (12,00%)");
  // The refused calls leave the receipt open, so it has to be cancelled before the report can
  // pass.
  ASSERT_TRUE(d->CancelCheck(id)) << LastError(*d);
  EXPECT_TRUE(d->PrintXReport(id)) << LastError(*d);
}

// A receipt another program left open on the device: this object never
// opened one, so only the device can tell, and it is asked.
TEST_F(Driver1CstTest, AReceiptOpenOnTheDeviceAloneRefusesWhatNeedsItClosed) {
  auto d = Make<TDriver1Cst>();
  const std::string id = Open(*d);
  ASSERT_TRUE(d->OpenSession(id)) << LastError(*d);
  // Command 8Dh with the operator's password 30: a sale receipt opened.
  Emu.Device().Execute(std::string("\x8D\x1E\0\0\0\0", 6));
  // The low four bits of the mode give the state, and 8 is an open receipt. The frame above needs
  // its explicit length of 6, since its zero bytes would otherwise end the string early.
  ASSERT_EQ(Emu.Device().State().mode & 0x0F, 8);
  int32_t check = 0, session = 0;
  const struct {
    const char* name;
    std::function<VARIANT_BOOL()> call;
    uint8_t code;
  } cases[] = {
      {"X report", [&] { return d->PrintXReport(id); }, 0x40},
      {"cash deposit", [&] { return d->CashInOutcome(id, 1); }, 0x50},
      {"receipt", [&] {
         return d->OpenCheck(id, VARIANT_TRUE, VARIANT_FALSE, VARIANT_FALSE, check, session);
       }, 0x8D},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so the count below covers this call alone. Zero means the refusal
    // came before the command was sent, and the mode check that the receipt was left as it was.
    Commands();
    EXPECT_FALSE(c.call());
    EXPECT_EQ(LastError(*d), "7D1h, Чек открыт - операция невозможна");
    EXPECT_EQ(CountOf(Commands(), c.code), 0);
    EXPECT_EQ(Emu.Device().State().mode & 0x0F, 8);
  }
}

TEST_F(Driver1CstTest, ABusyDeviceIsAskedAgainABoundedNumberOfTimes) {
  auto d = Make<TDriver1Cst>(1000);
  State([](velkor::emu::DeviceState& s) {
    velkor::emu::SetModelIdentity(s, {.model = 0, .fn = true, .cutter = true, .cashCore = true});
  });
  const std::string id = Open(*d);
  int32_t check = 0, session = 0;
  ASSERT_TRUE(d->OpenCheck(id, VARIANT_TRUE, VARIANT_FALSE, VARIANT_FALSE, check, session));
  // The device answers 4Bh three times and then accepts, which makes 3 + 1 = 4 sale frames.
  State([](velkor::emu::DeviceState& s) {
    s.cash.busyCount = 3;
    s.cash.busyCode = 0x4B;
  });
  Commands();
  ASSERT_TRUE(d->PrintFiscalString(id, "x", 1, 10, 10, 1, 0.0f)) << LastError(*d);
  EXPECT_EQ(OfCode(Commands(), 0x80).size(), 4u) << "the cash core repeats the sale";
  // A device that never gets ready: the last answer ends the operation.
  State([](velkor::emu::DeviceState& s) {
    // Far more busy answers than the driver will wait for, so its own limit must end the loop: one
    // first try plus kBusyRepeats.
    s.cash.busyCount = 100000;
    s.cash.busyCode = 0x50;
  });
  EXPECT_FALSE(d->PrintFiscalString(id, "x", 1, 10, 10, 1, 0.0f));
  EXPECT_EQ(d->ResultCode(), 0x50);
  EXPECT_EQ(OfCode(Commands(), 0x80).size(), 1u + TDevice1C::kBusyRepeats);
  // Without this the device would stay busy and the cancel would fail as well.
  State([](velkor::emu::DeviceState& s) { s.cash.busyCount = 0; });
  ASSERT_TRUE(d->CancelCheck(id)) << LastError(*d);
}

TEST_F(Driver1CstTest, TheShiftOfModel6IsNotOpenedByTheDriver) {
  auto d = Make<TDriver1Cst>();
  State([](velkor::emu::DeviceState& s) { velkor::emu::SetModelIdentity(s, {.model = 6}); });
  const std::string id = Open(*d);
  Commands();
  ASSERT_TRUE(d->OpenSession(id)) << LastError(*d);
  // E0h opens a shift. For this model OpenSession must report success without sending it.
  EXPECT_TRUE(OfCode(Commands(), 0xE0).empty());
}

TEST_F(Driver1CstTest, WaitingForPrintingWithoutPaperGivesUpQuietly) {
  auto d = Make<TDriver1Cst>();
  const std::string id = Open(*d);
  // This idle mode stands for missing paper and never clears here, so the wait can only end by its
  // own limit on 10h status requests.
  State([](velkor::emu::DeviceState& s) { s.cash.idleAdvancedMode = 1; });
  Commands();
  EXPECT_NO_THROW(d->Devices().ItemByID(2)->WaitForPrinting());
  EXPECT_EQ(OfCode(Commands(), 0x10).size(), size_t(TDevice1C::kWaitForPrintingRepeats));
  // The failed wait is not thrown to the caller but written to the log, so the log is where it is
  // looked for.
  EXPECT_NE(onectest::ReadText(EngineLogFile).find("Wait for printing error, ignore: "),
            std::string::npos);
}

}  // namespace
