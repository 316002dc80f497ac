/*
 * Builds nested TLV byte strings in memory from the bottom up: small encoders make the values,
 * Item puts a tag and a length in front, and a builder for the kind of document joins the items
 * and wraps them once more. Documents() runs the builders in a single loop, choosing the kind from
 * the position in the list and the state of the current session, and Corpus() joins the outcome.
 * One generator with a fixed seed is handed by reference through the builders, so an added or
 * dropped draw changes the documents after it. Both results are built on first use and then kept.
 */
#pragma once
// An FN archive's worth of documents, the same on every run: registrations,
// sessions with their reports, receipts of several items (marked goods, agents,
// user requisites), corrections and state reports, with now and then a value
// cut short or a tag no dictionary knows. Shared by the benchmark and the tests
// that hold the parser's output to its golden text.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/BinUtils.h"
#include "foundation/TextEncoding.h"

namespace benchcorpus {

inline constexpr int kDocumentCount = 5000;

// The header is four bytes, tag then length, each low byte first: Item(1040, four bytes) starts 10
// 04 04 00. The length counts encoded bytes, and a value must stay under 65536 of them to fit it.
inline std::string Item(int Tag, const std::string& Value) {
  return IntToBin(Tag, 2) + IntToBin(static_cast<int64_t>(Value.size()), 2) + Value;
}

// A header whose length promises more than follows: the value is cut short.
inline std::string CutItem(int Tag, const std::string& Value, int Missing) {
  return IntToBin(Tag, 2) + IntToBin(static_cast<int64_t>(Value.size()) + Missing, 2) + Value;
}

// Code page 866 takes one byte a character, so eight Cyrillic letters shrink from 16 bytes to 8,
// and the lengths have to be taken from the encoded form.
inline std::string Text(const std::string& Utf8) {
  return UnicodeToAnsi(Utf8, 866);
}

inline std::string Num(int64_t Value, int Size) {
  return IntToBin(Value, Size);
}

// Money and counts as VLN in their dictionary length.
inline std::string Vln(int64_t Value, int Size = 6) {
  // IntToBin puts the low byte first, so cutting the eight bytes to Size drops high ones; a value
  // too big for Size loses its top. The width is fixed: Vln(5) is 05 and five zero bytes.
  std::string Result = IntToBin(Value, 8);
  Result.resize(static_cast<size_t>(Size), '\0');
  return Result;
}

// Decimals byte, then the mantissa in seven bytes.
inline std::string Fvlnd(int Decimals, int64_t Mantissa) {
  // Fvlnd(3, 250) stands for 0.250 and is 03 FA followed by six zero bytes, eight in all.
  return std::string(1, static_cast<char>(Decimals)) + Vln(Mantissa, 7);
}

// A small deterministic generator: the same numbers on every platform.
class TRandom {
 public:
  // Xorshift never leaves a zero state, so the start must not be zero. An even seed such as 2024
  // gives an even product, and the added 1 makes it odd.
  explicit TRandom(uint64_t Seed) : FState(Seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    FState ^= FState << 13;
    FState ^= FState >> 7;
    FState ^= FState << 17;
    return static_cast<uint32_t>(FState >> 11);
  }
  // Gives 0 to Limit - 1; Limit must be positive, as zero would divide by zero.
  int Below(int Limit) { return static_cast<int>(Next() % static_cast<uint32_t>(Limit)); }

 private:
  uint64_t FState;
};

// The order matters, because Position branches on the index: 2 and 8 are sold by weight, 5 is
// marked, 10 gets the agent data, 11 may get the cut value, and from 10 up tag 1212 is 4. The
// array's size is also the limit of a draw, so a new entry shifts the goods chosen.
inline constexpr const char* kGoods[] = {
    "Молоко 3,2% 1 л",     "Хлеб ржаной",       "Сыр \"Российский\" весовой",
    "Кофе молотый 250 г",  "Вода питьевая 0,5", "Сигареты ЯВА ЗОЛОТАЯ",
    "Пакет-майка",         "Батарейка AA",      "Яблоки Голден, кг",
    "Шоколад горький 72%", "Доставка",          "Услуга парковки 1 час",
};
inline constexpr const char* kCashiers[] = {"Иванова И.И.", "Петров П.П.", "Сидорова А.В."};

inline int64_t DocumentTime(int Number) {
  // One document every seven minutes from 2024-01-02 03:04:05; session reports
  // fall on a midnight now and then.
  return 1704164645 + static_cast<int64_t>(Number) * 420;
}

inline std::string FiscalSign(TRandom& Random) {
  return Num(0, 2) + Num(Random.Next(), 4);
}

// Who and where: in full on the reports, the taxpayer and cashier on receipts.
inline std::string Owner(int Number, bool Full) {
  std::string Result = Item(1018, "7701234567  ");
  if (Full) {
    Result += Item(1048, Text("ООО \"Ромашка\"")) + Item(1037, "0000000001012345    ") +
              Item(1041, "9999078900012345");
    Result += Item(1009, Text("г. Москва, ул. Тверская, д. 1")) +
              Item(1187, Text("  Магазин \"У дома\"  ")) + Item(1013, "0012345678901234");
  }
  Result += Item(1021, Text("Кассир " + std::string(kCashiers[Number % 3])));
  if (Number % 4 == 0) Result += Item(1203, "770000000001");
  return Result;
}

inline std::string Registration(int Number, TRandom& Random, bool Change) {
  const int Type = Change ? 11 : 1;
  std::string Body =
      Item(1000, Text(Change ? "ОТЧЕТ ОБ ИЗМ. ПАРАМЕТРОВ РЕГИСТРАЦИИ" : "ОТЧЕТ О РЕГИСТРАЦИИ")) +
      Item(1012, Num(DocumentTime(Number), 4)) + Owner(Number, true) +
      Item(1062, Num(Change ? 3 : 1, 1)) + Item(1001, Num(0, 1)) +
      Item(1002, Num(Change ? 1 : 0, 1)) + Item(1056, Num(0, 1)) + Item(1108, Num(Number % 2, 1)) +
      Item(1109, Num(0, 1)) + Item(1017, "7704211201  ") + Item(1046, Text("ООО \"Такском\"")) +
      Item(1060, "www.nalog.gov.ru") + Item(1117, "shop@example.ru") + Item(1209, Num(4, 1)) +
      Item(1189, Num(4, 1)) + Item(1190, Num(4, 1)) + Item(1188, "3.5.30  ") +
      Item(1213, Num(730 - Number % 365, 2)) + Item(1290, Num(Change ? 0x60 : 0x20, 4)) +
      Item(1040, Num(Number, 4));
  // The constant is widened as a positive number; its four bytes are 05 00 00 80, with the top bit
  // set.
  if (Change) Body += Item(1205, Num(0x80000005u, 4)) + Item(1101, Num(4, 1));
  Body += Item(1077, FiscalSign(Random));
  return Item(Type, Body);
}

inline std::string SessionOpen(int Number, int Session, TRandom& Random) {
  return Item(
      2, Item(1000, Text("ОТЧЕТ ОБ ОТКРЫТИИ СМЕНЫ")) + Item(1012, Num(DocumentTime(Number), 4)) +
             Owner(Number, true) + Item(1038, Num(Session, 4)) + Item(1040, Num(Number, 4)) +
             Item(1209, Num(4, 1)) + Item(1188, "3.5.30  ") + Item(1077, FiscalSign(Random)));
}

// Each share is rounded down on its own: a Total of 4567 gives 2740 and 1826, and 761 for the
// sixth.
inline std::string Counters(int Tag, int64_t Receipts, int64_t Total) {
  return Item(Tag, Item(1135, Num(Receipts, 4)) + Item(1136, Vln(Total * 3 / 5, 8)) +
                       Item(1138, Vln(Total * 2 / 5, 8)) + Item(1139, Vln(Total / 6, 8)) +
                       Item(1140, Vln(0, 8)) + Item(1183, Vln(0, 8)) + Item(1201, Vln(Total, 8)));
}

inline std::string SessionClose(int Number, int Session, int Receipts, TRandom& Random) {
  // Every fifth session closes at midnight: the date alone is shown.
  const int64_t Time = Session % 5 == 0 ? 1704153600 + Session * 86400 : DocumentTime(Number);
  const int64_t Total = static_cast<int64_t>(Receipts) * 45678;
  // The 2 added in tag 1111 stands for the opening and closing reports: 46 receipts give 48. One
  // receipt goes to the 1130 counters and the rest to 1129, so Receipts must be at least 1;
  // Documents() passes 45 or more.
  return Item(5, Item(1000, Text("ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ")) + Item(1012, Num(Time, 4)) +
                     Owner(Number, true) + Item(1038, Num(Session, 4)) +
                     Item(1040, Num(Number, 4)) + Item(1111, Num(Receipts + 2, 4)) +
                     Item(1118, Num(Receipts, 4)) + Item(1097, Num(Random.Below(3), 4)) +
                     Item(1098, Num(DocumentTime(Number - Receipts), 4)) + Item(1053, Num(0, 1)) +
                     Item(1194, Item(1134, Num(Receipts, 4)) + Counters(1129, Receipts - 1, Total) +
                                    Counters(1130, 1, 4567)) +
                     Item(1077, FiscalSign(Random)));
}

inline std::string Position(int Number, int Index, TRandom& Random) {
  const int Good = Random.Below(static_cast<int>(std::size(kGoods)));
  const int64_t Price = 1000 + Random.Below(500000);
  const bool Weighed = Good == 2 || Good == 8;
  std::string Quantity =
      Weighed ? Fvlnd(3, 250 + Random.Below(3000)) : Fvlnd(0, 1 + Random.Below(4));
  // The cost depends on the price alone, not on the quantity: a weighed price of 1001 gives 1501
  // whatever the mantissa.
  const int64_t Cost = Weighed ? Price * 3 / 2 : Price;
  std::string Body = Item(1214, Num(4, 1)) + Item(1212, Num(Good >= 10 ? 4 : 1, 1)) +
                     Item(1030, Text(kGoods[Good])) + Item(1079, Vln(Price)) +
                     Item(1023, Quantity) + Item(1199, Num(1 + Random.Below(6), 1)) +
                     Item(1043, Vln(Cost));
  if (Index == 0) Body += Item(1200, Vln(Cost / 6));
  if (Weighed) Body += Item(2108, Num(11, 1));
  // The marking code is raw binary of 2 + 4 + 14 + 4 = 24 bytes and may hold zero bytes, so it has
  // to stay in std::string with its length.
  if (Good == 5) {
    // Marked goods: the code, its check and the status the item got.
    Body += Item(1162, "\x44\x4D" + Num(0x12345678 + Number, 4) + "0460620309863\x1D" +
                           Num(Random.Next(), 4)) +
            Item(2106, Num(15, 1)) + Item(2110, Num(Index % 2 ? 1 : 255, 1));
  }
  if (Good == 10) {
    Body += Item(1222, Num(64, 1)) +
            Item(1223, Item(1005, Text("г. Москва")) + Item(1016, "770987654321") +
                           Item(1026, Text("ООО \"Курьер\"")) + Item(1073, "+79990001122"));
    Body += Item(1226, "770987654321") +
            Item(1224, Item(1225, Text("ООО \"Курьер\"")) + Item(1171, "+79990001122"));
  }
  // The second test draws only for good 11. The cut header states 16 bytes and 8 follow, but the
  // enclosing 1059 counts the bytes really there, so the damage stays inside this item and the
  // next one starts where expected.
  if (Good == 11 && Random.Below(4) == 0) {
    // A value cut short at the end of the item.
    Body += CutItem(1191, Text("Парковка"), 8);
  }
  return Item(1059, Body);
}

inline std::string Receipt(int Number, int InSession, TRandom& Random) {
  const int Items = 1 + Random.Below(3);
  // About one receipt in ten gets 2, one in twenty of the rest gets 3, the others 1. The second
  // draw happens only when the first was not zero.
  const int Sign = Random.Below(10) == 0 ? 2 : (Random.Below(20) == 0 ? 3 : 1);
  std::string Positions;
  for (int i = 0; i < Items; ++i) Positions += Position(Number, i, Random);
  // Drawn apart from the positions, so the total is not the sum of their costs.
  const int64_t Total = 1000 + Random.Below(2000000);
  const bool Card = Random.Below(3) == 0;
  std::string Body = Item(1012, Num(DocumentTime(Number), 4)) + Item(1040, Num(Number, 4)) +
                     Item(1042, Num(InSession, 4)) + Item(1038, Num(Number / 50, 4)) +
                     Item(1054, Num(Sign, 1)) + Item(1055, Num(Number % 7 == 0 ? 21 : 1, 1)) +
                     Owner(Number, false);
  if (Random.Below(4) == 0) Body += Item(1008, "buyer" + std::to_string(Number) + "@mail.ru");
  Body += Positions + Item(1020, Vln(Total)) + Item(1031, Vln(Card ? 0 : Total)) +
          Item(1081, Vln(Card ? Total : 0)) + Item(1215, Vln(0)) + Item(1102, Vln(Total / 6));
  if (Random.Below(8) == 0) {
    // A user requisite, once with a field the dictionary does not know.
    Body += Item(1084, Item(1085, Text("Бонусы")) + Item(1086, Text("  120 баллов ")) +
                           (Number % 16 == 0 ? Item(1269, "\x01\x02") : ""));
  }
  if (Random.Below(25) == 0) {
    Body += Item(1291, Item(1293, Vln(1, 6)) + Item(1294, Vln(3, 6)) + Item(1292, Text("1/3")));
  }
  if (Random.Below(30) == 0) Body += Item(9999, "?");
  Body += Item(1209, Num(4, 1)) + Item(1077, FiscalSign(Random));
  // Now and then as the archive file wraps it.
  return Item(Number % 97 == 0 ? 103 : 3, Body);
}

inline std::string Correction(int Number, TRandom& Random) {
  const int64_t Total = 10000 + Random.Below(100000);
  return Item(
      31,
      Item(1012, Num(DocumentTime(Number), 4)) + Item(1040, Num(Number, 4)) + Owner(Number, false) +
          Item(1054, Num(1, 1)) + Item(1055, Num(2, 1)) + Item(1173, Num(Random.Below(2), 1)) +
          Item(1174, Item(1177, Text("Ошибка кассира")) +
                         Item(1178, Num(DocumentTime(Number - 3), 4)) + Item(1179, Text("б/н"))) +
          Item(1020, Vln(Total)) + Item(1031, Vln(Total)) + Item(1102, Vln(Total / 6)) +
          Item(1077, FiscalSign(Random)));
}

// Number must be above 30, since tags 1098 and 1116 refer 30 documents back; the first such report
// has number 45 and names 15.
inline std::string StateReport(int Number, TRandom& Random) {
  return Item(21, Item(1012, Num(DocumentTime(Number), 4)) + Item(1040, Num(Number, 4)) +
                      Owner(Number, false) + Item(1097, Num(Random.Below(40), 4)) +
                      Item(1098, Num(DocumentTime(Number - 30), 4)) +
                      Item(1116, Num(Number - 30, 4)) + Item(1050, Num(0, 1)) +
                      Item(1051, Num(0, 1)) + Item(1052, Num(0, 1)) +
                      Item(1077, FiscalSign(Random)));
}

// The documents, each one complete TLV item, in the FN's order.
inline const std::vector<std::string>& Documents() {
  static const std::vector<std::string> Result = [] {
    std::vector<std::string> List;
    List.reserve(kDocumentCount);
    TRandom Random(2024);
    int Session = 0;
    int InSession = 0;
    // Each pass adds one document, so Number stays equal to the slot plus one; it is also the
    // value in tag 1040.
    for (int Number = 1; static_cast<int>(List.size()) < kDocumentCount; ++Number) {
      const int Slot = static_cast<int>(List.size());
      // The order of the tests sets priorities. A parameter change goes in whether or not a
      // session is open and leaves InSession alone; opening and closing come before corrections
      // and state reports, which are skipped if their slot is taken.
      if (Slot == 0) {
        List.push_back(Registration(Number, Random, false));
      } else if (Slot % 1000 == 137) {
        List.push_back(Registration(Number, Random, true));
      } else if (InSession == 0) {
        List.push_back(SessionOpen(Number, ++Session, Random));
        InSession = 1;
      } else if (InSession > 45 + Session % 10) {
        // InSession starts at 1 and rises after each receipt, so InSession - 1 receipts were
        // written. Session 1 opens at slot 1, gives slots 30 and 44 to a correction and a state
        // report, and closes at slot 50 with 46 receipts.
        List.push_back(SessionClose(Number, Session, InSession - 1, Random));
        InSession = 0;
      } else if (Slot % 61 == 30) {
        List.push_back(Correction(Number, Random));
      } else if (Slot % 89 == 44) {
        List.push_back(StateReport(Number, Random));
      } else {
        List.push_back(Receipt(Number, InSession++, Random));
      }
    }
    return List;
  }();
  return Result;
}

// Every document joined: what the parser takes in one go.
inline const std::string& Corpus() {
  static const std::string Result = [] {
    std::string Data;
    for (const std::string& Document : Documents()) Data += Document;
    return Data;
  }();
  return Result;
}

}  // namespace benchcorpus
