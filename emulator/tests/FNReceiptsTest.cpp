// The FN's own receipt commands from the host's side: items with their tags
// before or after them, the closing into a type-3 document, and the
// refusals of a closed session, an open receipt of another kind and short
// payments.

#include "emulator/EmulatorFNReceipts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "emulator/tests/FNTestSupport.h"
#include "foundation/TextEncoding.h"

namespace velkor::emu {
namespace {

// Five FFh bytes in an amount field mean that it is not given. The item's sum is then worked out
// from quantity and price.
const std::string kNone5(5, '\xFF');

// FF46h: operation 1, quantity, price, no sum, no tax amount, tax byte.
std::string Sale(uint64_t quantity6, uint64_t price, uint8_t tax, const std::string& name,
                 int operation = 1) {
  // The quantity is in millionths and the price in hundredths, so 1500000 at 1000 is 1.5 x 10.00
  // and gives a sum of 1500. The name goes out in code page 1251, while the document holds it in
  // 866.
  return Fn(0x46, B({operation}) + Le(quantity6, 6) + Le(price, 5) + kNone5 + kNone5 +
                      B({tax, 1, 4, 1}) + UnicodeToAnsi(name, 1251));
}

std::string Close(uint64_t cash, uint64_t card, bool ten = false) {
  // Sixteen payments of five bytes each: cash, card and 14 empty ones, which are the 70 zero
  // bytes.
  std::string sums = Le(cash, 5) + Le(card, 5) + std::string(70, '\0');
  // FF45h carries six tax amounts of five bytes and FF76h ten, hence 30 or 50 bytes. The count
  // must match the command, as the fields after it have no marks of their own.
  return Fn(ten ? 0x76 : 0x45, sums + B({0}) + std::string(ten ? 50 : 30, '\0') + B({1}) +
                                   UnicodeToAnsi("Спасибо", 1251));
}

// Picks the document with FF3Ah, then joins the pieces that FF3Bh returns, without their three
// leading bytes. An answer with no data after those bytes ends the reading, be it the end or an
// error, so a failed read gives a short or empty body. The limit of 100 rounds keeps a device that
// never ends from hanging the test.
std::string BodyBytes(EmulatorDevice& dev, uint32_t number) {
  dev.Execute(Fn(0x3A, Le(number, 4)));
  std::string body;
  for (int i = 0; i < 100; ++i) {
    const std::string a = dev.Execute(Fn(0x3B));
    if (a.size() <= 3) break;
    body += a.substr(3);
  }
  return body;
}

TEST(FNReceiptsTest, ItemsTagsAndPaymentsMakeTheReceiptDocument) {
  EmulatorDevice dev;
  // An item opens the receipt by itself, but not the session: that takes E0h first.
  EXPECT_EQ(dev.Execute(Sale(1000000, 100, 1, "Хлеб")), B({0xFF, 0x46, kErrSessionClosed}));
  ASSERT_EQ(dev.Execute(B({0xE0}) + kPw).substr(0, 2), B({0xE0, 0}));
  // 1.5 x 10.00 at 10% (81h: rate 7), then a tag after it.
  ASSERT_EQ(dev.Execute(Sale(1500000, 1000, 0x81, "Хлеб")), B({0xFF, 0x46, 0}));
  // Without the cash-core capability a tag sent by FF4Dh joins the item before it, so 2108 is
  // expected at the end of the first item.
  ASSERT_EQ(dev.Execute(Fn(0x4D, FNTlv(2108, B({11})))), B({0xFF, 0x4D, 0}));
  // A return in the middle of a sale is refused.
  EXPECT_EQ(dev.Execute(Sale(1000000, 100, 1, "Сыр", 2)), B({0xFF, 0x46, kErrReceiptOpen}));
  // FF0Dh: 2 x 5.00 less 1.00.
  ASSERT_EQ(
      dev.Execute(Fn(0x0D, B({1}) + Le(2000, 5) + Le(500, 5) + Le(100, 5) + Le(0, 5) +
                               B({1, 0x02}) + Le(0, 5) + UnicodeToAnsi("Сыр", 1251) + B({0, 0}))),
      B({0xFF, 0x0D, 0}));
  // The receipt less 0.50.
  ASSERT_EQ(dev.Execute(Fn(0x4B, Le(50, 5) + Le(0, 5) + B({0}))), B({0xFF, 0x4B, 0}));
  // FF0Ch adds a tag to the receipt and not to an item, so 1008 is expected in the document's own
  // list, after the totals.
  ASSERT_EQ(dev.Execute(Fn(0x0C, FNTlv(1008, "a@b.ru"))), B({0xFF, 0x0C, 0}));
  // Total 15.00 + 9.00 - 0.50 = 23.50.
  EXPECT_EQ(dev.Execute(Close(2000, 300)), B({0xFF, 0x45, kErrPaymentTooSmall}));
  // Change comes out of cash only: a card payment of 2400 is over the total of 2350 and is
  // refused. Both refused closings leave the receipt open for the next one.
  EXPECT_EQ(dev.Execute(Close(0, 2400)), B({0xFF, 0x45, kErrNonCashTooLarge}));
  const std::string a = dev.Execute(Close(2100, 300));
  // The 18 bytes are the change in five, the document number in four at offset 8, four more that
  // are not checked here, and five at offset 16.
  ASSERT_EQ(a.size(), 3u + 18u);
  ASSERT_EQ(a.substr(0, 3), B({0xFF, 0x45, 0}));
  EXPECT_EQ(LeAt(a, 3, 5), 50u);  // change
  EXPECT_EQ(a.substr(16), B({26, 12, 15, 12, 0}));
  const auto number = static_cast<uint32_t>(LeAt(a, 8, 4));
  EXPECT_EQ(dev.Execute(Close(2100, 300)), B({0xFF, 0x45, kErrReceiptClosed}));

  const Items body = ParseTlv(BodyBytes(dev, number));
  // The positions in this list are the indexes used below: 4 is the operation, 5 and 6 the items,
  // 7 the total, 8 cash, 9 card and 11 the receipt's own tag.
  EXPECT_EQ(Tags(body), (std::vector<int>{1012, 1040, 1041, 1077, 1054, 1059, 1059, 1020, 1031,
                                          1081, 1055, 1008}));
  EXPECT_EQ(LeAt(body[4].second, 0, 1), 1u);
  const Items first = ParseTlv(body[5].second);
  EXPECT_EQ(Tags(first), (std::vector<int>{1030, 1079, 1023, 1043, 1199, 1214, 1212, 2108}));
  EXPECT_EQ(first[0].second, UnicodeToAnsi("Хлеб", 866));
  // The first byte is the number of decimal places, the rest the value: 15 with one place is 1.5.
  EXPECT_EQ(first[2].second, B({1, 15}));  // 1.5
  EXPECT_EQ(LeAt(first[3].second, 0, 2), 1500u);
  EXPECT_EQ(first[4].second, B({7}));
  const Items second = ParseTlv(body[6].second);
  // FF0Dh takes its quantity in thousandths, unlike FF46h: 2000 is 2, and 2 x 500 less 100 is 900.
  EXPECT_EQ(LeAt(second[3].second, 0, 2), 900u);
  EXPECT_EQ(LeAt(body[7].second, 0, 2), 2350u);
  // Cash is recorded without the change: 2100 - 50 = 2050, which with 300 by card makes the total
  // of 2350. The drawer below holds the same 2050.
  EXPECT_EQ(LeAt(body[8].second, 0, 2), 2050u);
  EXPECT_EQ(LeAt(body[9].second, 0, 2), 300u);
  EXPECT_EQ(body[11].second, "a@b.ru");
  const auto st = dev.State();
  // The refused closings, two before and one after, are not counted.
  EXPECT_EQ(st.fn.receipt.closings, 1);
  EXPECT_EQ(st.fn.receipt.taxCount, 6);
  EXPECT_EQ(st.cash.cash, 2050);
  EXPECT_FALSE(st.cash.receiptOpen);
}

// Payment 2 is electronic; 14, 15 and 16 are the prepayment, the
// postpayment and the counter provision, each a tag of its own.
TEST(FNReceiptsTest, PaymentsFourteenToSixteenAreNoElectronicPayment) {
  EmulatorDevice dev;
  ASSERT_EQ(dev.Execute(B({0xE0}) + kPw).substr(0, 2), B({0xE0, 0}));
  ASSERT_EQ(dev.Execute(Sale(1000000, 10000, 1, "Сыр")), B({0xFF, 0x46, 0}));
  std::string sums;
  // The five sums add up to 10000, the price of the item, so no change alters the cash amount.
  // Payments 3 to 13 are zero.
  for (uint64_t v : {1000, 2000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3000, 2500, 1500})
    sums += Le(v, 5);
  const std::string a = dev.Execute(Fn(0x45, sums + B({0}) + std::string(30, '\0') + B({1})));
  ASSERT_EQ(a.substr(0, 3), B({0xFF, 0x45, 0}));
  const Items body = ParseTlv(BodyBytes(dev, static_cast<uint32_t>(LeAt(a, 8, 4))));
  std::map<int, uint64_t> paid;
  // The values differ in length, so each is read over its own size.
  for (const auto& [tag, value] : body)
    if (tag == 1031 || tag == 1081 || (tag >= 1215 && tag <= 1217))
      paid[tag] = LeAt(value, 0, value.size());
  EXPECT_EQ(paid, (std::map<int, uint64_t>{
                      {1031, 1000}, {1081, 2000}, {1215, 3000}, {1216, 2500}, {1217, 1500}}));
}

TEST(FNReceiptsTest, ACashCoreModelTakesTheTagsBeforeTheItem) {
  EmulatorDevice dev;
  // With this capability, tags wait for the next item instead of joining the last one, so both
  // FF4Dh commands are accepted before there is any item.
  dev.WithState([](DeviceState& s) { ASSERT_TRUE(s.SetCapability("CapVazuRovo", true)); });
  ASSERT_EQ(dev.Execute(B({0xE0}) + kPw).substr(0, 2), B({0xE0, 0}));
  ASSERT_EQ(dev.Execute(Fn(0x4D, FNTlv(1293, B({1})))), B({0xFF, 0x4D, 0}));
  ASSERT_EQ(dev.Execute(Fn(0x4D, FNTlv(1294, B({4})))), B({0xFF, 0x4D, 0}));
  ASSERT_EQ(dev.Execute(Sale(1000000, 400, 2, "Таблетки")), B({0xFF, 0x46, 0}));
  ASSERT_EQ(dev.Execute(Sale(1000000, 100, 2, "Бинт")), B({0xFF, 0x46, 0}));
  // Ten tax amounts, the seventh given.
  std::string taxes(50, '\0');
  // Byte 30 is the lowest byte of the seventh amount (6 x 5 = 30), which is read back as taxes[6].
  taxes[30] = 5;
  const std::string a =
      dev.Execute(Fn(0x76, Le(500, 5) + std::string(75, '\0') + B({0}) + taxes + B({0})));
  ASSERT_EQ(a.substr(0, 3), B({0xFF, 0x76, 0}));
  const auto st = dev.State();
  EXPECT_EQ(st.fn.receipt.taxCount, 10);
  EXPECT_EQ(st.fn.receipt.taxes[6], 5u);
  const Items body = ParseTlv(BodyBytes(dev, static_cast<uint32_t>(LeAt(a, 8, 4))));
  ASSERT_GE(body.size(), 7u);
  // The waiting tags follow the item's own in the order they were sent. The second item has none,
  // as the first used them up.
  EXPECT_EQ(Tags(ParseTlv(body[5].second)),
            (std::vector<int>{1030, 1079, 1023, 1043, 1199, 1214, 1212, 1293, 1294}));
  EXPECT_EQ(Tags(ParseTlv(body[6].second)),
            (std::vector<int>{1030, 1079, 1023, 1043, 1199, 1214, 1212}));
}

// FF67h: the code's bytes up to its first 1Dh, cut to its product-code
// tag's length, and its checking status join the item FF4Dh's tags would.
TEST(FNReceiptsTest, AMarkingCodeJoinsItsItemWithItsProductCode) {
  struct Case {
    uint16_t type;
    uint8_t typeEx;
    int tag;
    size_t length;
  };
  // 444Dh leads to two tags, chosen by typeEx, and 1234h shows the fallback for a type with no tag
  // of its own: 1300, cut to 32.
  const Case cases[] = {{0x444D, 0, 1305, 38}, {0x444D, 0xFF, 1304, 38}, {0x4508, 0, 1301, 8},
                        {0x450D, 0, 1302, 13}, {0x490E, 0, 1303, 14},    {0x5246, 0, 1307, 20},
                        {0xC514, 0, 1308, 33}, {0xC51E, 0, 1309, 14},    {0x1234, 0, 1300, 32}};
  // These are 45 characters, longer than the longest cut of 38, so every case has something to
  // lose.
  const std::string digits = "0104601234567890215ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The separator is a literal of its own because a hex escape takes in every hex digit after it,
  // and "93ABCD" is all hex digits.
  const std::string code = digits + "\x1D" + "93ABCD";
  auto send = [](EmulatorDevice& dev, const std::string& c) {
    return dev.Execute(Fn(0x67, B({static_cast<int>(c.size())}) + c)).substr(0, 3);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    EmulatorDevice dev;
    // The codes sent have no entry of their own, so the default check answers for them. Its status
    // 0Bh differs from the usual 0Fh, which shows that tag 2106 takes the value set here.
    dev.WithState([&](DeviceState& s) {
      s.fn.marking.defaultCheck.type = c.type;
      s.fn.marking.defaultCheck.typeEx = c.typeEx;
      s.fn.marking.defaultCheck.status = 0x0B;
    });
    ASSERT_EQ(dev.Execute(B({0xE0}) + kPw).substr(0, 2), B({0xE0, 0}));
    // No receipt open: the code joins nothing.
    ASSERT_EQ(send(dev, "STRAY"), B({0xFF, 0x67, 0}));
    ASSERT_EQ(dev.Execute(Sale(1000000, 100, 1, "Хлеб")), B({0xFF, 0x46, 0}));
    ASSERT_EQ(send(dev, code), B({0xFF, 0x67, 0}));
    // The second item shows that the code stays with the item it was sent after.
    ASSERT_EQ(dev.Execute(Sale(1000000, 200, 1, "Сыр")), B({0xFF, 0x46, 0}));
    const auto items = dev.State().fn.receiptItems;
    ASSERT_EQ(items.size(), 2u);
    const Items first = ParseTlv(items[0]);
    EXPECT_EQ(Tags(first),
              (std::vector<int>{1030, 1079, 1023, 1043, 1199, 1214, 1212, c.tag, 2106}));
    EXPECT_EQ(first[7].second, digits.substr(0, c.length));
    EXPECT_EQ(first[8].second, B({0x0B}));
    EXPECT_EQ(Tags(ParseTlv(items[1])),
              (std::vector<int>{1030, 1079, 1023, 1043, 1199, 1214, 1212}));
  }
  // A cash-core model binds the code to the next item, its first included.
  EmulatorDevice dev;
  dev.WithState([](DeviceState& s) { ASSERT_TRUE(s.SetCapability("CapVazuRovo", true)); });
  // This code goes out before the session is opened and must not turn up in the first item.
  ASSERT_EQ(send(dev, "STRAY"), B({0xFF, 0x67, 0}));
  ASSERT_EQ(dev.Execute(B({0xE0}) + kPw).substr(0, 2), B({0xE0, 0}));
  ASSERT_EQ(send(dev, code), B({0xFF, 0x67, 0}));
  ASSERT_EQ(dev.Execute(Sale(1000000, 100, 1, "Хлеб")), B({0xFF, 0x46, 0}));
  ASSERT_EQ(dev.Execute(Sale(1000000, 200, 1, "Сыр")), B({0xFF, 0x46, 0}));
  const auto items = dev.State().fn.receiptItems;
  ASSERT_EQ(items.size(), 2u);
  const Items first = ParseTlv(items[0]);
  // The untouched default check gives 1305 as the product-code tag and 0Fh as the status.
  EXPECT_EQ(Tags(first), (std::vector<int>{1030, 1079, 1023, 1043, 1199, 1214, 1212, 1305, 2106}));
  EXPECT_EQ(first[8].second, B({0x0F}));
  EXPECT_EQ(Tags(ParseTlv(items[1])).size(), 7u);
}

TEST(FNReceiptsTest, RefusalsLeaveTheReceipt) {
  EmulatorDevice dev;
  ASSERT_EQ(dev.Execute(B({0xE0}) + kPw).substr(0, 2), B({0xE0, 0}));
  struct Case {
    const char* name;
    std::string command;
    uint8_t error;
  };
  // Each command is refused with no receipt open, so the error also shows which test comes first:
  // the short closing fails on its length, 100 bytes against the 112 of the shortest FF45h
  // accepted above, and not on the closed receipt. The bad password case swaps the first six
  // bytes, command and password, for its own.
  const Case cases[] = {
      {"short item", Fn(0x46, B({1, 2, 3})), kErrBadLength},
      {"operation 0", Sale(1000000, 1, 1, "x", 0), kErrBadLength},
      {"operation 5", Sale(1000000, 1, 1, "x", 5), kErrBadLength},
      {"bad password", B({0xFF, 0x46, 99, 0, 0, 0}) + Sale(1, 1, 1, "x").substr(6),
       kErrBadPassword},
      {"no receipt to adjust", Fn(0x4B, Le(1, 5) + Le(0, 5) + B({0})), kErrReceiptClosed},
      {"no receipt to close", Close(100, 0), kErrReceiptClosed},
      {"short closing", Fn(0x45, std::string(100, '\0')), kErrBadLength},
      {"discount over the sum",
       Fn(0x0D, B({1}) + Le(1000, 5) + Le(100, 5) + Le(200, 5) + Le(0, 5) + B({1, 1}) + Le(0, 5)),
       kErrFNBadValue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dev.Execute(c.command).substr(0, 3), B({0xFF, c.command[1], c.error}));
    // A refused item must not open the receipt. The cases share one device, so a receipt left open
    // would also change the errors of those after it.
    EXPECT_FALSE(dev.State().cash.receiptOpen);
    EXPECT_TRUE(dev.State().fn.receiptItems.empty());
  }
}

}  // namespace
}  // namespace velkor::emu
