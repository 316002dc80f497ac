// The frame's units without a driver: the page class tokens, the page list,
// the clearing of the registration data, the baud-rate codes, the driver
// version check and the window's caption.

#include <QApplication>
#include <memory>
#include <string>

#include "foundation/ui/BaseForm.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "wizard/fmuCheckStatus.h"
#include "wizard/fmuConnectDevice.h"
#include "wizard/fmuFinalMessage.h"
#include "wizard/fmuMain.h"
#include "wizard/untController.h"
#include "wizard/untDriver.h"

namespace wizardtest {
namespace {

TEST(WizardPages, AClassTokenMatchesItsClassAndTheClassesDerivedFromIt) {
  // Qt needs its application object before any widget is constructed, so this precedes the pages.
  velkor::ui::testing::TestApplication();
  TWizardPages pages;
  auto* first = new TfmFinalMessage();
  auto* close1 = new TFmCheckStatusBeforeCloseFN();
  auto* reg = new TFmCheckStatusBeforeRegistration();
  auto* close2 = new TFmCheckStatusBeforeCloseFN();
  // The casts give the braced list one element type, which the loop needs to deduce it. Each
  // SetOwner appends, so this order fixes the indices checked below: first 0, close1 1, reg 2,
  // close2 3.
  for (TWizardPage* p : {static_cast<TWizardPage*>(first), static_cast<TWizardPage*>(close1),
                         static_cast<TWizardPage*>(reg), static_cast<TWizardPage*>(close2)})
    p->SetOwner(&pages);
  ASSERT_EQ(pages.Count(), 4);
  EXPECT_EQ(close2->Index(), 3);
  // The first instance is always the one found.
  EXPECT_EQ(pages.PageByClass(PageClass<TFmCheckStatusBeforeCloseFN>()), close1);
  EXPECT_EQ(pages.IndexOfClass(PageClass<TFmCheckStatusBeforeCloseFN>()), 1);
  // No page here is created as a plain TfmCheckStatus. The base token matches the derived pages,
  // and close1 at 1 comes before reg and close2.
  EXPECT_EQ(pages.PageByClass(PageClass<TfmCheckStatus>()), close1);
  EXPECT_EQ(pages.PageByClass(PageClass<TFmCheckStatusBeforeRegistration>()), reg);
  EXPECT_EQ(pages.PageByClass(PageClass<TfmConnectDevice>()), nullptr);
  // A default-made token names no class and so matches no page.
  EXPECT_EQ(pages.IndexOfClass(TWizardPageClass()), -1);
  EXPECT_TRUE(PageClass<TfmCheckStatus>() == PageClass<TfmCheckStatus>());
  // Equality compares the exact class, unlike the search above, where the base token also finds
  // derived pages.
  EXPECT_FALSE(PageClass<TfmCheckStatus>() == PageClass<TFmCheckStatusBeforeCloseFN>());

  velkor::ui::SetTag(reg, 7);
  EXPECT_EQ(pages.PageIndexByTag(7), 2);
  EXPECT_EQ(pages.PageIndexByTag(8), -1);
  EXPECT_EQ(pages.IndexOf(nullptr), -1);
  // With four pages the valid indices are 0 to 3; 4 is the first past the end, and both sides give
  // null.
  EXPECT_EQ(pages.GetItem(4), nullptr);
  EXPECT_EQ(pages.GetItem(-1), nullptr);

  // A page moves from one list to the end of another, and leaves it when freed.
  TWizardPages other;
  // Changing the owner takes the page out of its old list, so the pages behind it move down:
  // close1 goes from 1 to 0.
  first->SetOwner(&other);
  EXPECT_EQ(pages.Count(), 3);
  EXPECT_EQ(close1->Index(), 0);
  EXPECT_EQ(other.IndexOf(first), 0);
  delete close1;
  EXPECT_EQ(pages.Count(), 2);
  EXPECT_EQ(pages.GetItem(0), reg);
  // Without an owner the page has index -1 and no list will free it, so the test deletes it
  // itself.
  first->SetOwner(nullptr);
  EXPECT_EQ(other.Count(), 0);
  EXPECT_EQ(first->Index(), -1);
  delete first;
  // The list frees the pages it still holds.
}

TEST(WizardController, ClearingTheRegistrationDataKeepsWhatIsNotCollectedAgain) {
  TRegParams& r = Controller().RegParams;
  // The controller's data is shared by the whole process, so the test starts from defaults and
  // restores them at its end.
  r = TRegParams();
  r.FirstTime = true;
  r.OFDEnabled = true;
  r.NewFN = true;
  r.INN = r.RNM = r.User = r.Cashier = r.Address = r.AutomatNumber = "x";
  r.TaxOfficeURL = r.SenderEmail = r.PayPlace = r.OFDName = r.OFDUrl = r.OFDINN = "x";
  r.OFDServer = r.CashierINN = r.ServerKM = r.FNSerial = r.KKTSerial = "x";
  // Every value set here differs from its cleared one, or the checks below would pass even if
  // nothing were cleared.
  r.TaxSystem = r.Agent = r.WorkMode = r.WorkModeEx = 1;
  r.ReasonCode = r.FFD = 2;
  r.OFDPort = r.PortKM = 7779;
  r.ReasonCodesEx = 5;
  Controller().ClearRegParams();
  for (const std::string* s :
       {&r.INN, &r.RNM, &r.User, &r.Cashier, &r.Address, &r.AutomatNumber, &r.TaxOfficeURL,
        &r.SenderEmail, &r.PayPlace, &r.OFDName, &r.OFDUrl, &r.OFDINN, &r.OFDServer, &r.CashierINN})
    EXPECT_TRUE(s->empty());
  // Cleared choices become 255 rather than 0, since 0 is a real value for some of them, such as
  // WorkMode; the OFD port does go to 0.
  for (int v : {r.TaxSystem, r.Agent, r.WorkMode, r.WorkModeEx}) EXPECT_EQ(v, 255);
  EXPECT_EQ(r.ReasonCode, 255);
  EXPECT_EQ(r.FFD, 255);
  EXPECT_EQ(r.OFDPort, 0);
  EXPECT_TRUE(r.FirstTime && r.OFDEnabled && r.NewFN);
  EXPECT_EQ(r.ServerKM, "x");
  EXPECT_EQ(r.FNSerial, "x");
  EXPECT_EQ(r.KKTSerial, "x");
  EXPECT_EQ(r.PortKM, 7779);
  EXPECT_EQ(r.ReasonCodesEx, 5u);
  r = TRegParams();
}

TEST(WizardDriverUnits, BaudRateCodes) {
  // A rate's position is its code, so 115200 is code 6.
  const int rates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
  for (int code = 0; code < 10; ++code) {
    EXPECT_EQ(TVelkorBaudrate::BaudrateToCode(rates[code]), code);
    EXPECT_EQ(TVelkorBaudrate::CodeToBaudrate(code), rates[code]);
  }
  // An unlisted rate falls back to code 6, so the conversion does not always round-trip: 14400
  // gives 6, which reads back as 115200.
  for (int rate : {0, 1200, 14400, 1000000, -9600})
    EXPECT_EQ(TVelkorBaudrate::BaudrateToCode(rate), 6);
  for (int code : {-1, 10, 12, 255}) EXPECT_EQ(TVelkorBaudrate::CodeToBaudrate(code), 115200);
}

TEST(WizardConnection, TheDriverMustBeNoOlderThan4_13_0_594) {
  struct {
    uint32_t V[4];
    bool Accepted;
  } cases[] = {
      {{4, 13, 0, 594}, true},     {{4, 13, 0, 600}, true}, {{4, 14, 0, 0}, true},
      {{5, 20, 0, 0}, true},       {{4, 13, 1, 0}, true},   {{4, 13, 0, 593}, false},
      {{4, 12, 99, 9999}, false},  {{1, 0, 0, 0}, false},   {{0, 0, 0, 0}, false},
      {{3, 99, 99, 99999}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DriverVersionAccepted(c.V[0], c.V[1], c.V[2], c.V[3]), c.Accepted)
        << c.V[0] << "." << c.V[1] << "." << c.V[2] << "." << c.V[3];
  // Both texts spell out the minimum version, so raising it means changing them along with the
  // cases above.
  EXPECT_EQ(OldDriverText().toStdString(),
            "Внимание! Установленная версия драйвера ФР меньше минимальной\r\n"
            "Для корректной работы необходима версия не ниже 4.13.0.594");
  EXPECT_EQ(NoDriverText().toStdString(),
            "Внимание! Не установлен драйвер ФР\r\n"
            "Для корректной работы установите драйвер версии не ниже 4.13.0.594 и перезапустите "
            "приложение");
}

TEST(WizardConnection, TheCaptionCarriesTheVersionAndTheEdition) {
  // The flag only appends the edition mark. The window and log tests expect the unmarked caption
  // too, so a new version number must be changed there as well.
  EXPECT_EQ(WizardCaption(false).toStdString(), "Корват: Velwizard 5.20.0.0 (64-bit)");
  EXPECT_EQ(WizardCaption(true).toStdString(), "Корват: Velwizard 5.20.0.0 (64-bit) [Q8]");
}

}  // namespace
}  // namespace wizardtest
