// The one-step correction receipt of an FFD 1.05 device on the emulator: the
// totals and tax sums the FN gets, the building command by rate, and the FN
// document cancelled when the device refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DriverError.h"
#include "onec/tests/Device1C3OnEmulator.h"

namespace {

// Sends correction packages through doProcessCheckCorrectionOld and compares the commands and the
// record kept by the emulated FN. The builder fixes the payments at 100 cash and 20.5 electronic,
// so each list of sums expected here starts with 12050, 10000, 2050 in kopecks, and only the
// operation type and the positions vary. The fixture opens the device and sets its format version
// before each test. Commands() hands over what was sent since its previous call, so later counts
// in a test start from zero.
std::string Correction(const std::string& OperationType, const std::string& Positions) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><CheckPackage>)"
         R"(<Parameters CashierName="Кассир" CashierINN="500100732259" OperationType=")" +
         OperationType +
         R"(" TaxationSystem="1">)"
         R"(<CorrectionData Type="1" Description="Акт" Date="2024-03-15T14:30:00" )"
         R"(Number="N5"/></Parameters><Positions>)" +
         Positions +
         R"(</Positions><Payments Cash="100" ElectronicPayment="20.5" PrePayment="0" )"
         R"(PostPayment="0" Barter="0"/></CheckPackage>)";
}

// The two amounts add up to the 120.5 paid. The 5 % tax is 100 * 5 / 105 = 4.76; the 0 % item
// carries a tax of 0.01 so that its tax sum can be told from its amount.
const char* const kFivePercent =
    R"(<FiscalString Name="Хлеб" Quantity="1" PriceWithDiscount="100" AmountWithDiscount="100" )"
    R"(DiscountAmount="0" VATRate="5" VATAmount="4.76"/>)"
    R"(<FiscalString Name="Вода" Quantity="1" PriceWithDiscount="20.5" AmountWithDiscount="20.5" )"
    R"(DiscountAmount="0" VATRate="0" VATAmount="0.01"/>)";

class Devices1C3CorrectionTest : public onectest::Receipt3DeviceTest {
 protected:
  void SetUp() override {
    Receipt3DeviceTest::SetUp();
    Open3();
    // Set after Open3, so that nothing the open does to the version can override it.
    Device3->SetFFDVersion(2);
  }

  std::vector<velkor::emu::FNCorrection> Corrections() {
    return Emu.Device().State().fn.corrections.corrections;
  }
};

TEST_F(Devices1C3CorrectionTest, FivePercentTaxGoesInSumm13WithTheSixteenSums) {
  Device3->doProcessCheckCorrectionOld(Correction("1", kFivePercent));
  EXPECT_TRUE(Device3->PrintedOK());
  const std::vector<std::string> all = Commands();
  std::vector<int> tags;
  for (const auto& c : OfFN(all, 0x0C)) tags.push_back(TagOf(c));
  // Comparing vectors fixes the order too: cashier INN, then the description, number and date of
  // the correction's basis.
  EXPECT_EQ(tags, (std::vector<int>{1203, 1177, 1179, 1178}));
  for (const auto& c : OfFN(all, 0x0C)) {
    if (TagOf(c) == 1178) {
      // The package says 14:30, which would be 1710513000; the time of day has to be dropped.
      EXPECT_EQ(velkor::emu::Le(TagValue(c), 0, 4), 1710460800u) << "the day at 00:00:00";
    }
  }

  ASSERT_EQ(Corrections().size(), 1u);
  // Copied, because Corrections() returns a temporary and a reference to its last element would
  // dangle.
  const velkor::emu::FNCorrection k = Corrections().back();
  EXPECT_EQ(k.command, 0xFF77);
  EXPECT_EQ(k.correctionType, 1);
  EXPECT_EQ(k.calculationSign, 1);
  EXPECT_EQ(k.taxType, 2) << "taxation system 1";
  // Total, five payment kinds, then the taxes: index 8 holds the 0 % item's 0.01 and index 12, the
  // thirteenth sum, the 4.76 at 5 %.
  const std::vector<uint64_t> sums = {12050, 10000, 2050, 0, 0, 0, 0, 0, 1, 0, 0, 0, 476, 0, 0, 0};
  EXPECT_EQ(k.sums, sums) << "the 0 % item adds its tax sum, not its amount";
  EXPECT_EQ(Emu.Device().State().fn.openDocument, 0);
}

TEST_F(Devices1C3CorrectionTest, GoodsAtOneRateSendTheirTaxSumsAdded) {
  // The two 20 % items stand apart, with the 10 % one between them, so the sums must be gathered
  // by rate and not by neighbouring lines.
  const char* const positions =
      R"(<FiscalString Name="Хлеб" Quantity="1" PriceWithDiscount="60" AmountWithDiscount="60" )"
      R"(DiscountAmount="0" VATRate="20" VATAmount="10"/>)"
      R"(<FiscalString Name="Вода" Quantity="1" PriceWithDiscount="20.5" )"
      R"(AmountWithDiscount="20.5" DiscountAmount="0" VATRate="10" VATAmount="1.86"/>)"
      R"(<FiscalString Name="Молоко" Quantity="1" PriceWithDiscount="40" AmountWithDiscount="40" )"
      R"(DiscountAmount="0" VATRate="20" VATAmount="6.67"/>)";
  Device3->doProcessCheckCorrectionOld(Correction("1", positions));
  EXPECT_TRUE(Device3->PrintedOK());
  ASSERT_EQ(Corrections().size(), 1u);
  // Without a 5 % item twelve sums are enough; indexes 6 and 7 hold the 20 % and 10 % taxes.
  const std::vector<uint64_t> sums = {12050, 10000, 2050, 0, 0, 0, 1667, 186, 0, 0, 0, 0};
  EXPECT_EQ(Corrections().back().sums, sums) << "20 %: 10.00 + 6.67, 10 %: 1.86";
}

TEST_F(Devices1C3CorrectionTest, NoItemsBuildWithTwelveSums) {
  Device3->doProcessCheckCorrectionOld(Correction("1", ""));
  EXPECT_TRUE(Device3->PrintedOK());
  ASSERT_EQ(Corrections().size(), 1u);
  EXPECT_EQ(Corrections().back().command, 0xFF4A);
  // The total still comes out as 12050 with no positions to add up, so it rests on the payments.
  const std::vector<uint64_t> sums = {12050, 10000, 2050, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Corrections().back().sums, sums);
}

TEST_F(Devices1C3CorrectionTest, RefusedBuildCancelsTheFNDocument) {
  // A calculation sign the FN does not know.
  try {
    Device3->doProcessCheckCorrectionOld(Correction("9", kFivePercent));
    ADD_FAILURE() << "no error";
  } catch (const EDriverError& e) {
    EXPECT_GT(e.ErrorCode, 0) << "the device's code";
  }
  EXPECT_FALSE(Device3->PrintedOK());
  const std::vector<std::string> all = Commands();
  // The build did reach the FN, so the refusal is the device's and not an early check of the
  // package.
  ASSERT_FALSE(OfFN(all, 0x77).empty());
  ASSERT_EQ(OfFN(all, 0x08).size(), 1u) << "the FN document cancelled";
  EXPECT_TRUE(Corrections().empty());
  EXPECT_EQ(Emu.Device().State().fn.openDocument, 0);

  // A package that does not read cancels as well, and the device goes on.
  EXPECT_THROW(Device3->doProcessCheckCorrectionOld("<CheckPackage><Parameters/></CheckPackage>"),
               std::exception);
  // One again and not two, since the earlier cancel was already taken by the previous Commands().
  EXPECT_EQ(OfFN(Commands(), 0x08).size(), 1u);
  Device3->doProcessCheckCorrectionOld(Correction("2", ""));
  EXPECT_TRUE(Device3->PrintedOK());
  // Neither failed attempt left a record, so the good receipt is the only one.
  EXPECT_EQ(Corrections().size(), 1u);
}

}  // namespace
