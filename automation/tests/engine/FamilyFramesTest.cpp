// Each wired operation of a family, called by name through the automation
// object on a real engine, against the emulator over a pty: the command the
// device received must be the one written out here, byte for byte, and the
// device must know it.

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "automation/tests/engine/EngineHost.h"
#include "emulator/Emulator.h"
#include "engine/FiscalPrinter.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/OleVariant.h"

namespace {

using linktest::Bytes;
using linktest::Hex;

// Password 30 as every command carries it.
const std::string kPassword = "1E 00 00 00";

// A text field of the device: the CP1251 bytes, zero bytes up to Width.
std::string Field(const std::string& Hexes, size_t Width) {
  std::string t = Bytes(Hexes);
  // The larger of the two sizes is taken so that a text longer than Width is kept whole and not
  // cut. For example, the four bytes of kBread at width 40 are followed by 36 zero bytes.
  t.resize(std::max(Width, t.size()), '\0');
  return t;
}

std::string Zeros(size_t N) {
  // Built from a count because a plain literal would end at its first zero byte when converted to
  // a string.
  return std::string(N, '\0');
}

// Properties are put in the order listed and stay set on the object afterwards, so a step with few
// or no props works with what earlier steps or their answers left there. Reordering steps can
// therefore change the frames expected later.
struct TFrameStep {
  const char* member;
  std::vector<std::pair<const char*, OleVariant>> props;
  std::string frame;  // the command as the device must receive it
};

class FamilyFrames : public ::testing::Test {
 protected:
  FamilyFrames() : Emu(2), Host(new TEngineHost), Object(Host) {
    // Amounts in kopecks: the decimal point flag, read at connection.
    Emu.Device().WithState([](velkor::emu::DeviceState& s) { s.flags |= 0x0010; });
    // The port number is tied to the emulator's terminal before Connect, and must be the same 4
    // that ComNumber gets on the next line.
    linktest::MapCom(4, Emu.StartPty());
    Put("ComNumber", int32_t{4});
    Put("BaudRate", int32_t{6});
    // ProtocolType 1 goes with the emulator built for protocol 2; the two have to be changed
    // together.
    Put("ProtocolType", int32_t{1});
    Put("Timeout", int32_t{150});
    Put("Password", int32_t{30});
    Put("UseReceiptRibbon", true);
    Put("UseJournalRibbon", false);
    Host->GetDriver().UseCommandTimeout = true;
    Host->GetDriver().FCommandTimeout = 500;
    // Connecting comes last, once the device flag and all link settings are in place. EXPECT is
    // used because a fatal assertion returns from the function, which a constructor does not
    // allow.
    EXPECT_EQ(Call("Connect"), 0) << Str("ResultCodeDescription");
  }

  // If the lookup fails, the test is marked failed and the caller goes on with the id the lookup
  // left, so its Invoke is likely to report a second failure.
  DISPID Id(const char* Name) {
    std::string n = Name;
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(Object->GetIDsOfNames(IID_NULL, &n, 1, 0, &id), S_OK) << Name;
    return id;
  }
  void Put(const char* Name, OleVariant Value) {
    // Automation requires the new value of a property put to be a named argument with this id;
    // hence one argument and one name in the DISPPARAMS below. Both are locals, valid for the
    // duration of the call.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{&Value, &named, 1, 1};
    EXPECT_EQ(
        Object->Invoke(Id(Name), IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr),
        S_OK)
        << Name;
  }
  OleVariant Get(const char* Name) {
    DISPPARAMS none;
    OleVariant v;
    EXPECT_EQ(
        Object->Invoke(Id(Name), IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr),
        S_OK)
        << Name;
    return v;
  }
  std::string Str(const char* Name) { return VarToStr(Get(Name)); }
  // Two outcomes are kept apart: the HRESULT must be S_OK here, while the method's own result code
  // is returned for the caller to check.
  int32_t Call(const char* Name) {
    DISPPARAMS none;
    OleVariant v;
    EXPECT_EQ(Object->Invoke(Id(Name), IID_NULL, 0, DISPATCH_METHOD, &none, &v, nullptr, nullptr),
              S_OK)
        << Name;
    return v.lVal();
  }

  // Each step: its properties set, its member called; the device accepted
  // exactly one command of the step's code, the one written out.
  void Run(const std::vector<TFrameStep>& Steps) {
    for (const TFrameStep& s : Steps) {
      SCOPED_TRACE(s.member);
      for (const auto& [name, value] : s.props) Put(name, value);
      // Cleared after the properties are put and just before the call, so that what is collected
      // belongs to this step.
      Emu.Device().ClearReceived();
      // The description is fetched only when the check fails, since the streamed part of a gtest
      // assertion is not evaluated otherwise.
      EXPECT_EQ(Call(s.member), 0) << Str("ResultCodeDescription");
      std::vector<std::string> sent;
      // Commands are matched by their first byte, the code, so other commands the engine sends
      // around the operation are ignored. One sent twice still gives two entries and fails the
      // comparison. Every step's frame must be non-empty for this.
      for (const std::string& c : Emu.Device().Received())
        if (!c.empty() && c[0] == s.frame[0]) sent.push_back(Hex(c));
      EXPECT_EQ(sent, std::vector<std::string>{Hex(s.frame)});
    }
  }

  // Members are destroyed in reverse order, so with Emu first the emulator is still running when
  // the reference to the object is released.
  velkor::emu::Emulator Emu;
  TEngineHost* Host;
  ComPtr<IVelkor49> Object;
};

// "Хлеб" in CP1251.
const char* kBread = "D5 EB E5 E1";

TEST_F(FamilyFrames, Receipts) {
  // Quantity must stay the first entry, because the storno list below changes it by index. The
  // same list serves the sale, the returns and the buy.
  const std::vector<std::pair<const char*, OleVariant>> item = {
      {"Quantity", 1.5},          {"Price", 46.5},
      {"Department", int32_t{2}}, {"Tax1", int32_t{1}},
      {"Tax2", int32_t{0}},       {"Tax3", int32_t{0}},
      {"Tax4", int32_t{0}},       {"StringForPrinting", std::string("Хлеб")}};
  // 1.5 × 1000, 46.50 in kopecks, department 2, taxes 1 0 0 0, the name.
  const std::string line =
      Bytes(kPassword + " DC 05 00 00 00 2A 12 00 00 00 02 01 00 00 00") + Field(kBread, 40);
  const std::string noText = Zeros(40);
  // The first payment sum takes five bytes: 100.00 is 10000 kopecks, 0x2710, sent low byte first
  // as 10 27 00 00 00. The 15 zero bytes are the three other sums. The code is a parameter because
  // two different closing commands share this layout.
  auto close4 = [&](uint8_t code) {
    // 100.00 in cash, no discount, taxes 1 0 0 0, no text.
    return std::string(1, static_cast<char>(code)) + Bytes(kPassword + " 10 27 00 00 00") +
           Zeros(15) + Bytes("00 00 01 00 00 00") + noText;
  };
  const std::vector<std::pair<const char*, OleVariant>> pay = {
      {"Summ1", 100.0}, {"Summ2", 0.0},           {"Summ3", 0.0},
      {"Summ4", 0.0},   {"DiscountOnCheck", 0.0}, {"StringForPrinting", std::string()}};
  std::vector<std::pair<const char*, OleVariant>> storno = item;
  // Entry 0 is Quantity: 0.5 × 1000 is 500, 0x01F4, hence F4 01 in the storno frame.
  storno[0].second = 0.5;
  const std::vector<TFrameStep> sale = {
      {"OpenSession", {}, Bytes("E0 " + kPassword)},
      {"OpenCheck", {{"CheckType", int32_t{0}}}, Bytes("8D " + kPassword + " 00")},
      {"Sale", item, Bytes("80") + line},
      {"Storno", storno,
       Bytes("84 " + kPassword + " F4 01 00 00 00 2A 12 00 00 00 02 01 00 00 00") +
           Field(kBread, 40)},
      {"CheckSubTotal", {}, Bytes("89 " + kPassword)},
  };
  // The receipt is run in two parts because Summ1 has to be read while it still holds the
  // subtotal; the discount step that follows puts its own amount there.
  Run(sale);
  EXPECT_EQ(VarToStr(Get("Summ1")), "46.5");  // 69.75 less 23.25

  // 1.00 and 0.50 with tax 1 and "Скидка" (CP1251).
  const std::string skidka = Field("D1 EA E8 E4 EA E0", 40);
  // The sum is passed as bytes already in kopecks, low byte first: 1.00 is 100, 64 in hex, and
  // 0.50 is 50, 32 in hex.
  auto amount = [&](const char* code, const char* sum) {
    return Bytes(std::string(code) + " " + kPassword + " " + sum + " 01 00 00 00") + skidka;
  };
  const std::vector<std::pair<const char*, OleVariant>> one = {
      {"Summ1", 1.0}, {"StringForPrinting", std::string("Скидка")}};
  const std::vector<std::pair<const char*, OleVariant>> half = {
      {"Summ1", 0.5}, {"StringForPrinting", std::string("Скидка")}};
  // The receipt opened above continues here, and the excise step takes its department, taxes and
  // name from the sale item. Its Price of 10.0 replaces 46.5 until the next item step puts the
  // full list again. ReturnSale, Buy and ReturnBuy differ from the sale only in the code, since
  // the shared line starts at the password.
  const std::vector<TFrameStep> rest = {
      // Operation 0 with excise code 3, department 2, 10.00, taxes 1 0 0 0,
      // the name and the barcode's characters.
      {"ExcisableOperation",
       {{"OperationType", int32_t{0}},
        {"ExciseCode", int32_t{3}},
        {"Price", 10.0},
        {"BarCode", std::string("0123")}},
       Bytes("8F " + kPassword + " 00 03 02 E8 03 00 00 00 01 00 00 00") + Field(kBread, 40) +
           "0123"},
      {"Discount", one, amount("86", "64 00 00 00 00")},
      {"Charge", half, amount("87", "32 00 00 00 00")},
      {"StornoCharge", half, amount("8B", "32 00 00 00 00")},
      {"StornoDiscount", one, amount("8A", "64 00 00 00 00")},
      {"CloseCheck", pay, close4(0x85)},
      {"CashIncome", {{"Summ1", 1000.0}}, Bytes("50 " + kPassword + " A0 86 01 00 00")},
      {"ReturnSale", item, Bytes("82") + line},
      {"CloseCheckEx", pay,
       Bytes("8E " + kPassword + " 10 27 00 00 00") + Zeros(75) + Bytes("00 00 01 00 00 00") +
           noText},
      {"Buy", item, Bytes("81") + line},
      {"CancelCheck", {}, Bytes("88 " + kPassword)},
      {"ReturnBuy", item, Bytes("83") + line},
      {"CloseCheckWithKPK", pay, close4(0xCC)},
      {"CashIncome", {{"Summ1", 10.0}}, Bytes("50 " + kPassword + " E8 03 00 00 00")},
      {"CashOutcome", {{"Summ1", 5.0}}, Bytes("51 " + kPassword + " F4 01 00 00 00")},
      {"OpenDrawer", {{"DrawerNumber", int32_t{1}}}, Bytes("28 " + kPassword + " 01")},
      {"FeedDocument", {{"StringQuantity", int32_t{3}}}, Bytes("29 " + kPassword + " 02 03")},
      {"RepeatDocument", {}, Bytes("8C " + kPassword)},
      {"ContinuePrint", {}, Bytes("B0 " + kPassword)},
  };
  Run(rest);
  // The last close: 100.00 paid for 69.75.
  EXPECT_EQ(VarToStr(Get("Change")), "30.25");
  // Left by the close with code CC, the only one of the closing steps to bring such a text.
  EXPECT_EQ(Str("KPKStr"), "KPK 00000001");
}

TEST_F(FamilyFrames, Reports) {
  // OpenSession stands directly before the report with cleaning, which closes that session and so
  // leaves the fiscal memory a record to report on.
  const std::vector<TFrameStep> steps = {
      {"PrintReportWithoutCleaning", {}, Bytes("40 " + kPassword)},
      {"PrintDepartmentReport", {}, Bytes("42 " + kPassword)},
      {"PrintTaxReport", {}, Bytes("43 " + kPassword)},
      {"PrintCashierReport", {}, Bytes("44 " + kPassword)},
      {"PrintHourlyReport", {}, Bytes("45 " + kPassword)},
      {"PrintWareReport", {}, Bytes("46 " + kPassword)},
      {"PrintOperationReg", {}, Bytes("2C " + kPassword)},
      {"PrintOperationalTaxReport", {}, Bytes("E8 " + kPassword)},
      {"InterruptTest", {}, Bytes("2B " + kPassword)},
      {"OpenSession", {}, Bytes("E0 " + kPassword)},
      {"PrintReportWithCleaning", {}, Bytes("41 " + kPassword)},
  };
  // Sales of 123.45 and buys of 6.00 close into session 1 on 15.12.26.
  Emu.Device().WithState([](velkor::emu::DeviceState& s) {
    // Totals are in kopecks and are set before the run, so that the closing report has something
    // to store: index 0 holds the sales and index 1 the buys.
    s.cash.sessionTotals[0] = 12345;
    s.cash.sessionTotals[1] = 600;
  });
  Run(steps);
  // The number of the operator who owns password 30, the one put in the constructor.
  EXPECT_EQ(Get("OperatorNumber").lVal(), 30);

  // The fiscal memory of the classic device over that session. RNM
  // 123456789012, INN 7701234567, new tax inspector's password 77.
  const std::vector<TFrameStep> memory = {
      {"GetRangeDatesAndSessions", {}, Bytes("64 " + kPassword)},
      // The dates as the range answer left them: 15.12.26 both.
      {"FiscalReportForDatesRange",
       {{"ReportType", true}},
       Bytes("66 " + kPassword + " 01 0F 0C 1A 0F 0C 1A")},
      // 5 March 2024 up to 15 December 2026.
      {"FiscalReportForDatesRange",
       {{"ReportType", false}, {"FirstSessionDate", 45356.0}, {"LastSessionDate", 46371.0}},
       Bytes("66 " + kPassword + " 00 05 03 18 0F 0C 1A")},
      {"FiscalReportForSessionRange",
       {{"ReportType", true},
        {"FirstSessionNumber", int32_t{1}},
        {"LastSessionNumber", int32_t{1}}},
       Bytes("67 " + kPassword + " 01 01 00 01 00")},
      {"InterruptFullReport", {}, Bytes("68 " + kPassword)},
      {"GetFMRecordsSum", {{"TypeOfSumOfEntriesFM", false}}, Bytes("62 " + kPassword + " 00")},
      {"GetLastFMRecordDate", {}, Bytes("63 " + kPassword)},
      {"Fiscalization",
       {{"NewPasswordTI", int32_t{77}},
        {"RNM", std::string("123456789012")},
        {"INN", std::string("7701234567")}},
       Bytes("65 " + kPassword + " 4D 00 00 00 14 1A 99 BE 1C 87 83 07 CB 01 00")},
      {"GetFiscalizationParameters",
       {{"RegistrationNumber", int32_t{1}}},
       Bytes("69 " + kPassword + " 01")},
      {"CheckFM", {{"CheckingType", int32_t{0}}}, Bytes("6A " + kPassword + " 00")},
      {"ResetSummary", {}, Bytes("27 " + kPassword)},
      {"InitFM", {}, Bytes("61")},
  };
  // This depends on the closed session above. Dates travel as day, month and year less 2000: 45356
  // is 5 March 2024, sent as 05 03 18. Session numbers take two bytes. In the fiscalisation, RNM
  // takes five bytes and INN six, both as whole numbers with the low byte first. The first dates
  // report puts no dates, so it must follow the range request. InitFM carries no password, so its
  // frame is the code alone.
  Run(memory);
  // What the answers left in the properties: the range of the last range
  // report, the registration of the fiscalisation and its parameters.
  const std::vector<std::string> read = {Str("FirstSessionNumber"),
                                         Str("LastSessionNumber"),
                                         Str("FirstSessionDate"),
                                         Str("LastSessionDate"),
                                         Str("RNM"),
                                         Str("INN"),
                                         Str("SessionNumber"),
                                         Str("RecordCount"),
                                         Str("RegistrationNumber"),
                                         Str("FreeRegistration")};
  // Read after the whole run and compared as one list in the order above, so a mismatch shows all
  // the values together. That InitFM ran last does not clear them.
  EXPECT_EQ(read, (std::vector<std::string>{"1", "1", "15.12.2026", "15.12.2026", "123456789012",
                                            "7701234567", "1", "2", "1", "15"}));
}

TEST_F(FamilyFrames, FiscalMemorySums) {
  Emu.Device().WithState([](velkor::emu::DeviceState& s) {
    // Set before the session is opened and closed, as the sums read afterwards come from what the
    // closing stored.
    s.cash.sessionTotals[0] = 12345;
    s.cash.sessionTotals[1] = 600;
  });
  const std::vector<TFrameStep> steps = {
      {"OpenSession", {}, Bytes("E0 " + kPassword)},
      {"PrintReportWithCleaning", {}, Bytes("41 " + kPassword)},
      {"GetFMRecordsSum", {{"TypeOfSumOfEntriesFM", true}}, Bytes("62 " + kPassword + " 01")},
      {"GetLastFMRecordDate", {}, Bytes("63 " + kPassword)},
  };
  Run(steps);
  const std::vector<std::string> read = {
      Str("Summ1"), Str("Summ2"), Str("Summ3"), Str("Summ4"), Str("TypeOfLastEntryFM"),
      Str("Date")};
  // 12345 kopecks read back as 123.45 and 600 as 6, without trailing zeros; the two totals left
  // alone give 0. With the flag true the request ends in 01, where the Reports test sends 00.
  EXPECT_EQ(read, (std::vector<std::string>{"123.45", "6", "0", "0", "True", "15.12.2026"}));
}

TEST_F(FamilyFrames, ClassicSerialNumber) {
  // A device without the fiscal storage takes the serial number as four
  // bytes after the password.
  Emu.Device().WithState([](velkor::emu::DeviceState& s) { s.SetCapability("CapFN", false); });
  // The constructor connected while the device still had the capability, so the object has to
  // reconnect to work with the changed device.
  EXPECT_EQ(Call("Disconnect"), 0);
  EXPECT_EQ(Call("Connect"), 0) << Str("ResultCodeDescription");
  // The text "123" is sent as a number: 123 is 7B in hex, followed by three zero bytes.
  Run({{"SetSerialNumber",
        {{"SerialNumber", std::string("123")}},
        Bytes("60 " + kPassword + " 7B 00 00 00")}});
  EXPECT_EQ(Emu.Device().State().serialNumber, 123u);
}

TEST_F(FamilyFrames, Slips) {
  // Width 2100, length 2970, alignment 1, equal intervals 0.
  const std::vector<TFrameStep> steps = {
      {"ConfigureGeneralSlipDocument",
       {{"SlipDocumentWidth", int32_t{2100}},
        {"SlipDocumentLength", int32_t{2970}},
        {"PrintingAlignment", int32_t{1}},
        {"SlipEqualStringIntervals", int32_t{0}}},
       Bytes("7E " + kPassword + " 34 08 9A 0B 01 00")},
  };
  // Both sizes take two bytes, low byte first: 2100 is 0x0834, sent as 34 08, and 2970 is 0x0B9A,
  // sent as 9A 0B. Alignment and intervals take one byte each.
  Run(steps);
  EXPECT_EQ(Get("OperatorNumber").lVal(), 30);
}

TEST_F(FamilyFrames, Text) {
  const std::string bread = Field(kBread, 40);
  // StringForPrinting is put once and reused by the wide and the font step, so PrintString has to
  // come first. The wide line has a field of 20 bytes, half that of the others.
  const std::vector<TFrameStep> steps = {
      {"PrintString",
       {{"WrapStrings", false}, {"StringForPrinting", std::string("Хлеб")}},
       Bytes("17 " + kPassword + " 02") + bread},
      {"PrintWideString", {}, Bytes("12 " + kPassword + " 02") + Field(kBread, 20)},
      {"PrintStringWithFont",
       {{"FontType", int32_t{2}}},
       Bytes("2F " + kPassword + " 02 02") + bread},
      // "Акт" in 30 bytes, number 7.
      {"PrintDocumentTitle",
       {{"DocumentName", std::string("Акт")}, {"DocumentNumber", int32_t{7}}},
       Bytes("18 " + kPassword + " C0 EA F2") + Zeros(27) + Bytes("07 00")},
  };
  // Set one below the number expected at the end: printing the title moves the counter from 0x1233
  // to 0x1234.
  Emu.Device().WithState([](velkor::emu::DeviceState& s) { s.documentNumber = 0x1233; });
  Run(steps);
  const auto paper = Emu.Device().State().cash.paper;
  // Fatal, because taking the last line of an empty list is undefined.
  ASSERT_FALSE(paper.empty());
  // The paper shows the 7 that was sent, while the property checked below ends up with the
  // device's own number.
  EXPECT_EQ(paper.back(), "Акт N7");
  // The device's through number of the title, in place of the one sent.
  EXPECT_EQ(Get("DocumentNumber").lVal(), 0x1234);
  EXPECT_EQ(Get("OperatorNumber").lVal(), 30);
}

TEST_F(FamilyFrames, Buffers) {
  const std::vector<TFrameStep> steps = {
      {"ClearPrintBuffer", {}, Bytes("CA " + kPassword)},
      {"PrintString",
       {{"WrapStrings", false}, {"StringForPrinting", std::string("Хлеб")}},
       Bytes("17 " + kPassword + " 02") + Field(kBread, 40)},
      {"ReadPrintBufferLineNumber", {}, Bytes("C8 " + kPassword)},
      {"ReadPrintBufferLine", {{"LineNumber", int32_t{1}}}, Bytes("C9 " + kPassword + " 01 00")},
      {"ClearReportBuffer", {}, Bytes("DC " + kPassword)},
      {"PrintDepartmentReport", {}, Bytes("42 " + kPassword)},
      {"ReadReportBufferLine",
       {{"DocumentNumber", int32_t{1}}, {"LineNumber", int32_t{1}}},
       Bytes("DB " + kPassword + " 01 01")},
  };
  Run(steps);
  // The report's first line, read back from the buffer.
  EXPECT_EQ(Str("StringForPrinting"), "ОТЧЕТ ПО СЕКЦИЯМ");
  // Taken from the answers, as no step puts this property.
  EXPECT_EQ(Get("OperatorNumber").lVal(), 30);

  // Order matters here: the attribute belongs between opening and closing the non-fiscal document,
  // and the Z report needs an open session and must be in the buffer before it can be printed from
  // there. The attribute's text goes out at its own length, four bytes, without padding.
  const std::vector<TFrameStep> documents = {
      {"FinishDocument", {{"FinishDocumentMode", int32_t{1}}}, Bytes("53 " + kPassword + " 01")},
      {"PrintTrailer", {}, Bytes("54 " + kPassword)},
      {"PrintCliche", {}, Bytes("52 " + kPassword)},
      {"OutputReceipt", {{"ReceiptOutputType", int32_t{1}}}, Bytes("F1 " + kPassword + " 01")},
      {"ReprintSlipDocument", {}, Bytes("E1 " + kPassword)},
      {"OpenNonfiscalDocument", {}, Bytes("E2 " + kPassword)},
      // "Тест" in CP1251.
      {"PrintAttribute",
       {{"AttributeNumber", int32_t{1}}, {"AttributeValue", std::string("Тест")}},
       Bytes("E4 " + kPassword + " 01 D2 E5 F1 F2")},
      {"CloseNonFiscalDocument", {}, Bytes("E3 " + kPassword)},
      {"OpenSession", {}, Bytes("E0 " + kPassword)},
      {"PrintZReportInBuffer", {}, Bytes("C6 " + kPassword)},
      {"PrintZReportFromBuffer", {}, Bytes("C7 " + kPassword)},
  };
  Run(documents);
  // The Z report reached the paper only from the buffer.
  const auto paper = Emu.Device().State().cash.paper;
  // Exactly one heading is expected: two would mean that forming the report in the buffer had
  // printed it as well, and none that the second command printed nothing.
  EXPECT_EQ(std::count(paper.begin(), paper.end(), "ОТЧЕТ С ГАШЕНИЕМ"), 1);
}

}  // namespace
