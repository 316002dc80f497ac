// What the FN refuses in the data a cash program hands it, from the host's
// side: each refusal with the FN's error byte and nothing of the command
// kept or printed; the warning of a document the OFD has not confirmed; and
// the operation registers the FN's receipts count.

#include "emulator/EmulatorFNChecks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorDeviceSetup.h"
#include "emulator/EmulatorFN.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "emulator/tests/FNTestSupport.h"
#include "foundation/TextEncoding.h"

namespace velkor::emu {
// Named: the test units are compiled in batches, where unnamed namespaces meet.
namespace fnrefusals {
namespace {

const std::string kNone5(5, '\xFF');

// FF46h: operation 1, quantity 1, price, the sum (none: five FFh), no tax
// amount, rate 1, department 1, payment signs, name.
std::string Item(int64_t price, const std::string& name, int paymentItem = 1, int paymentType = 4,
                 int operation = 1, const std::string& sum = kNone5) {
  return Fn(0x46, B({operation}) + Le(1000000, 6) + Le(static_cast<uint64_t>(price), 5) + sum +
                      kNone5 + B({1, 1, paymentType, paymentItem}) + UnicodeToAnsi(name, 1251));
}

// FF0Dh: operation 1, quantity 1, price, no discount, a charge, department
// 1, the tax byte (rate 1), name.
std::string DiscountItem(int64_t price, const std::string& name, uint64_t charge = 0,
                         uint8_t tax = 1) {
  return Fn(0x0D, B({1}) + Le(1000, 5) + Le(static_cast<uint64_t>(price), 5) + Le(0, 5) +
                      Le(charge, 5) + B({1, tax}) + Le(0, 5) + UnicodeToAnsi(name, 1251) +
                      B({0, 0}));
}

// FF44h: the same with no tax amount, its name filled to 215 bytes.
std::string DiscountTaxItem(uint8_t tax) {
  std::string name = UnicodeToAnsi("Хлеб", 1251);
  name.resize(215, '\0');
  return Fn(0x44, B({1}) + Le(1000, 5) + Le(1000, 5) + Le(0, 5) + Le(0, 5) + Le(0, 5) +
                      B({1, tax}) + Le(0, 5) + name);
}

std::string CloseCash(uint64_t cash, int taxSystem = 1) {
  return Fn(0x45,
            Le(cash, 5) + std::string(75, '\0') + B({0}) + std::string(30, '\0') + B({taxSystem}));
}

// The register's sale (80h) of one piece and its closing in cash (85h).
std::string Sale(int64_t price) {
  return Cmd(0x80, Le(1000, 5) + Le(static_cast<uint64_t>(price), 5) + B({1}) + Z(4) +
                       UnicodeToAnsi("Хлеб", 1251));
}
std::string ClassicClose(uint64_t cash) {
  return Cmd(0x85, Le(cash, 5) + Z(15) + Z(2) + Z(4));
}

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 24 * kHour;

void Later(EmulatorDevice& dev, int64_t seconds) {
  dev.WithState([seconds](DeviceState& s) { MoveClock(s, seconds); });
}

// FF06h: INN and registration number blank-filled, tax system 1, work mode 0.
std::string Registration(std::string inn, std::string rnm) {
  inn.resize(12, ' ');
  rnm.resize(20, ' ');
  return Fn(0x06, inn + rnm + B({1, 0}));
}

uint8_t ErrorOf(EmulatorDevice& dev, const std::string& command) {
  return Error(dev.Execute(command));
}

void OpenSession(EmulatorDevice& dev) {
  ASSERT_EQ(ErrorOf(dev, Cmd(0xE0)), 0);
}

void OpenReceipt(EmulatorDevice& dev) {
  OpenSession(dev);
  ASSERT_EQ(ErrorOf(dev, Item(1000, "Хлеб")), 0);
}

// A shift opened 25 hours ago, and one with a receipt of the register or
// of the FN open in it since then.
void ShiftOf25Hours(EmulatorDevice& dev) {
  OpenSession(dev);
  Later(dev, 25 * kHour);
}
void RegisterReceiptOf25Hours(EmulatorDevice& dev) {
  OpenSession(dev);
  ASSERT_EQ(ErrorOf(dev, Sale(1000)), 0);
  Later(dev, 25 * kHour);
}
void FNReceiptOf25Hours(EmulatorDevice& dev) {
  OpenReceipt(dev);
  Later(dev, 25 * kHour);
}

// The device's date as the FN keeps dates: year - 2000, month, day.
void Today(const DeviceState& s, uint8_t* date) {
  date[0] = s.date[2];
  date[1] = s.date[1];
  date[2] = s.date[0];
}

// The registration's message has waited 31 days for its ticket; the shift
// was opened a day ago, when it had waited 30.
void MessageOf31Days(EmulatorDevice& dev) {
  dev.WithState([](DeviceState& s) {
    SetFNBacklog(s, 1);
    MoveClock(s, -31 * kDay);
    Today(s, s.fn.documents.back().date);
    MoveClock(s, 30 * kDay);
  });
  OpenSession(dev);
  Later(dev, kDay);
}

// The FN's validity ended yesterday.
void ExpiredFN(EmulatorDevice& dev) {
  dev.WithState([](DeviceState& s) {
    MoveClock(s, -kDay);
    Today(s, s.fn.validity);
    MoveClock(s, kDay);
  });
}

void FreshFN(EmulatorDevice& dev) {
  dev.WithState([](DeviceState& s) { MakeFreshFN(s); });
  ASSERT_EQ(ErrorOf(dev, Fn(0x05)), 0);
}

// Re-registered (its INN and registration number kept) in these tax
// systems alone.
void ReregisteredIn(EmulatorDevice& dev, int taxSystems) {
  ASSERT_EQ(ErrorOf(dev, Fn(0x05, B({2}))), 0);
  ASSERT_EQ(ErrorOf(dev, Fn(0x34, std::string("7701234560  ") + "0000000001036455    " +
                                      B({taxSystems, 0, 1}))),
            0);
}
void ReceiptInOneTaxSystem(EmulatorDevice& dev) {
  ReregisteredIn(dev, 0x01);
  OpenReceipt(dev);
}
void CorrectionInOneTaxSystem(EmulatorDevice& dev) {
  ReregisteredIn(dev, 0x01);
  OpenSession(dev);
  ASSERT_EQ(ErrorOf(dev, Fn(0x35)), 0);
}

int Register(EmulatorDevice& dev, int number) {
  const std::string a = dev.Execute(Cmd(0x1B, B({number})));
  EXPECT_EQ(Error(a), 0);
  return a.size() >= 5 ? static_cast<int>(LeAt(a, 3, 2)) : -1;
}

TEST(FNRefusals, WhatAnFNRefusesIsAnsweredWithItsErrorAndLeavesNoTrace) {
  struct Case {
    const char* name;
    std::function<void(EmulatorDevice&)> prepare;
    std::string command;
    int error;
  };
  const std::string twelve =
      B({0, 1}) + Le(10000, 5) + Le(10000, 5) + std::string(50, '\0') + B({1});
  // A receipt opened with no item; the second with a tag of the buyer's.
  const auto emptyReceipt = [](EmulatorDevice& dev) {
    OpenSession(dev);
    ASSERT_EQ(ErrorOf(dev, Cmd(0x8D, B({0}))), 0);
  };
  const auto emptyReceiptWithTag = [&](EmulatorDevice& dev) {
    emptyReceipt(dev);
    ASSERT_EQ(ErrorOf(dev, Fn(0x0C, FNTlv(1008, "a@b.ru"))), 0);
  };
  const Case cases[] = {
      // The sum given (or the charge) keeps the item's sum above zero.
      {"a negative price", OpenSession, Item(-12000, "Хлеб", 1, 4, 1, Le(12000, 5)),
       kErrFNBadValue},
      {"a negative price with a charge", OpenSession, DiscountItem(-12000, "Хлеб", 24000),
       kErrFNBadValue},
      {"an item with no name", OpenSession, Item(1000, ""), kErrFNMissingData},
      {"an item with a discount and no name", OpenSession, DiscountItem(1000, ""),
       kErrFNMissingData},
      // An item's VAT rate (1199) is required: a tax byte of none.
      {"an item with a discount and no VAT rate", OpenSession, DiscountItem(1000, "Хлеб", 0, 0),
       kErrFNBadValue},
      {"an item with a discount, a tax amount and no VAT rate", OpenSession, DiscountTaxItem(0),
       kErrFNBadValue},
      {"a second item with a discount and no VAT rate", OpenReceipt,
       DiscountItem(1000, "Хлеб", 0, 0), kErrFNBadValue},
      {"payment item sign 200", OpenSession, Item(1000, "Хлеб", 200), kErrFNBadValue},
      {"payment item sign 28", OpenSession, Item(1000, "Хлеб", 28), kErrFNBadValue},
      {"payment type sign 8", OpenSession, Item(1000, "Хлеб", 1, 8), kErrFNBadValue},
      {"a fraction of 5/3",
       [](EmulatorDevice& dev) {
         OpenReceipt(dev);
         ASSERT_EQ(ErrorOf(dev, Fn(0x4D, FNTlv(1293, B({5})))), 0);
       },
       Fn(0x4D, FNTlv(1294, B({3}))), kErrFNBadRequisite},
      {"a fraction of 0/3", OpenReceipt, Fn(0x4D, FNTlv(1293, B({0})) + FNTlv(1294, B({3}))),
       kErrFNBadRequisite},
      {"tag 0 with no document open", nullptr, Fn(0x0C, FNTlv(0, "x")), kErrReceiptClosed},
      {"tag 65535 with no document open", nullptr, Fn(0x0C, FNTlv(65535, "x")), kErrReceiptClosed},
      {"a tag in an open session, no document open", OpenSession, Fn(0x0C, FNTlv(1008, "a@b.ru")),
       kErrReceiptClosed},
      {"a session opened six years before the last document",
       [](EmulatorDevice& dev) { dev.WithState([](DeviceState& s) { s.date[2] = 20; }); },
       Cmd(0xE0), kErrFNDateTime},
      {"a shift closed into the buffer six years before the last document",
       [](EmulatorDevice& dev) {
         OpenSession(dev);
         dev.WithState([](DeviceState& s) { s.date[2] = 20; });
       },
       Cmd(0xC6), kErrFNDateTime},
      {"a receipt closed a minute before the last document",
       [](EmulatorDevice& dev) {
         OpenReceipt(dev);
         dev.WithState([](DeviceState& s) {
           s.time[0] = 11;
           s.time[1] = 59;
         });
       },
       CloseCash(1000), kErrFNDateTime},
      {"a registration with a wrong INN check digit", FreshFN,
       Registration("7701234567", "0000000001034791"), kErrBadInn},
      {"a registration with both check digits of a 12-digit INN wrong", FreshFN,
       Registration("500100732269", "0000000002001061"), kErrBadInn},
      // Each check digit on its own: the other one holds over the digits
      // before it.
      {"a registration with a 12-digit INN's wrong 11th digit only", FreshFN,
       Registration("500100732266", "0000000002001061"), kErrBadInn},
      {"a registration with a 12-digit INN's wrong 12th digit only", FreshFN,
       Registration("500100732258", "0000000002001061"), kErrBadInn},
      {"a registration with an INN of 11 digits", FreshFN,
       Registration("77012345601", "0000000001036455"), kErrBadInn},
      {"a registration number with a wrong check", FreshFN,
       Registration("7701234560", "0000000001036456"), kErrFNBadValue},
      {"a registration number of another device", FreshFN,
       Registration("7701234560", "0000000002001061"), kErrFNBadValue},
      {"a correction without its begin", OpenSession, Fn(0x4A, twelve), kErrFNState},
      // Requisites the FN does not take.
      {"a cashier's INN of letters", OpenReceipt, Fn(0x0C, FNTlv(1203, "ABCDEFGHIJKL")),
       kErrFNBadRequisite},
      {"a cashier's INN of 11 digits", OpenReceipt, Fn(0x0C, FNTlv(1203, "77012345601 ")),
       kErrFNBadRequisite},
      {"a buyer's e-mail of 101 bytes", OpenReceipt,
       Fn(0x0C, FNTlv(1008, std::string(95, 'a') + "@b.ru")), kErrFNBadRequisite},
      {"a cashier of 200 bytes", OpenReceipt, Fn(0x0C, FNTlv(1021, std::string(200, 'a'))),
       kErrFNBadRequisite},
      {"two tax systems at once", OpenReceipt, Fn(0x0C, FNTlv(1055, B({3}))), kErrFNBadRequisite},
      {"no tax system", OpenReceipt, Fn(0x0C, FNTlv(1055, B({0}))), kErrFNBadRequisite},
      {"a receipt closed in two tax systems at once", OpenReceipt, CloseCash(1000, 3),
       kErrFNBadValue},
      {"agent signs of 200", OpenReceipt, Fn(0x0C, FNTlv(1057, B({200}))), kErrFNBadRequisite},
      // What the FN puts into a receipt from its registration, and a tax
      // system the registration lacks.
      {"the user's INN sent into a receipt", OpenReceipt, Fn(0x0C, FNTlv(1018, "7701234560  ")),
       kErrFNUnpermitted},
      {"the registration number sent into a receipt", OpenReceipt,
       Fn(0x0C, FNTlv(1037, "0000000001036455    ")), kErrFNUnpermitted},
      {"the user's INN among an item's tags", OpenReceipt, Fn(0x4D, FNTlv(1018, "7701234560  ")),
       kErrFNUnpermitted},
      {"the registration number sent into a correction receipt", CorrectionInOneTaxSystem,
       Fn(0x0C, FNTlv(1037, "0000000001036455    ")), kErrFNUnpermitted},
      {"a receipt closed in a tax system the registration lacks", ReceiptInOneTaxSystem,
       CloseCash(1000, 2), kErrFNNotRegistered},
      {"a receipt of ten tax amounts closed in a tax system the registration lacks",
       ReceiptInOneTaxSystem,
       Fn(0x76, Le(1000, 5) + std::string(75, '\0') + B({0}) + std::string(50, '\0') + B({0x20})),
       kErrFNNotRegistered},
      {"a tax system the registration lacks sent into a receipt", ReceiptInOneTaxSystem,
       Fn(0x0C, FNTlv(1055, B({4}))), kErrFNNotRegistered},
      {"a correction in a tax system the registration lacks", CorrectionInOneTaxSystem,
       Fn(0x4A, B({0, 1}) + Le(10000, 5) + Le(10000, 5) + std::string(50, '\0') + B({2})),
       kErrFNNotRegistered},
      // Requisites over the FN's lengths or not of what they hold.
      {"an additional requisite of 17 bytes", OpenReceipt,
       Fn(0x0C, FNTlv(1192, std::string(17, '1'))), kErrFNBadRequisite},
      {"a buyer of 257 bytes", OpenReceipt, Fn(0x0C, FNTlv(1227, std::string(257, 'a'))),
       kErrFNBadRequisite},
      {"a buyer's INN with letters", OpenReceipt, Fn(0x0C, FNTlv(1228, "7701234AB0  ")),
       kErrFNBadRequisite},
      {"a buyer's INN with letters in the buyer's data", OpenReceipt,
       Fn(0x0C, FNTlv(1256, FNTlv(1227, "Ivanov") + FNTlv(1228, "7701234AB0  "))),
       kErrFNBadRequisite},
      {"a buyer of 257 bytes in the buyer's data", OpenReceipt,
       Fn(0x0C, FNTlv(1256, FNTlv(1227, std::string(257, 'a')))), kErrFNBadRequisite},
      {"a measure the table of measures lacks", OpenReceipt, Fn(0x4D, FNTlv(2108, B({13}))),
       kErrFNBadRequisite},
      {"a measure of no byte", OpenReceipt, Fn(0x4D, FNTlv(2108, "")), kErrFNBadRequisite},
      {"an additional requisite twice in one command", OpenReceipt,
       Fn(0x0C, FNTlv(1192, "A1") + FNTlv(1192, "A2")), kErrFNDuplicate},
      {"an additional requisite sent again",
       [](EmulatorDevice& dev) {
         OpenReceipt(dev);
         ASSERT_EQ(ErrorOf(dev, Fn(0x0C, FNTlv(1192, "A1"))), 0);
       },
       Fn(0x0C, FNTlv(1192, "A2")), kErrFNDuplicate},
      {"a cashier's INN of letters among an item's tags", OpenReceipt,
       Fn(0x4D, FNTlv(1203, "ABCDEFGHIJKL")), kErrFNBadRequisite},
      {"a cashier's INN of letters before a cash core's item",
       [](EmulatorDevice& dev) {
         dev.WithState([](DeviceState& s) { s.SetCapability("CapVazuRovo", true); });
         OpenSession(dev);
       },
       Fn(0x4D, FNTlv(1203, "ABCDEFGHIJKL")), kErrFNBadRequisite},
      // An item's requisites over their lengths or not of what they hold.
      {"an item's code of 33 bytes", OpenReceipt, Fn(0x4D, FNTlv(1162, std::string(33, '\x05'))),
       kErrFNBadRequisite},
      {"an item's additional requisite of 65 bytes", OpenReceipt,
       Fn(0x4D, FNTlv(1191, std::string(65, 'a'))), kErrFNBadRequisite},
      {"a country of four letters", OpenReceipt, Fn(0x4D, FNTlv(1230, "ABCD")),
       kErrFNBadRequisite},
      {"a country of three letters", OpenReceipt, Fn(0x4D, FNTlv(1230, "ABC")),
       kErrFNBadRequisite},
      {"a country of two digits", OpenReceipt, Fn(0x4D, FNTlv(1230, "64")), kErrFNBadRequisite},
      {"an item's agent signs of 128", OpenReceipt, Fn(0x4D, FNTlv(1222, B({128}))),
       kErrFNBadRequisite},
      {"a supplier's INN with letters", OpenReceipt, Fn(0x4D, FNTlv(1226, "12ab        ")),
       kErrFNBadRequisite},
      // The user's requisite: a name and a value within their lengths.
      {"a user requisite's name of 65 bytes", OpenReceipt,
       Fn(0x0C, FNTlv(1084, FNTlv(1085, std::string(65, 'n')) + FNTlv(1086, "v"))),
       kErrFNBadRequisite},
      {"a user requisite's value of 257 bytes", OpenReceipt,
       Fn(0x0C, FNTlv(1084, FNTlv(1085, "n") + FNTlv(1086, std::string(257, 'v')))),
       kErrFNBadRequisite},
      {"a user requisite inside a user requisite", OpenReceipt,
       Fn(0x0C, FNTlv(1084, FNTlv(1084, FNTlv(1085, "n") + FNTlv(1086, "v")))),
       kErrFNBadRequisite},
      {"a user requisite with a buyer's e-mail in it", OpenReceipt,
       Fn(0x0C, FNTlv(1084, FNTlv(1085, "n") + FNTlv(1086, "v") + FNTlv(1008, "a@b.ru"))),
       kErrFNBadRequisite},
      {"a user requisite with its name twice", OpenReceipt,
       Fn(0x0C, FNTlv(1084, FNTlv(1085, "n") + FNTlv(1085, "m") + FNTlv(1086, "v"))),
       kErrFNBadRequisite},
      {"a user requisite whose value runs past its end", OpenReceipt,
       Fn(0x0C, FNTlv(1084, FNTlv(1085, "n") + FNTlv(1086, "value").substr(0, 7))),
       kErrFNBadRequisite},
      // Data that is not whole TLV items: nothing of it is kept.
      {"a requisite whose length runs past its data", OpenReceipt,
       Fn(0x0C, B({0xA8, 0x04, 0x64, 0x00, 0x41, 0x42})), kErrFNBadRequisite},
      {"a requisite after a whole one, its header cut short", OpenReceipt,
       Fn(0x0C, FNTlv(1192, "A1") + B({0xA8, 0x04, 0x02})), kErrFNBadRequisite},
      {"an item's requisite whose length runs past its data", OpenReceipt,
       Fn(0x4D, FNTlv(1191, "abc").substr(0, 6)), kErrFNBadRequisite},
      {"a requisite before a cash core's item whose length runs past its data",
       [](EmulatorDevice& dev) {
         dev.WithState([](DeviceState& s) { s.SetCapability("CapVazuRovo", true); });
         OpenSession(dev);
       },
       Fn(0x4D, FNTlv(1191, "abc").substr(0, 6)), kErrFNBadRequisite},
      {"the buyer's data whose last item runs past it", OpenReceipt,
       Fn(0x0C, FNTlv(1256, FNTlv(1227, "Ivanov").substr(0, 8))), kErrFNBadRequisite},
      // The buyer's phone or e-mail goes into a receipt once.
      {"a buyer's e-mail twice in one command", OpenReceipt,
       Fn(0x0C, FNTlv(1008, "a@b.ru") + FNTlv(1008, "+79990001122")), kErrFNDuplicate},
      {"a buyer's phone after the e-mail",
       [](EmulatorDevice& dev) {
         OpenReceipt(dev);
         ASSERT_EQ(ErrorOf(dev, Fn(0x0C, FNTlv(1008, "a@b.ru"))), 0);
       },
       Fn(0x0C, FNTlv(1008, "+79990001122")), kErrFNDuplicate},
      // What the FN forms itself, and what a sale receipt never carries.
      {"the date and time sent into a receipt", OpenReceipt,
       Fn(0x0C, FNTlv(1012, Le(1767225600, 4))), kErrFNUnpermitted},
      {"the document's number among an item's tags", OpenReceipt, Fn(0x4D, FNTlv(1040, Le(7, 4))),
       kErrFNUnpermitted},
      {"the document's number sent into a shift's opening",
       [](EmulatorDevice& dev) { ASSERT_EQ(ErrorOf(dev, Fn(0x41)), 0); },
       Fn(0x0C, FNTlv(1040, Le(7, 4))), kErrFNUnpermitted},
      {"a correction's kind sent into a sale", OpenReceipt, Fn(0x0C, FNTlv(1173, B({1}))),
       kErrFNUnpermitted},
      {"re-registration reasons sent into a receipt", OpenReceipt,
       Fn(0x0C, FNTlv(1205, Le(4, 4))), kErrFNUnpermitted},
      {"an item of no quantity and no sum", OpenSession,
       Fn(0x46, B({1}) + Le(0, 6) + Le(1000, 5) + Le(0, 5) + kNone5 + B({1, 1, 4, 1}) + "x"),
       kErrFNBadValue},
      {"an item of no quantity", OpenSession,
       Fn(0x46, B({1}) + Le(0, 6) + Le(1000, 5) + kNone5 + kNone5 + B({1, 1, 4, 1}) + "x"),
       kErrFNBadValue},
      // A shift over 24 hours: the register's own byte for its commands.
      {"a sale 25 hours into the shift", ShiftOf25Hours, Sale(1000), kErrShiftOver24Hours},
      {"a receipt opened 25 hours into the shift", ShiftOf25Hours, Cmd(0x8D, B({0})),
       kErrShiftOver24Hours},
      {"an FN item 25 hours into the shift", ShiftOf25Hours, Item(1000, "Хлеб"), kErrFNShiftOver},
      {"a correction begun 25 hours into the shift", ShiftOf25Hours, Fn(0x35), kErrFNShiftOver},
      {"a receipt of the register closed 25 hours into the shift", RegisterReceiptOf25Hours,
       ClassicClose(1000), kErrShiftOver24Hours},
      {"a second item 25 hours into the shift", FNReceiptOf25Hours, Item(1000, "Хлеб"),
       kErrFNShiftOver},
      {"an FN receipt closed 25 hours into the shift", FNReceiptOf25Hours, CloseCash(1000),
       kErrFNShiftOver},
      // A receipt with no item.
      {"a receipt of the register closed with no item",
       [](EmulatorDevice& dev) {
         OpenSession(dev);
         ASSERT_EQ(ErrorOf(dev, Cmd(0x8D, B({0}))), 0);
       },
       ClassicClose(0), kErrFNMissingData},
      {"a receipt closed by the FN with no item",
       [](EmulatorDevice& dev) {
         OpenSession(dev);
         ASSERT_EQ(ErrorOf(dev, Cmd(0x8D, B({0}))), 0);
         ASSERT_EQ(ErrorOf(dev, Fn(0x0C, FNTlv(1008, "a@b.ru"))), 0);
       },
       CloseCash(0), kErrFNMissingData},
      // The other closings: 16 payment sums, the KPK line, the discounts,
      // the FN's ten tax amounts.
      {"a receipt closed with 16 sums and no item", emptyReceipt, Cmd(0x8E, Z(80) + Z(2) + Z(4)),
       kErrFNMissingData},
      {"a receipt closed with the KPK line and no item", emptyReceipt,
       Cmd(0xCC, Z(20) + Z(2) + Z(4)), kErrFNMissingData},
      {"a receipt closed with discounts and no item", emptyReceipt, Cmd(0x57, Z(20) + Z(10) + Z(2)),
       kErrFNMissingData},
      {"a receipt closed by the FN with ten taxes and no item", emptyReceiptWithTag,
       Fn(0x76, Z(80) + B({0}) + Z(50) + B({1})), kErrFNMissingData},
      // A message the OFD has not had for over 30 days.
      {"a shift opened while a message has waited 31 days",
       [](EmulatorDevice& dev) {
         MessageOf31Days(dev);
         ASSERT_EQ(ErrorOf(dev, Cmd(0x41)), 0);
       },
       Cmd(0xE0), kErrFNMessageWait},
      {"a sale while a message has waited 31 days", MessageOf31Days, Sale(1000), kErrFNMessageWait},
      {"an FN item while a message has waited 31 days", MessageOf31Days, Item(1000, "Хлеб"),
       kErrFNMessageWait},
      // The FN's validity date past.
      {"a shift opened after the FN's validity", ExpiredFN, Cmd(0xE0), kErrFNExpired},
      {"a sale after the FN's validity",
       [](EmulatorDevice& dev) {
         OpenSession(dev);
         ExpiredFN(dev);
       },
       Sale(1000), kErrFNExpired},
      {"an FN receipt closed after the FN's validity",
       [](EmulatorDevice& dev) {
         OpenReceipt(dev);
         ExpiredFN(dev);
       },
       CloseCash(1000), kErrFNExpired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatorDevice dev;
    if (c.prepare) c.prepare(dev);
    if (::testing::Test::HasFatalFailure()) return;
    const FNState before = dev.State().fn;
    const uint32_t documentNumber = dev.State().documentNumber;
    const uint8_t mode = dev.State().mode;
    const std::vector<std::string> paper = dev.State().cash.paper;
    EXPECT_EQ(ErrorOf(dev, c.command), c.error);
    EXPECT_EQ(dev.State().mode, mode);
    EXPECT_EQ(dev.State().cash.paper, paper);
    const FNState after = dev.State().fn;
    EXPECT_EQ(after.documents.size(), before.documents.size());
    EXPECT_EQ(after.receiptItems, before.receiptItems);
    EXPECT_EQ(after.pendingTags, before.pendingTags);
    EXPECT_EQ(after.receipt.tagsBefore, before.receipt.tagsBefore);
    EXPECT_EQ(after.registrations.size(), before.registrations.size());
    EXPECT_EQ(after.lifeState, before.lifeState);
    EXPECT_EQ(dev.State().documentNumber, documentNumber);
  }
}

TEST(FNRefusals, WhatAnFNTakesStillGoesThrough) {
  EmulatorDevice dev;
  FreshFN(dev);
  // A 10-digit INN, then a 12-digit one on a re-registration, each with
  // the registration number made for it and the device's serial number.
  ASSERT_EQ(ErrorOf(dev, Registration("7701234560", "0000000001036455")), 0);
  // The re-registration in two tax systems.
  ASSERT_EQ(ErrorOf(dev, Fn(0x05, B({2}))), 0);
  ASSERT_EQ(ErrorOf(dev, Fn(0x34, std::string("500100732259") + "0000000002001061    " +
                                      B({0x21, 0, 1}))),
            0);
  OpenReceipt(dev);
  // A half (1/2) and the FN's own default signs (0).
  ASSERT_EQ(ErrorOf(dev, Fn(0x4D, FNTlv(1293, B({1})))), 0);
  ASSERT_EQ(ErrorOf(dev, Fn(0x4D, FNTlv(1294, B({2})))), 0);
  ASSERT_EQ(ErrorOf(dev, Item(500, "Сыр", 33, 0)), 0);
  ASSERT_EQ(ErrorOf(dev, Item(500, "Сыр", 0, 7)), 0);
  // The first and the last measure of the table.
  ASSERT_EQ(ErrorOf(dev, Fn(0x4D, FNTlv(2108, B({0})))), 0);
  ASSERT_EQ(ErrorOf(dev, Fn(0x4D, FNTlv(2108, B({255})))), 0);
  // The receipt open: its tags are taken, at their longest, a 10-digit
  // INN blank-filled, one tax system of the registration's two and all
  // seven agent kinds, a buyer's INN of digits as sent on its own and in
  // the buyer's data; a clock set later than the last document, within the
  // shift's 24 hours, closes it in the registration's other tax system.
  ASSERT_EQ(ErrorOf(dev, Fn(0x0C, FNTlv(1008, std::string(59, 'a') + "@b.ru"))), 0);
  ASSERT_EQ(
      ErrorOf(dev, Fn(0x0C, FNTlv(1021, std::string(64, 'a')) + FNTlv(1203, "7701234560  ") +
                                FNTlv(1055, B({0x20})) + FNTlv(1057, B({0x7F})) +
                                FNTlv(1192, std::string(16, '1')) +
                                FNTlv(1227, std::string(256, 'a')) + FNTlv(1228, "7701        "))),
      0);
  ASSERT_EQ(ErrorOf(dev, Fn(0x0C, FNTlv(1256, FNTlv(1227, std::string(256, 'a')) +
                                                  FNTlv(1228, "500100732259")))),
            0);
  // The user's requisite at its longest; an item's code, additional
  // requisite, country, agent signs and supplier's INN at their limits.
  ASSERT_EQ(ErrorOf(dev, Fn(0x0C, FNTlv(1084, FNTlv(1085, std::string(64, 'n')) +
                                                  FNTlv(1086, std::string(256, 'v'))))),
            0);
  ASSERT_EQ(ErrorOf(dev, Fn(0x4D, FNTlv(1162, std::string(32, '\x05')) +
                                      FNTlv(1191, std::string(64, 'a')) + FNTlv(1230, "643") +
                                      FNTlv(1222, B({0x7F})) + FNTlv(1226, "7701234560  "))),
            0);
  dev.WithState([](DeviceState& s) { s.time[0] = 23; });
  EXPECT_EQ(ErrorOf(dev, CloseCash(2000, 1)), 0);
  // A correction receipt takes its kind, begun by the FN or opened by the
  // register.
  ASSERT_EQ(ErrorOf(dev, Fn(0x35)), 0);
  EXPECT_EQ(ErrorOf(dev, Fn(0x0C, FNTlv(1173, B({1})))), 0);
  ASSERT_EQ(
      ErrorOf(dev, Fn(0x4A, B({0, 1}) + Le(100, 5) + Le(100, 5) + std::string(50, '\0') + B({1}))),
      0);
  ASSERT_EQ(ErrorOf(dev, Cmd(0x8D, B({0x80}))), 0);
  EXPECT_EQ(ErrorOf(dev, Fn(0x0C, FNTlv(1173, B({0})))), 0);
}

// What is still done at the FN's limits: a shift of 24 hours sells, one
// over them closes; a receipt refused is cancelled or given its item; a
// message 30 days old lets a shift open, one older lets it close and,
// once it went, open again; the validity date's own day sells and the
// day after closes the shift; a correction receipt of the register has
// no item.
TEST(FNRefusals, TheFNsLimitsLeaveTheWayOut) {
  EmulatorDevice dev;
  OpenSession(dev);
  Later(dev, kDay);
  EXPECT_EQ(ErrorOf(dev, Sale(1000)), 0);
  EXPECT_EQ(ErrorOf(dev, ClassicClose(1000)), 0);
  Later(dev, 1);
  EXPECT_EQ(ErrorOf(dev, Sale(1000)), kErrShiftOver24Hours);
  EXPECT_EQ(ErrorOf(dev, Cmd(0x41)), 0);
  OpenSession(dev);
  EXPECT_EQ(ErrorOf(dev, Sale(1000)), 0);

  // Refused at its closing: cancelled, or closed once it has an item.
  Later(dev, 25 * kHour);
  EXPECT_EQ(ErrorOf(dev, ClassicClose(1000)), kErrShiftOver24Hours);
  EXPECT_EQ(ErrorOf(dev, Cmd(0x88)), 0);
  EXPECT_EQ(ErrorOf(dev, Cmd(0x41)), 0);
  OpenSession(dev);
  ASSERT_EQ(ErrorOf(dev, Cmd(0x8D, B({0}))), 0);
  EXPECT_EQ(ErrorOf(dev, CloseCash(0)), kErrFNMissingData);
  EXPECT_TRUE(dev.State().cash.receiptOpen);
  EXPECT_EQ(ErrorOf(dev, Item(1000, "Хлеб")), 0);
  EXPECT_EQ(ErrorOf(dev, CloseCash(1000)), 0);
  // A correction receipt of the register closes with no item.
  ASSERT_EQ(ErrorOf(dev, Cmd(0x8D, B({0x80}))), 0);
  EXPECT_EQ(ErrorOf(dev, ClassicClose(0)), 0);
  EXPECT_EQ(dev.State().fn.documents.back().type, kDocCorrection);
  EXPECT_EQ(ErrorOf(dev, Cmd(0x41)), 0);

  // The last message a minute short of 30 days without its ticket: a
  // shift opens; a day later it closes but no other opens until the
  // message went.
  dev.WithState([](DeviceState& s) { SetFNBacklog(s, 1); });
  Later(dev, 30 * kDay - 60);
  OpenSession(dev);
  Later(dev, kDay);
  EXPECT_EQ(ErrorOf(dev, Sale(1000)), kErrFNMessageWait);
  EXPECT_EQ(ErrorOf(dev, Cmd(0x41)), 0);
  EXPECT_EQ(ErrorOf(dev, Cmd(0xE0)), kErrFNMessageWait);
  dev.WithState([](DeviceState& s) { SetFNBacklog(s, 0); });
  OpenSession(dev);

  // The validity's last day sells; the day after, the shift closes and
  // the fiscal mode ends, nothing else.
  dev.WithState([](DeviceState& s) { Today(s, s.fn.validity); });
  EXPECT_EQ(ErrorOf(dev, Sale(1000)), 0);
  EXPECT_EQ(ErrorOf(dev, ClassicClose(1000)), 0);
  Later(dev, kDay);
  EXPECT_EQ(ErrorOf(dev, Sale(1000)), kErrFNExpired);
  EXPECT_EQ(ErrorOf(dev, Cmd(0x41)), 0);
  EXPECT_EQ(ErrorOf(dev, Cmd(0xE0)), kErrFNExpired);
  EXPECT_EQ(ErrorOf(dev, Fn(0x3E)), 0);
  EXPECT_EQ(dev.State().fn.lifeState, kFNPostFiscal);
}

// FF01h's warning flags: bit 3 (the OFD's confirmation overdue) once the
// oldest document without its ticket has waited 28 days, beside the flags
// the FN has set; a warning only, the FN still sells; its ticket clears it.
TEST(FNRefusals, TheOFDsConfirmationIsOverdueAfter28Days) {
  EmulatorDevice dev;
  const auto flags = [&dev] {
    const std::string a = dev.Execute(Fn(0x01));
    EXPECT_EQ(Error(a), 0);
    return a.size() > 7 ? static_cast<uint8_t>(a[7]) : 0xFF;
  };
  dev.WithState([](DeviceState& s) {
    s.fn.warningFlags = 0x01;  // the FN's own: its replacement is urgent
    SetFNBacklog(s, 1);
  });
  EXPECT_EQ(flags(), 0x01);
  Later(dev, 28 * kDay - 60);
  EXPECT_EQ(flags(), 0x01);
  Later(dev, 60);
  EXPECT_EQ(flags(), 0x09);
  OpenSession(dev);
  EXPECT_EQ(ErrorOf(dev, Sale(1000)), 0);
  EXPECT_EQ(ErrorOf(dev, ClassicClose(1000)), 0);
  // The new documents wait too: the oldest one counts.
  EXPECT_EQ(flags(), 0x09);
  dev.WithState([](DeviceState& s) { SetFNBacklog(s, 2); });
  EXPECT_EQ(flags(), 0x01);
}

TEST(FNRefusals, TheDevicesOwnRegistrationDataIsTakenOnReregistration) {
  EmulatorDevice dev;
  // What a re-registration page fills in: the FN table's serial number, INN
  // and registration number, as the device reads them out.
  const auto field = [&dev](int f) {
    const std::string a = dev.Execute(Cmd(0x1F, B({kFNTable, 1, 0, f})));
    EXPECT_EQ(Error(a), 0);
    return Trimmed(a.size() > 2 ? a.substr(2) : std::string());
  };
  const std::string serial = field(1), inn = field(2), rnm = field(3);
  EXPECT_TRUE(InnValid(inn)) << inn;
  EXPECT_TRUE(RnmValid(rnm, inn, serial)) << rnm;
  EXPECT_EQ(std::to_string(dev.State().inn), inn) << "the status's INN";
  const size_t registrations = dev.State().fn.registrations.size();
  ASSERT_EQ(ErrorOf(dev, Fn(0x05, B({3}))), 0);
  std::string fields = inn + std::string(12 - inn.size(), ' ');
  fields += rnm + std::string(20 - rnm.size(), ' ');
  EXPECT_EQ(ErrorOf(dev, Fn(0x34, fields + B({1, 0, 3}))), 0);
  EXPECT_EQ(dev.State().fn.registrations.size(), registrations + 1);
}

TEST(FNRefusals, FNReceiptsCountTheirOperationRegisters) {
  EmulatorDevice dev;
  OpenReceipt(dev);
  ASSERT_EQ(ErrorOf(dev, CloseCash(1000)), 0);
  ASSERT_EQ(ErrorOf(dev, Item(1000, "Хлеб")), 0);
  ASSERT_EQ(ErrorOf(dev, CloseCash(1000)), 0);
  // A return of a sale (FFD operation 2).
  ASSERT_EQ(ErrorOf(dev, Item(400, "Хлеб", 1, 4, 2)), 0);
  ASSERT_EQ(ErrorOf(dev, CloseCash(400)), 0);
  // A correction of a sale.
  ASSERT_EQ(ErrorOf(dev, Fn(0x35)), 0);
  ASSERT_EQ(
      ErrorOf(dev, Fn(0x4A, B({0, 1}) + Le(100, 5) + Le(100, 5) + std::string(50, '\0') + B({1}))),
      0);
  EXPECT_EQ(Register(dev, 144), 2) << "sales in the shift";
  EXPECT_EQ(Register(dev, 148), 2) << "the last sale's number";
  EXPECT_EQ(Register(dev, 146), 1) << "returns of a sale in the shift";
  EXPECT_EQ(Register(dev, 150), 1) << "the last return's number";
  EXPECT_EQ(Register(dev, 145), 0);
  EXPECT_EQ(Register(dev, 200), 1) << "corrections of sales";
  EXPECT_EQ(Register(dev, 202), 1) << "corrections of sales in the shift";

  // The shift closed: its counts start again, the numbers go on.
  ASSERT_EQ(ErrorOf(dev, Cmd(0x41)), 0);
  EXPECT_EQ(Register(dev, 144), 0);
  EXPECT_EQ(Register(dev, 202), 0);
  EXPECT_EQ(Register(dev, 148), 2);
  EXPECT_EQ(Register(dev, 200), 1);
  OpenReceipt(dev);
  ASSERT_EQ(ErrorOf(dev, CloseCash(1000)), 0);
  EXPECT_EQ(Register(dev, 144), 1);
  EXPECT_EQ(Register(dev, 148), 3);
}

}  // namespace
}  // namespace fnrefusals
}  // namespace velkor::emu
