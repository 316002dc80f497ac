// The driver object of interface 1.0 against the emulator: opening from the
// values array, a classic receipt compared frame by frame with what the
// device received, the error state 1C reads, and the raw exchange.

#include "onec/Driver1Cst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "onec/tests/DeviceTestSupport.h"

namespace {

using onectest::DeviceTest;
using velkor::emu::Le;

// The commands of one code among those received.
std::vector<std::string> OfCode(const std::vector<std::string>& All, uint8_t Code) {
  std::vector<std::string> out;
  for (const auto& c : All)
    if (!c.empty() && static_cast<uint8_t>(c[0]) == Code) out.push_back(c);
  return out;
}

class Driver1CstTest : public DeviceTest {};

TEST_F(Driver1CstTest, OpenGivesTheSecondIDAndWritesTheSerialNumberBack) {
  auto d = Make<TDriver1Cst>();
  const std::string id = Open(*d);
  EXPECT_EQ(id, "2") << "device 1 is made at construction";
  std::string serial;
  d->Driver().Get_SerialNumber(&serial);
  EXPECT_FALSE(serial.empty());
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
  EXPECT_EQ(Le(sales[0], 5, 5), 3000u) << "quantity in thousandths";
  EXPECT_EQ(Le(sales[0], 10, 5), 3333u) << "price in kopecks";
  EXPECT_EQ(static_cast<uint8_t>(sales[0][15]), 1) << "department";
  EXPECT_EQ(static_cast<uint8_t>(sales[0][16]), 1) << "tax group of 20 %";
  const auto charges = OfCode(sent, 0x87);
  ASSERT_EQ(charges.size(), 1u);
  EXPECT_EQ(Le(charges[0], 5, 5), 1u);
  EXPECT_TRUE(OfCode(sent, 0x86).empty());

  // A discount line is a command: nothing else goes to the paper.
  ASSERT_TRUE(d->PrintNonFiscalString(id, "&discount;10,5;1;0;0;0;Скидка")) << LastError(*d);
  sent = Commands();
  const auto discounts = OfCode(sent, 0x86);
  ASSERT_EQ(discounts.size(), 1u);
  EXPECT_EQ(Le(discounts[0], 5, 5), 1050u);
  EXPECT_EQ(static_cast<uint8_t>(discounts[0][10]), 1);
  EXPECT_EQ(static_cast<uint8_t>(discounts[0][11]), 0);
  EXPECT_TRUE(OfCode(sent, 0x17).empty());
  EXPECT_TRUE(OfCode(sent, 0x2F).empty());

  // No correction when the amount is price times quantity.
  ASSERT_TRUE(d->PrintFiscalString(id, "Товар 2", 2, 50, 100, 1, 0.0f)) << LastError(*d);
  sent = Commands();
  EXPECT_EQ(OfCode(sent, 0x80).size(), 1u);
  EXPECT_TRUE(OfCode(sent, 0x86).empty());
  EXPECT_TRUE(OfCode(sent, 0x87).empty());

  ASSERT_TRUE(d->CloseCheck(id, 39, 0, 0, 150.5)) << LastError(*d);
  const auto closes = OfCode(Commands(), 0x85);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(Le(closes[0], 5, 5), 3900u);
  EXPECT_EQ(Le(closes[0], 20, 5), 15050u) << "the fourth payment";
  EXPECT_EQ(LastError(*d), "00h, Ошибок нет");
}

}  // namespace
