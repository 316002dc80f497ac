// Correction receipts from the host's side: begun with FF35h and formed by
// FF4Ah or FF77h, or a register receipt opened by 8Dh as a correction, each
// read back as a type-31 document; the annulments and the closing with
// discounts; and what the device refuses on the way.

#include "emulator/EmulatorFNCorrections.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "emulator/tests/FNTestSupport.h"

namespace velkor::emu {
namespace {

// The body of a document read with FF3Ah and FF3Bh, as (tag, value) pairs
// of its top level.
std::vector<std::pair<int, std::string>> BodyItems(EmulatorDevice& dev, uint32_t number) {
  std::vector<std::pair<int, std::string>> items;
  EXPECT_EQ(Error(dev.Execute(Fn(0x3A, Le(number, 4)))), 0);
  std::string body;
  for (int i = 0; i < 100; ++i) {
    const std::string a = dev.Execute(Fn(0x3B));
    if (Error(a) != 0 || a.size() == 3) break;
    body += a.substr(3);
  }
  for (size_t at = 0; at + 4 <= body.size();) {
    const auto len = static_cast<size_t>(LeAt(body, at + 2, 2));
    items.emplace_back(static_cast<int>(LeAt(body, at, 2)), body.substr(at + 4, len));
    at += 4 + len;
  }
  return items;
}

std::string Value(const std::vector<std::pair<int, std::string>>& items, int tag) {
  for (const auto& [t, v] : items)
    if (t == tag) return v;
  ADD_FAILURE() << "no tag " << tag;
  return {};
}

// FF0Ah: the type and the fields after date, number and sign.
std::pair<int, std::string> Found(EmulatorDevice& dev, uint32_t number) {
  const std::string a = dev.Execute(Fn(0x0A, Le(number, 4)));
  EXPECT_EQ(Error(a), 0);
  if (a.size() < 18) return {-1, {}};
  return {static_cast<uint8_t>(a[3]), a.substr(18)};
}

std::string Item(int64_t price, int code = 0x80) {
  return Cmd(code, Le(1000, 5) + Le(static_cast<uint64_t>(price), 5) + B({1}) + Z(4) + "ТОВАР");
}
std::string CloseCash(int64_t cash) {
  return Cmd(0x85, Le(static_cast<uint64_t>(cash), 5) + Z(15) + Z(2) + Z(4));
}

// FF4Ah's and FF77h's fields: type, operation, the sums, the tax system.
std::string Sums(int type, int sign, const std::vector<uint64_t>& sums, int tax) {
  std::string s = B({type, sign});
  for (uint64_t v : sums) s += Le(v, 5);
  return s + B({tax});
}

class FNCorrections : public ::testing::Test {
 protected:
  void OpenSession() { ASSERT_EQ(Error(dev.Execute(Cmd(0xE0))), 0); }
  FNState Fns() { return dev.State().fn; }
  EmulatorDevice dev;
};

TEST_F(FNCorrections, BegunCorrectionsFormTheirDocuments) {
  const std::vector<uint64_t> twelve = {10000, 4000, 6000, 0, 0, 0, 1667, 0, 0, 0, 0, 0};
  // No session, then nothing begun.
  EXPECT_EQ(dev.Execute(Fn(0x35)), B({0xFF, 0x35, kErrSessionClosed}));
  OpenSession();
  EXPECT_EQ(Error(dev.Execute(Fn(0x4A, Sums(0, 1, twelve, 1)))), kErrFNState);
  ASSERT_EQ(dev.Execute(Fn(0x35)), B({0xFF, 0x35, 0}));
  EXPECT_EQ(Error(dev.Execute(Fn(0x35))), kErrFNState);
  EXPECT_EQ(static_cast<uint8_t>(dev.Execute(Fn(0x01))[4]), 0x14);

  // Refusals leave the correction begun.
  struct Case {
    const char* name;
    std::string fields;
    int error;
  };
  const Case refusals[] = {
      {"payments below the total", Sums(0, 1, {10000, 4000, 5999, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1),
       kErrPaymentTooSmall},
      {"two tax systems", Sums(0, 1, twelve, 3), kErrFNBadValue},
      {"no operation", Sums(0, 0, twelve, 1), kErrFNBadValue},
      {"correction type 2", Sums(2, 1, twelve, 1), kErrFNBadValue},
      {"short", Sums(0, 1, twelve, 1).substr(1), kErrFNBadFormat},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Error(dev.Execute(Fn(0x4A, c.fields))), c.error);
  }

  // A tag sent for the document lands in it.
  const std::string basis = Le(1174, 2) + Le(7, 2) + Le(1177, 2) + Le(3, 2) + "abc";
  ASSERT_EQ(Error(dev.Execute(Fn(0x0C, basis))), 0);
  const std::string a = dev.Execute(Fn(0x4A, Sums(1, 3, twelve, 1)));
  ASSERT_EQ(a.size(), 3u + 10u);
  ASSERT_EQ(Error(a), 0);
  EXPECT_EQ(LeAt(a, 3, 2), 1u);  // the session's first receipt
  const auto number = static_cast<uint32_t>(LeAt(a, 5, 4));
  EXPECT_EQ(LeAt(a, 9, 4), Fns().documents.back().fiscalSign);
  EXPECT_EQ(Fns().openDocument, 0);
  EXPECT_EQ(Found(dev, number), std::make_pair(int{kDocCorrection}, B({3}) + Le(10000, 5)));
  const auto body = BodyItems(dev, number);
  EXPECT_EQ(Tags(body),
            (std::vector<int>{1012, 1040, 1041, 1077, 1173, 1054, 1020, 1031, 1081, 1215,
                              1216, 1217, 1102, 1103, 1104, 1105, 1106, 1107, 1055, 1174}));
  EXPECT_EQ(Value(body, 1174), basis.substr(4));
  EXPECT_EQ(Value(body, 1173), B({1}));
  EXPECT_EQ(Value(body, 1054), B({3}));
  EXPECT_EQ(Value(body, 1020), Le(10000, 2));
  EXPECT_EQ(Value(body, 1081), Le(6000, 2));
  EXPECT_EQ(Value(body, 1102), Le(1667, 2));
  EXPECT_EQ(Value(body, 1215), B({0}));

  // FF77h: sixteen sums, the second receipt of the session; FF36h: one.
  ASSERT_EQ(Error(dev.Execute(Fn(0x35))), 0);
  std::vector<uint64_t> sixteen(16, 0);
  sixteen[0] = sixteen[1] = 500;
  sixteen[15] = 25;
  const std::string b = dev.Execute(Fn(0x77, Sums(0, 2, sixteen, 0x20)));
  ASSERT_EQ(Error(b), 0);
  EXPECT_EQ(LeAt(b, 3, 2), 2u);
  ASSERT_EQ(Error(dev.Execute(Fn(0x35))), 0);
  ASSERT_EQ(Error(dev.Execute(Fn(0x36, Le(700, 5) + B({1})))), 0);
  const auto made = Fns().corrections.corrections;
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[1].command, 0xFF77);
  EXPECT_EQ(made[1].sums, sixteen);
  EXPECT_EQ(made[1].taxType, 0x20);
  EXPECT_EQ(made[2].sums, std::vector<uint64_t>{700});
  EXPECT_EQ(Tags(BodyItems(dev, made[2].document)),
            (std::vector<int>{1012, 1040, 1041, 1077, 1054, 1020}));
}

TEST_F(FNCorrections, RegisterReceiptOpenedAsCorrection) {
  EXPECT_EQ(Error(dev.Execute(Cmd(0x8D, B({0x80})))), kErrSessionClosed);
  OpenSession();
  // Begun in the FN, no receipt opens in the register.
  ASSERT_EQ(Error(dev.Execute(Fn(0x35))), 0);
  EXPECT_EQ(Error(dev.Execute(Cmd(0x8D, B({0x80})))), kErrReceiptOpen);
  ASSERT_EQ(Error(dev.Execute(Fn(0x08))), 0);

  ASSERT_EQ(Error(dev.Execute(Cmd(0x8D, B({0x83})))), 0);
  EXPECT_EQ(Error(dev.Execute(Cmd(0x8D, B({0x80})))), kErrReceiptOpen);
  EXPECT_EQ(dev.State().cash.receiptType, 3);
  ASSERT_EQ(Error(dev.Execute(Item(1500, 0x83))), 0);
  ASSERT_EQ(Error(dev.Execute(CloseCash(2000))), 0);
  const FNDocument correction = Fns().documents.back();
  EXPECT_EQ(correction.type, kDocCorrection);
  const auto body = BodyItems(dev, correction.number);
  EXPECT_EQ(Value(body, 1054), B({4}));  // return of a buy
  EXPECT_EQ(Value(body, 1020), Le(1500, 2));
  EXPECT_NE(Value(body, 1059).find(Le(1500, 2)), std::string::npos);  // the item
  ASSERT_EQ(Fns().corrections.corrections.size(), 1u);
  EXPECT_EQ(Fns().corrections.corrections[0].command, 0x8D);

  // A cancelled correction leaves the next receipt a plain one.
  ASSERT_EQ(Error(dev.Execute(Cmd(0x8D, B({0x80})))), 0);
  ASSERT_EQ(Error(dev.Execute(Cmd(0x88))), 0);
  ASSERT_EQ(Error(dev.Execute(Item(100))), 0);
  ASSERT_EQ(Error(dev.Execute(CloseCash(100))), 0);
  EXPECT_EQ(Fns().documents.back().type, kDocReceipt);
  EXPECT_EQ(Fns().corrections.corrections.size(), 1u);
}

TEST_F(FNCorrections, AnnulmentsAndTheClosingWithDiscounts) {
  const std::string one = Le(1, 4) + Le(1500, 6);
  EXPECT_EQ(Error(dev.Execute(Cmd(0x55, one))), kErrSessionClosed);
  OpenSession();
  EXPECT_EQ(Error(dev.Execute(Cmd(0x55, one))), kErrBadLength);  // no such document
  ASSERT_EQ(Error(dev.Execute(Item(1500))), 0);
  EXPECT_EQ(Error(dev.Execute(Cmd(0x55, one))), kErrReceiptOpen);
  ASSERT_EQ(Error(dev.Execute(Item(10000))), 0);  // 115.00 in all

  // 57h: 10.00 off, then a discount of -2.5 %: 105.00 + 2.63 = 107.63.
  const std::string discounts = Le(1000, 5) + Le(0, 5) + B({0x06, 0xFF});
  const std::string paid = Le(12000, 5) + Le(0, 5) + Le(200, 5) + Le(0, 5);
  EXPECT_EQ(Error(dev.Execute(Cmd(0x57, Le(10000, 5) + Z(15) + discounts))), kErrPaymentTooSmall);
  EXPECT_EQ(Error(dev.Execute(Cmd(0x57, paid + discounts + Z(3)))), kErrBadLength);
  const std::string taxes = Le(10, 5) + Le(static_cast<uint64_t>(-20), 5) + Z(10);
  const std::string a = dev.Execute(Cmd(0x57, paid + discounts + taxes));
  ASSERT_EQ(a.size(), 2u + 6u);
  EXPECT_EQ(a.substr(0, 3), B({0x57, 0, 30}));
  EXPECT_EQ(LeAt(a, 3, 5), 12200u - 10763u);
  EXPECT_FALSE(dev.State().cash.receiptOpen);
  EXPECT_EQ(Fns().documents.back().type, kDocReceipt);
  EXPECT_EQ(Fns().documents.back().fields, B({1}) + Le(10763, 5));
  const ClosingDiscounts d = Fns().corrections.lastClosing;
  EXPECT_EQ(d.discountValue, 1000u);
  EXPECT_EQ(d.percent, -250);
  EXPECT_EQ(d.taxDiscounts, (std::vector<int64_t>{10, -20, 0, 0}));

  // The receipt is document 1 of the register: annulled once, with one sum
  // or four.
  EXPECT_EQ(Error(dev.Execute(Cmd(0x55, one))), 0);
  EXPECT_EQ(Error(dev.Execute(Cmd(0x55, one))), 0x5E);
  EXPECT_EQ(Error(dev.Execute(Cmd(0x56, Le(2, 4) + Z(24)))), kErrBadLength);
  EXPECT_EQ(Error(dev.Execute(Cmd(0x56, Le(1, 4)))), kErrBadLength);
  ASSERT_EQ(Fns().corrections.annulments.size(), 1u);
  EXPECT_EQ(Fns().corrections.annulments[0].document, 1u);
  EXPECT_EQ(Fns().corrections.annulments[0].sums, std::vector<uint64_t>{1500});
}

}  // namespace
}  // namespace velkor::emu
