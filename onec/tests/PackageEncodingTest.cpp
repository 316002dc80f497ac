// A receipt package handed to the 3.x and 2.2 add-ins as a file's bytes, as
// the 1C platform drives them against the emulator on a pty: windows-1251
// declared and UTF-16 with its mark reach the paper with their letters; an
// encoding that cannot be read is refused before anything is sent.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "onec/tests/AddinHost.h"
#include "onec/tests/DeviceTestSupport.h"
#include "onec/tests/OnecTestSupport.h"
#include "platform/testing/TestSupport.h"

namespace packageencoding {

using onectest::TAddinHost;

// Passed to the call that opens the shift, for the 3.x and the 2.2 add-in alike. It is proper
// UTF-8 under a UTF-8 declaration, so the encodings under test come in with the packages alone.
constexpr const char* kInput =
    R"(<?xml version="1.0" encoding="UTF-8"?><InputParameters>)"
    R"(<Parameters CashierName="Кассир Петрова" CashierVATIN="500100732259"/></InputParameters>)";

// "Хлеб" and "Сыр" as windows-1251 bytes.
const std::string kBread1251 = "\xD5\xEB\xE5\xE1";
// Neither name is valid UTF-8 in these bytes: D5 and D1 each promise a continuation byte, and
// neither EB nor FB is one. The undeclared case relies on this for its "Invalid UTF-8" error.
const std::string kCheese1251 = "\xD1\xFB\xF0";

// A sale of two lines paid in cash, with its declaration.
std::string Sale30(const std::string& Declaration, const std::string& First,
                   const std::string& Second) {
  // The names are pasted in as raw bytes and Declaration is only a label, so the caller must make
  // the two agree. The rest is ASCII, the same bytes in windows-1251, KOI8-R and UTF-8, which lets
  // one template serve each of them. The amounts 10 and 20 add up to Cash 30.
  return Declaration +
         R"(<CheckPackage><Parameters CashierName="K" OperationType="1" TaxationSystem="0"/>)"
         R"(<Positions><FiscalString Name=")" +
         First +
         R"(" Quantity="1" PriceWithDiscount="10" AmountWithDiscount="10" VATRate="none" )"
         R"(DiscountAmount="0" PaymentMethod="4" CalculationSubject="1"/>)"
         R"(<FiscalString Name=")" +
         Second +
         R"(" Quantity="1" PriceWithDiscount="20" AmountWithDiscount="20" VATRate="none" )"
         R"(DiscountAmount="0" PaymentMethod="4" CalculationSubject="1"/></Positions>)"
         R"(<Payments Cash="30" ElectronicPayment="0" PrePayment="0" PostPayment="0" )"
         R"(Barter="0"/></CheckPackage>)";
}

// The same sale under the 2.2 attribute names, such as PaymentType for OperationType and
// SumWithDiscount for AmountWithDiscount, with its own set of payment attributes. Keep names and
// amounts in step with Sale30, as one set of checks serves both.
std::string Sale22(const std::string& Declaration, const std::string& First,
                   const std::string& Second) {
  return Declaration +
         R"(<CheckPackage><Parameters CashierName="K" PaymentType="1" TaxVariant="0"/>)"
         R"(<Positions><FiscalString Name=")" +
         First +
         R"(" Quantity="1" PriceWithDiscount="10" SumWithDiscount="10" DiscountSum="0" )"
         R"(Tax="20"/><FiscalString Name=")" +
         Second +
         R"(" Quantity="1" PriceWithDiscount="20" SumWithDiscount="20" DiscountSum="0" )"
         R"(Tax="20"/></Positions><Payments Cash="30" ElectronicPayment="0" )"
         R"(AdvancePayment="0" Credit="0" CashProvision="0"/></CheckPackage>)";
}

// UTF-8 text as UTF-16 little-endian bytes after their mark (the text here
// holds the basic plane only).
std::string Utf16Le(std::string_view Text) {
  std::string out = "\xFF\xFE";
  for (size_t i = 0; i < Text.size();) {
    const auto b = static_cast<uint8_t>(Text[i]);
    char32_t cp = b;
    // The lead byte gives the length of the sequence: three bytes from E0 up, two from C0 up, else
    // one. Text must be well-formed UTF-8, since the continuation bytes are read without a look at
    // the length. "Х" is D0 A5, so 10h << 6 | 25h makes 425h.
    if (b >= 0xE0) {
      cp = (b & 0x0F) << 12 | (Text[i + 1] & 0x3F) << 6 | (Text[i + 2] & 0x3F);
      i += 3;
    } else if (b >= 0xC0) {
      cp = (b & 0x1F) << 6 | (Text[i + 1] & 0x3F);
      i += 2;
    } else {
      ++i;
    }
    // The low byte goes first, to match the FF FE mark: 425h is written as 25 04. ASCII gets a
    // zero high byte, so the result holds zero bytes and must travel as a std::string with its
    // length.
    out += static_cast<char>(cp & 0xFF);
    out += static_cast<char>(cp >> 8);
  }
  return out;
}

// A negative Second compares the first byte only; otherwise the command must have a second byte
// that matches too. Empty commands are passed over.
bool Received(const std::vector<std::string>& All, uint8_t First, int Second = -1) {
  for (const std::string& c : All)
    if (!c.empty() && static_cast<uint8_t>(c[0]) == First &&
        (Second < 0 || (c.size() > 1 && static_cast<uint8_t>(c[1]) == Second)))
      return true;
  return false;
}

class PackageEncodingTest : public onectest::AddinDeviceTest {
 protected:
  // The add-in with its device connected and a shift open; the DeviceID.
  std::string Start(TAddinHost& Host, bool Is30) {
    // Taken before the add-in connects. The emulator outlives each host within the test, so the
    // second add-in may find the shift already opened by the first, and opening is then left out.
    const bool closed = Emu.Device().State().mode == 4;
    if (Is30) {
      const std::string id = ConnectEquipment(Host);
      if (closed) {
        EXPECT_TRUE(Host("ОткрытьСмену", id, kInput, OleVariant()).AsBool());
      }
      return id;
    }
    const std::string id = ConnectWithParameters(Host);
    if (closed) {
      // The 2.2 method takes three trailing arguments where the 3.x one takes a single one.
      EXPECT_TRUE(
          Host("ОткрытьСмену", id, kInput, OleVariant(), OleVariant(), OleVariant()).AsBool());
    }
    return id;
  }

  bool Printed(const std::string& Start) {
    // The name has to begin the line; what follows it on the paper is ignored.
    for (const std::string& line : Emu.Device().State().cash.paper)
      if (line.rfind(Start, 0) == 0) return true;
    return false;
  }
};

TEST_F(PackageEncodingTest, AFilesBytesAreReadInTheirDeclaredEncodingOrRefusedUnsent) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "end to end in the release build";
  const std::string cp1251 = R"(<?xml version="1.0" encoding="windows-1251"?>)";
  const std::string koi8 = R"(<?xml version="1.0" encoding="KOI8-R"?>)";
  // Rows of one interface stand together, so the add-in is changed only once. A row with an Error
  // expects that exact text from LastError; a row with nullptr expects a finished receipt.
  const struct {
    const char* Name;
    bool Is30;
    std::string Package;
    const char* Error;  // nullptr: the receipt is made with both names
  } cases[] = {
      {"3.x windows-1251", true, Sale30(cp1251, kBread1251, kCheese1251), nullptr},
      {"3.x UTF-16", true,
       Utf16Le(Sale30(R"(<?xml version="1.0" encoding="UTF-16"?>)", "Хлеб", "Сыр")), nullptr},
      {"3.x KOI8-R", true, Sale30(koi8, "\xE8\xCC\xC5\xC2", "\xF3\xD9\xD2"),
       "FFFFFFF8h, Unsupported XML encoding KOI8-R"},
      {"3.x windows-1251 undeclared", true, Sale30("", kBread1251, kCheese1251),
       "FFFFFFF8h, Invalid UTF-8 in XML text"},
      {"2.2 windows-1251", false, Sale22(cp1251, kBread1251, kCheese1251), nullptr},
      {"2.2 KOI8-R", false, Sale22(koi8, "\xE8\xCC\xC5\xC2", "\xF3\xD9\xD2"),
       "FFFFFFF8h, Unsupported XML encoding KOI8-R"},
  };
  std::unique_ptr<TAddinHost> host;
  bool is30 = false;
  std::string id;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The add-in is kept from row to row while the interface stays the same, so a refused package
    // must also leave it fit for the next one.
    if (!host || c.Is30 != is30) {
      // One add-in at a time holds the port.
      host.reset();
      is30 = c.Is30;
      host = std::make_unique<TAddinHost>(is30 ? "Addin.Velkor1C30" : "Addin.Velkor1C22");
      ASSERT_TRUE(*host);
      id = Start(*host, is30);
    }
    // The list is dropped here so that the one taken after the call speaks for this receipt and
    // not for connecting or opening the shift.
    Commands();
    // Successful rows print the same two names, so paper left from an earlier row would let
    // Printed succeed for a receipt that never came out.
    Emu.Device().WithState([](velkor::emu::DeviceState& s) { s.cash.paper.clear(); });
    const OleVariant result = is30 ? (*host)("СформироватьЧек", id, false, c.Package, OleVariant())
                                   : (*host)("СформироватьЧек", id, false, c.Package, OleVariant(),
                                             OleVariant(), OleVariant(), OleVariant());
    const std::vector<std::string> sent = Commands();
    // A refusal has to come before the device hears of the receipt. It is checked from three
    // sides: the result and its error text, the commands sent, and the mode the emulator is left
    // in.
    if (c.Error) {
      EXPECT_FALSE(result.AsBool());
      EXPECT_EQ(host->LastError(), c.Error);
      EXPECT_FALSE(Received(sent, 0x8D)) << "the receipt opened";
      EXPECT_FALSE(Received(sent, 0xFF, 0x46)) << "an item";
      EXPECT_FALSE(Received(sent, 0xFF, 0x45)) << "the close";
      EXPECT_NE(Emu.Device().State().mode, 8);
      continue;
    }
    EXPECT_TRUE(result.AsBool()) << host->LastError();
    EXPECT_TRUE(Received(sent, 0xFF, 0x45)) << "the close";
    EXPECT_TRUE(Printed("Хлеб")) << "the first name";
    EXPECT_TRUE(Printed("Сыр")) << "the second name";
    // Neither the package nor its names hold a question mark, so one on the paper would mean a
    // letter lost in conversion.
    for (const std::string& line : Emu.Device().State().cash.paper)
      EXPECT_EQ(line.find('?'), std::string::npos) << line;
  }
}

}  // namespace packageencoding
