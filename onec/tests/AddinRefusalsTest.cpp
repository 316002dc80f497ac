// What the add-ins of interfaces 3.x, 2.2 and 1.1 refuse, as the 1C platform
// drives them against the emulator on a pty: an amount whose fixed-point form
// does not fit, a receipt package without its CheckPackage root or its
// Parameters, one that is not well-formed XML or holds no line, a required
// line amount left empty and a measure that does not fit its tag. Each
// answers false with its text, and the device's record shows that no
// receipt, item or cash document went out for it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "onec/tests/AddinHost.h"
#include "onec/tests/DeviceTestSupport.h"
#include "onec/tests/OnecTestSupport.h"
#include "platform/testing/TestSupport.h"

namespace addinrefusals {

using onectest::TAddinHost;

constexpr const char* kInput =
    R"(<?xml version="1.0" encoding="UTF-8"?><InputParameters>)"
    R"(<Parameters CashierName="Кассир Петрова" CashierVATIN="500100732259"/></InputParameters>)";

// The largest amount a package's decimal can hold: as the double a close
// takes, its fixed-point form no longer fits.
constexpr const char* kTopDecimal = "922337203685477.5807";

// A 3.x sale of one line paid in cash; with Second, a line of 120 before it.
std::string Sale30(const std::string& Line, const std::string& Cash = "120", bool Second = false) {
  return R"(<CheckPackage><Parameters CashierName="К" OperationType="1" TaxationSystem="0"/>)"
         R"(<Positions>)" +
         std::string(Second ? R"(<FiscalString Name="Первый" Quantity="1" PriceWithDiscount="120" )"
                              R"(AmountWithDiscount="120" VATRate="none" DiscountAmount="0"/>)"
                            : "") +
         R"(<FiscalString Name="Товар" Quantity="1" )" + Line +
         R"( DiscountAmount="0" PaymentMethod="4" CalculationSubject="1"/></Positions>)"
         R"(<Payments Cash=")" +
         Cash +
         R"(" ElectronicPayment="0" PrePayment="0" PostPayment="0" )"
         R"(Barter="0"/></CheckPackage>)";
}

// A 2.2 sale of one line paid in cash; with a SecondSum, a second line of
// that sum after it.
std::string Sale22(const std::string& Amount, const std::string& Cash = "120",
                   const char* SecondSum = nullptr) {
  return R"(<CheckPackage><Parameters CashierName="К" PaymentType="1" TaxVariant="0"/>)"
         R"(<Positions><FiscalString Name="Товар" Quantity="1" PriceWithDiscount=")" +
         Amount + R"(" SumWithDiscount=")" + Amount + R"(" DiscountSum="0" Tax="20"/>)" +
         (SecondSum ? std::string(R"(<FiscalString Name="Второй" Quantity="1" )"
                                  R"(PriceWithDiscount="120" SumWithDiscount=")") +
                          SecondSum + R"(" DiscountSum="0" Tax="20"/>)"
                    : std::string()) +
         R"(</Positions>)"
         R"(<Payments Cash=")" +
         Cash +
         R"(" ElectronicPayment="0" AdvancePayment="0" Credit="0" )"
         R"(CashProvision="0"/></CheckPackage>)";
}

// The package with its line named Name instead.
std::string WithName(std::string Package, const std::string& Name) {
  const std::string name = R"(Name="Товар")";
  return Package.replace(Package.find(name), name.size(), "Name=\"" + Name + "\"");
}

// Packages with nothing to pay: text lines alone, and of 2.2 one with no
// line at all too.
constexpr const char* kNoLine30 =
    R"(<CheckPackage><Parameters CashierName="К" OperationType="1" TaxationSystem="0"/>)"
    R"(<Positions><TextString Text="Спасибо"/></Positions><Payments Cash="0" )"
    R"(ElectronicPayment="0" PrePayment="0" PostPayment="0" Barter="0"/></CheckPackage>)";
constexpr const char* kNoLine22 =
    R"(<CheckPackage><Parameters CashierName="К" PaymentType="1" TaxVariant="0"/>)"
    R"(<Positions/><Payments Cash="0" ElectronicPayment="0" AdvancePayment="0" Credit="0" )"
    R"(CashProvision="0"/></CheckPackage>)";
constexpr const char* kTextOnly22 =
    R"(<CheckPackage><Parameters CashierName="К" PaymentType="1" TaxVariant="0"/>)"
    R"(<Positions><TextString Text="Спасибо"/></Positions><Payments Cash="0" )"
    R"(ElectronicPayment="0" AdvancePayment="0" Credit="0" CashProvision="0"/></CheckPackage>)";

// The add-in's error text after a false answer, empty after a true one.
std::string Refusal(TAddinHost& Host, const OleVariant& Result) {
  return Result.AsBool() ? std::string() : Host.LastError();
}

// A command the device must not have received for a refusal: its first
// byte, or FFh and the FN command.
struct TCode {
  uint8_t First;
  int Second;  // -1: a one-byte command
  const char* Name;
};
constexpr TCode kOpen{0x8D, -1, "the receipt opened"};
constexpr TCode kItem{0xFF, 0x46, "the FN item"};
constexpr TCode kClose{0xFF, 0x45, "the FN close"};
constexpr TCode kCashIn{0x50, -1, "the cash deposit"};
constexpr TCode kSale{0x80, -1, "the sale"};

bool Received(const std::vector<std::string>& All, const TCode& Code) {
  for (const std::string& c : All)
    if (!c.empty() && static_cast<uint8_t>(c[0]) == Code.First &&
        (Code.Second < 0 || (c.size() > 1 && static_cast<uint8_t>(c[1]) == Code.Second)))
      return true;
  return false;
}

class AddinRefusalsTest : public onectest::AddinDeviceTest {
 protected:
  // The add-in of ProgID with its device connected and a shift open; the
  // DeviceID.
  std::string Start(TAddinHost& Host, const std::string& ProgID) {
    // The emulator's shift outlives the add-in that opened it.
    const bool closed = Emu.Device().State().mode == 4;
    if (ProgID == "Addin.Velkor1C30") {
      const std::string id = ConnectEquipment(Host);
      if (closed) {
        EXPECT_EQ(Refusal(Host, Host("ОткрытьСмену", id, kInput, OleVariant())), "");
      }
      return id;
    }
    const std::string id = ConnectWithParameters(Host);
    if (!closed) return id;
    if (ProgID == "Addin.Velkor1C22") {
      EXPECT_EQ(
          Refusal(Host, Host("ОткрытьСмену", id, kInput, OleVariant(), OleVariant(), OleVariant())),
          "");
    } else {
      EXPECT_EQ(Refusal(Host, Host("ОткрытьСмену", id)), "");
    }
    return id;
  }
};

TEST_F(AddinRefusalsTest, AmountsThatDoNotFitAndPackagesWithoutParametersSendNothing) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "end to end in the release build";
  using TCall = std::function<std::string(TAddinHost&, const std::string&)>;
  auto check30 = [](const std::string& Package) -> TCall {
    return [Package](TAddinHost& H, const std::string& Id) {
      return Refusal(H, H("СформироватьЧек", Id, false, Package, OleVariant()));
    };
  };
  auto check22 = [](const std::string& Package) -> TCall {
    return [Package](TAddinHost& H, const std::string& Id) {
      return Refusal(H, H("СформироватьЧек", Id, false, Package, OleVariant(), OleVariant(),
                          OleVariant(), OleVariant()));
    };
  };
  const std::string price = "Ошибка FNOperation: Неверное значение свойства Price.";
  const std::string sale =
      Sale30(R"(PriceWithDiscount="120" AmountWithDiscount="120" VATRate="none")");
  const struct {
    const char* name;
    const char* progID;
    TCall call;
    std::string error;
    std::vector<TCode> absent;
  } cases[] = {
      // 9e14 fits the fixed-point form and the driver refuses it for its
      // field; 1e15 does not fit and goes the same way.
      {"3.x price 9e14",
       "Addin.Velkor1C30",
       check30(Sale30(R"(PriceWithDiscount="9e14" AmountWithDiscount="9e14" VATRate="none")")),
       "FFFFFFF7h, " + price,
       {kItem, kClose}},
      {"3.x price 1e15",
       "Addin.Velkor1C30",
       check30(Sale30(R"(PriceWithDiscount="1e15" AmountWithDiscount="1e15" VATRate="none")")),
       "FFFFFFF7h, " + price,
       {kItem, kClose}},
      // A negative price: before the receipt opens.
      {"3.x price -120",
       "Addin.Velkor1C30",
       check30(Sale30(R"(PriceWithDiscount="-120" AmountWithDiscount="120" VATRate="none")")),
       "FFFFFFF7h, " + price,
       {kOpen, kItem, kClose}},
      {"3.x second price -0.01",
       "Addin.Velkor1C30",
       check30(Sale30(R"(PriceWithDiscount="-0.01" AmountWithDiscount="0" VATRate="none")", "120",
                      true)),
       "FFFFFFF7h, " + price,
       {kOpen, kItem, kClose}},
      {"3.x VAT 1e300",
       "Addin.Velkor1C30",
       check30(Sale30(
           R"(PriceWithDiscount="120" AmountWithDiscount="120" VATRate="20" VATAmount="1e300")")),
       "FFFFFFF7h, Ошибка FNOperation: Неверное значение свойства TaxValue.",
       {kItem, kClose}},
      // The close refused cancels the receipt.
      {"3.x cash at the top",
       "Addin.Velkor1C30",
       check30(Sale30(R"(PriceWithDiscount="120" AmountWithDiscount="120" VATRate="none")",
                      kTopDecimal)),
       "FFFFFFF7h, Ошибка закрытия чека: Неверное значение свойства Summ1.",
       {kClose}},
      // A required line amount present and empty fails the whole package
      // before anything of it goes out.
      {"3.x second AmountWithDiscount empty",
       "Addin.Velkor1C30",
       check30(
           Sale30(R"(PriceWithDiscount="120" AmountWithDiscount="" VATRate="none")", "240", true)),
       "FFFFFFF8h, Wrong Double XML Value AmountWithDiscount: ",
       {kOpen, kItem, kClose}},
      // Tag 2108 holds one byte: refused before the item goes out.
      {"3.x MeasureOfQuantity 9999",
       "Addin.Velkor1C30",
       check30(Sale30(
           R"(PriceWithDiscount="120" AmountWithDiscount="120" VATRate="none" MeasureOfQuantity="9999")")),
       "FFFFFFF7h, Ошибка FNOperation: Неверное значение свойства MeasureOfQuantity.",
       {kItem, kClose}},
      // A name the parser would cut at the reference or turn into "???".
      {"3.x name holding &#x0;",
       "Addin.Velkor1C30",
       check30(WithName(sale, "Мо&#x0;локо")),
       "FFFFFFF8h, Invalid character reference in XML text",
       {kOpen, kItem, kClose}},
      {"3.x name holding &#xD800;",
       "Addin.Velkor1C30",
       check30(WithName(sale, "Мо&#xD800;локо")),
       "FFFFFFF8h, Invalid character reference in XML text",
       {kOpen, kItem, kClose}},
      {"3.x a second root after the package",
       "Addin.Velkor1C30",
       check30(sale + "<CheckPackage/>"),
       "FFFFFFF8h, More than one document element",
       {kOpen, kItem, kClose}},
      {"3.x text lines alone, nothing paid",
       "Addin.Velkor1C30",
       check30(kNoLine30),
       "FFFFFFF8h, Error XML Positions node: receipt has no FiscalString",
       {kOpen, kClose}},
      {"3.x cash-in 1e15",
       "Addin.Velkor1C30",
       [](TAddinHost& H, const std::string& Id) {
         return Refusal(H, H("НапечататьЧекВнесенияВыемки", Id, kInput, 1e15));
       },
       "FFFFFFF7h, Неверное значение свойства Summ1.",
       {kCashIn}},
      {"3.x <Receipt/>",
       "Addin.Velkor1C30",
       check30("<Receipt/>"),
       "FFFFFFF8h, Error XML CheckPackage node ",
       {kOpen, kClose}},
      {"3.x <CheckPackage/>",
       "Addin.Velkor1C30",
       check30("<CheckPackage/>"),
       "FFFFFFF8h, Error XML Parameters node ",
       {kOpen, kClose}},
      {"3.x correction <Nothing/>",
       "Addin.Velkor1C30",
       [](TAddinHost& H, const std::string& Id) {
         return Refusal(H, H("СформироватьЧекКоррекции", Id, "<Nothing/>", OleVariant()));
       },
       "FFFFFFF8h, Error XML CheckPackage node ",
       {kOpen, kClose}},
      {"2.2 price 1e15",
       "Addin.Velkor1C22",
       check22(Sale22("1e15")),
       "FFFFFFF7h, " + price,
       {kItem, kClose}},
      {"2.2 price -120",
       "Addin.Velkor1C22",
       check22(Sale22("-120")),
       "FFFFFFF7h, " + price,
       {kOpen, kItem, kClose}},
      {"2.2 second SumWithDiscount empty",
       "Addin.Velkor1C22",
       check22(Sale22("120", "240", "")),
       "FFFFFFF8h, Wrong Double XML Value SumWithDiscount: ",
       {kOpen, kItem, kClose}},
      {"2.2 cash at the top",
       "Addin.Velkor1C22",
       check22(Sale22("120", kTopDecimal)),
       "FFFFFFF7h, Ошибка закрытия чека: Неверное значение свойства Summ1.",
       {kClose}},
      {"2.2 no line, nothing paid",
       "Addin.Velkor1C22",
       check22(kNoLine22),
       "FFFFFFF8h, Error XML Positions node: receipt has no FiscalString",
       {kOpen, kClose}},
      {"2.2 text lines alone, nothing paid",
       "Addin.Velkor1C22",
       check22(kTextOnly22),
       "FFFFFFF8h, Error XML Positions node: receipt has no FiscalString",
       {kOpen, kClose}},
      {"2.2 name holding &#x0;",
       "Addin.Velkor1C22",
       check22(WithName(Sale22("120"), "Мо&#x0;локо")),
       "FFFFFFF8h, Invalid character reference in XML text",
       {kOpen, kItem, kClose}},
      {"2.2 cash-in 1e15",
       "Addin.Velkor1C22",
       [](TAddinHost& H, const std::string& Id) {
         return Refusal(H, H("НапечататьЧекВнесенияВыемки", Id, kInput, 1e15));
       },
       "FFFFFFF7h, Неверное значение свойства Summ1.",
       {kCashIn}},
      {"2.2 <Receipt/>",
       "Addin.Velkor1C22",
       check22("<Receipt/>"),
       "FFFFFFF8h, Error XML CheckPackage node ",
       {kOpen, kClose}},
      {"2.2 <CheckPackage/>",
       "Addin.Velkor1C22",
       check22("<CheckPackage/>"),
       "FFFFFFF8h, Error XML Parameters node ",
       {kOpen, kClose}},
      {"1.1 cash-in 1e15",
       "Addin.Velkor1C11",
       [](TAddinHost& H, const std::string& Id) {
         return Refusal(H, H("НапечататьЧекВнесенияВыемки", Id, 1e15));
       },
       "FFFFFFF7h, Неверное значение свойства Summ1.",
       {kCashIn}},
      // The classic interface keeps its receipt open after a failed item,
      // for 1C to cancel.
      {"1.1 price 1e15",
       "Addin.Velkor1C11",
       [](TAddinHost& H, const std::string& Id) {
         EXPECT_EQ(Refusal(H, H("ОткрытьЧек", Id, true, false, true, OleVariant(), OleVariant())),
                   "");
         const std::string text =
             Refusal(H, H("НапечататьФискСтроку", Id, "Товар", 1.0, 1e15, 1e15, 1, 0.0));
         EXPECT_EQ(Refusal(H, H("ОтменитьЧек", Id)), "");
         return text;
       },
       "FFFFFFF7h, Неверное значение свойства Price.",
       {kSale}},
  };
  // One add-in at a time holds the port.
  std::unique_ptr<TAddinHost> host;
  std::string progID, id;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.progID != progID) {
      host.reset();
      progID = c.progID;
      host = std::make_unique<TAddinHost>(progID);
      ASSERT_TRUE(*host);
      id = Start(*host, progID);
    }
    Commands();
    EXPECT_EQ(c.call(*host, id), c.error);
    const std::vector<std::string> sent = Commands();
    for (const TCode& code : c.absent) EXPECT_FALSE(Received(sent, code)) << code.Name;
    // Nothing is left open on the device.
    EXPECT_NE(Emu.Device().State().mode, 8);
  }
}

}  // namespace addinrefusals
