/*
 * Checks a tag dictionary and the tag trees built from its entries: lookup, copying, ownership,
 * binary output and text. The fixture fills a dictionary; tests take an entry's information from
 * it, build tags of their own and give them bytes. What comes back is compared with literals or
 * with a second, plainer reckoning, such as a walk of the list or the standard calendar. Lists own
 * their tags, so several tests destroy the source first and then look at the copy. The code tables
 * at the end are called directly and need no dictionary.
 */
#include "fiscal/TLVTag.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "fiscal/tests/FiscalTestSupport.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"

using fiscaltest::Bytes;

namespace {

// GoogleTest builds a new fixture for each test, so a test may refill the dictionary without
// touching the next one. Pointers from FindTag belong to Dictionary and must not be kept across
// another CreateTags.
class TLVTagTest : public ::testing::Test {
 protected:
  void SetUp() override { Dictionary.CreateTags(); }

  // A tag with the dictionary's information for Number and the given value.
  std::unique_ptr<TTLVTag> Tag(int32_t Number, const std::string& Hex) {
    const TTLVTag* Entry = Dictionary.FindTag(Number);
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with a
    // result. A missing number is therefore recorded as a failure and the tag gets blank
    // information instead of a null pointer being read.
    EXPECT_NE(Entry, nullptr) << Number;
    auto Result = std::make_unique<TTLVTag>(Entry ? Entry->Info() : TTagInfo{});
    Result->SetData(Bytes(Hex));
    // The declared length is kept apart from the bytes. Were it larger than the value, GetText2
    // would give a length error instead of the text, as LinesCarryNumberLabelAndValue shows with
    // 10 declared over 4 bytes.
    Result->SetDataLen(static_cast<int32_t>(Result->Data().size()));
    return Result;
  }

  TTLVTags Dictionary;
};

TEST_F(TLVTagTest, DictionaryHoldsEveryTagOnceWithTheCountPerType) {
  ASSERT_EQ(Dictionary.Count(), 271);
  std::set<int32_t> Numbers;
  std::map<uint32_t, int> PerType;
  for (int i = 0; i < Dictionary.Count(); ++i) {
    const TTLVTag* Entry = Dictionary.Items(i);
    // insert gives false in second when the number is already in the set, so a duplicate is
    // reported with its number, which the bare count could not tell.
    EXPECT_TRUE(Numbers.insert(Entry->TagID()).second) << "twice: " << Entry->TagID();
    ++PerType[Entry->TagType()];
    EXPECT_FALSE(Entry->ShortDescription().empty()) << Entry->TagID();
    EXPECT_FALSE(Entry->Description().empty()) << Entry->TagID();
    EXPECT_TRUE(Entry->Data().empty());
    // Only texts (and the one byte of 2116) are marked fixed.
    if (Entry->FixedLength()) {
      EXPECT_TRUE(Entry->TagType() == ttString || Entry->TagID() == 2116) << Entry->TagID();
      EXPECT_GT(Entry->TagLen(), 0) << Entry->TagID();
    }
  }
  // The counts add up to the 271 entries above. Comparing whole maps also fails on a type that is
  // not listed here, so adding a dictionary entry means changing both its type's count and the
  // total.
  const std::map<uint32_t, int> Expected = {{ttByte, 49}, {ttUint16, 1},     {ttUInt32, 18},
                                            {ttVLN, 41},  {ttUnixTime, 5},   {ttString, 82},
                                            {ttSTLV, 62}, {ttByteArray, 10}, {ttFVLND, 3}};
  EXPECT_EQ(PerType, Expected);
  // Filling again replaces, never duplicates.
  Dictionary.CreateTags();
  EXPECT_EQ(Dictionary.Count(), 271);
}

TEST_F(TLVTagTest, EntriesCarryTheirTypeLengthAndNames) {
  const struct {
    int32_t Number;
    uint32_t Type;
    int32_t Len;
    bool Fixed;
    const char* Short;
    const char* Full;  // nullptr: the label
  } Cases[] = {
      {1034, ttFVLND, 8, false, "НАЦЕНКА(СТАВКА)", "наценка (ставка)"},
      {1290, ttUInt32, 1, false, "ПРИЗН. УСЛОВИЙ ПРИМЕН. ККТ", "признаки условий применения ККТ"},
      {2116, ttByte, 1, true, "ВИД ОПЕРАЦИИ", "вид операции"},
      {1022, ttByte, 1, false, "КОД ОТВЕРА ОФД", nullptr},
      {1012, ttUnixTime, 4, false, "ДАТА, ВРЕМЯ", nullptr},
      {1226, ttString, 12, true, "ИНН ПОСТАВЩИКА", nullptr},
      {1265, ttString, 265, false, "ЗНАЧ. ОТР. РЕКВ.", nullptr},
      {1129, ttSTLV, 116, false, "СЧЕТЧИКИ ОПЕР. \"ПРИХОД\"", nullptr},
      {1146, ttSTLV, 100, false, "СЧЕТЧ. ПО ПРИЗН. \"РАСХОД\"", nullptr},
      {1077, ttByteArray, 6, false, "ФП", "ФП документа"},
      {1000, ttString, 0, false, "НАИМ. ДОК.", "наименование документа"},
      {3, ttSTLV, 0, false, "Кассовый чек", "Кассовый чек"},
      {65011, ttSTLV, 0, false, "АВТ.РЕЖИМ, ФФД 1.1",
       "Фискальные данные фискального документа, сформированного в автономном режиме и "
       "имеющего формат фискальных данных версии 1.1"},
      {1103, ttVLN, 6, false, "СУММА НДС 10%", "сумма НДС чека по ставке 10%"},
      {1140, ttVLN, 8, false, "СУММА НДС 10%", "сумма НДС по ставке 10%"},
      {1215, ttVLN, 6, false, "ПРЕДВАРИТЕЛЬНАЯ ОПЛАТА (АВАНС)",
       "сумма по чеку (БСО) предоплатой (зачетом аванса))"},
      {300, ttByteArray, 0, false, "ФПА", "фискальный признак архива"},
  };
  for (const auto& Case : Cases) {
    const TTLVTag* Entry = Dictionary.FindTag(Case.Number);
    // Fatal, unlike the checks after it: Entry is read in the next lines and must not be null.
    ASSERT_NE(Entry, nullptr) << Case.Number;
    EXPECT_EQ(Entry->TagType(), Case.Type) << Case.Number;
    EXPECT_EQ(Entry->TagLen(), Case.Len) << Case.Number;
    EXPECT_EQ(Entry->FixedLength(), Case.Fixed) << Case.Number;
    EXPECT_EQ(Entry->ShortDescription(), Case.Short) << Case.Number;
    EXPECT_EQ(Entry->Description(), Case.Full ? Case.Full : Case.Short) << Case.Number;
  }
  // A number the dictionary lacks answers with nullptr, not with a blank entry, so callers have to
  // test the result.
  EXPECT_EQ(Dictionary.FindTag(1035), nullptr);
  EXPECT_EQ(Dictionary.FindTag(0), nullptr);
}

// 1086 lies inside 1084. TagExists on the outer list finds it, while FindTag on the same list
// gives nullptr, so a nested tag has to be sought through its parent's Items().
TEST_F(TLVTagTest, FindTagSearchesOneLevelAndTagExistsAll) {
  TTLVTags List;
  TTLVTag* Outer = List.Add(Dictionary.FindTag(1084)->Info());
  Outer->Items().Add(Dictionary.FindTag(1085)->Info());
  Outer->Items().Add(Dictionary.FindTag(1086)->Info());
  EXPECT_TRUE(List.TagExists(1086));
  EXPECT_TRUE(List.TagExists(1084));
  EXPECT_FALSE(List.TagExists(1087));
  EXPECT_EQ(List.FindTag(1086), nullptr);
  EXPECT_EQ(List.FindTag(1084), Outer);
  // Owner is the list that holds the tag, not the parent tag: for the inner one it is the Items()
  // of 1084.
  EXPECT_EQ(Outer->Owner(), &List);
  EXPECT_EQ(Outer->Items().Items(0)->Owner(), &Outer->Items());
}

// The first tag of List with Number, by walking the list.
const TTLVTag* FirstByWalk(const TTLVTags& List, int32_t Number) {
  for (int i = 0; i < List.Count(); ++i) {
    if (List.Items(i)->TagID() == Number) return List.Items(i);
  }
  return nullptr;
}

TEST_F(TLVTagTest, LookupsAnswerAsAWalkOfTheListAfterEveryChange) {
  // Besides numbers of the dictionary there are missing ones, numbers that the changes below bring
  // in (9999 and 4242), and values outside 16 bits (-1, 65536, 70000), which must simply not be
  // found.
  const int32_t Numbers[] = {1,    3,     141,  300,  1000, 1020, 1034,  1035, 1325,
                             2116, 65022, 9999, 4242, 0,    -1,   65536, 70000};
  // Pointers are compared, not contents, so a lookup that returns an equal tag of another list, or
  // the later of two duplicates, fails. The second loop asks for the numbers really present after
  // the change.
  auto ExpectLikeWalk = [&](const TTLVTags& List, const char* Step) {
    for (int32_t Number : Numbers) {
      EXPECT_EQ(List.FindTag(Number), FirstByWalk(List, Number)) << Step << ": " << Number;
    }
    for (int i = 0; i < List.Count(); ++i) {
      const int32_t Number = List.Items(i)->TagID();
      EXPECT_EQ(List.FindTag(Number), FirstByWalk(List, Number)) << Step << ": " << Number;
    }
  };
  ExpectLikeWalk(Dictionary, "built");

  // Each change made to a dictionary as built.
  TTLVTags Other;
  // These are the ways a tag's number or place can change behind a lookup already in use.
  // Assigning 2116 over 1034 leaves two tags numbered 2116 and none numbered 1034. The extracted
  // tag is destroyed at once, as nobody keeps the returned pointer, and the moved one goes on
  // living in Other.
  const struct {
    const char* Step;
    std::function<void(TTLVTags&)> Change;
  } Changes[] = {
      {"appended", [](TTLVTags& List) { List.AddTag(9999, "свой", "СВОЙ", ttString, 0, false); }},
      {"a second 1034",
       [](TTLVTags& List) { List.AddTag(1034, "второй", "ВТОРОЙ", ttByte, 1, false); }},
      {"renumbered",
       [](TTLVTags& List) {
         // A copy of the information is changed, and the tag still answers to 1020 until SetInfo
         // runs. Afterwards 1020 must find nothing and 4242 must find this tag.
         TTagInfo Info = List.FindTag(1020)->Info();
         Info.TagID = 4242;
         List.FindTag(1020)->SetInfo(Info);
       }},
      {"assigned", [](TTLVTags& List) { List.FindTag(1034)->Assign(*List.FindTag(2116)); }},
      {"removed", [](TTLVTags& List) { List.Remove(List.FindTag(1000)); }},
      {"extracted", [](TTLVTags& List) { List.Extract(List.FindTag(3)); }},
      {"moved away", [&Other](TTLVTags& List) { List.FindTag(1012)->SetOwner(Other); }},
  };
  for (const auto& Case : Changes) {
    // A new dictionary for each change, so that one change cannot hide or undo the effect of
    // another.
    TTLVTags List;
    List.CreateTags();
    Case.Change(List);
    ExpectLikeWalk(List, Case.Step);
  }
  TTLVTags Grown;
  Grown.CreateTags();
  Grown.AddTag(1034, "второй", "ВТОРОЙ", ttByte, 1, false);
  // Names the winner outright: the appended 1034 does not displace the entry built first.
  EXPECT_EQ(Grown.FindTag(1034)->ShortDescription(), "НАЦЕНКА(СТАВКА)");

  // A copy of the dictionary answers with its own tags, also once the
  // original is gone.
  TTLVTags Copy;
  {
    TTLVTags Original;
    Original.CreateTags();
    Copy.Assign(Original);
  }
  ExpectLikeWalk(Copy, "copied");
  EXPECT_EQ(Copy.FindTag(1012)->Owner(), &Copy);
  EXPECT_EQ(Copy.FindTag(1012)->ShortDescription(), "ДАТА, ВРЕМЯ");
  Copy.Clear();
  EXPECT_EQ(Copy.FindTag(1012), nullptr);
}

// Tags made from one entry start with the same information. Changing it through SetInfo must reach
// neither the sibling, nor the entry, nor a dictionary built later.
TEST_F(TLVTagTest, ChangedInformationStaysWithItsTag) {
  // Two tags made from one entry; one of them renamed.
  TTLVTags List;
  TTLVTag* First = List.Add(Dictionary.FindTag(1048)->Info());
  TTLVTag* Second = List.Add(Dictionary.FindTag(1048)->Info());
  TTagInfo Info = First->Info();
  Info.ShortDescription = "ИМЯ";
  First->SetInfo(Info);
  EXPECT_EQ(First->ShortDescription(), "ИМЯ");
  EXPECT_EQ(Second->ShortDescription(), "НАИМЕН. ПОЛЬЗ.");
  EXPECT_EQ(Dictionary.FindTag(1048)->ShortDescription(), "НАИМЕН. ПОЛЬЗ.");
  TTLVTags Fresh;
  Fresh.CreateTags();
  EXPECT_EQ(Fresh.FindTag(1048)->ShortDescription(), "НАИМЕН. ПОЛЬЗ.");

  // Copies of a renamed tag keep its names after it is gone; a renamed tag
  // given an entry's information again takes the entry's.
  First->SetData("A");
  TTLVTags Copy;
  Copy.Add(*First);
  auto Target = std::make_unique<TTLVTag>(Dictionary.FindTag(1000)->Info());
  Target->Assign(*First);
  List.Remove(First);
  EXPECT_EQ(Copy.Items(0)->GetText2(true, true), "1048,ИМЯ:A");
  EXPECT_EQ(Target->GetText2(true, true), "1048,ИМЯ:A");
  // SetInfo replaces number, type and names but leaves the value, so the same "A" is now shown
  // under 1000.
  Target->SetInfo(Dictionary.FindTag(1000)->Info());
  EXPECT_EQ(Target->GetText2(true, false), "1000,наименование документа:A");
}

TEST_F(TLVTagTest, BinaryDataRebuildsStructuresFromTheirChildren) {
  TTLVTags List;
  TTLVTag* Name = List.Add(Dictionary.FindTag(1000)->Info());
  Name->SetData("AB");
  // Number and length are two bytes each, low byte first: 1000 is 0x03E8 and gives E8 03, the
  // length 2 gives 02 00, and the value follows.
  EXPECT_EQ(StrToHex(Name->GetBinData()), "E8 03 02 00 41 42");

  TTLVTag* Outer = List.Add(Dictionary.FindTag(1084)->Info());
  Outer->SetData("stale bytes");
  Outer->Items().Add(Dictionary.FindTag(1085)->Info())->SetData("A");
  // With children present the tag's own bytes are ignored. The child takes 4 bytes of header and 1
  // of value, hence the outer length 05 00.
  EXPECT_EQ(StrToHex(Outer->GetBinData()), "3C 04 05 00 3D 04 01 00 41");
  EXPECT_EQ(StrToHex(List.GetBinData()), "E8 03 02 00 41 42 3C 04 05 00 3D 04 01 00 41");
  EXPECT_EQ(TTLVTags().GetBinData(), "");

  // A value the 16-bit length cannot describe is refused, not cut.
  Name->SetData(std::string(65536, 'x'));
  EXPECT_THROW(List.GetBinData(), EDriverError);
  Name->SetData(std::string(65535, 'x'));
  // 65535 is the largest length that fits, and with the 4 header bytes the result has 65539.
  EXPECT_EQ(Name->GetBinData().size(), 65539u);
}

TEST_F(TLVTagTest, AssignMakesADeepCopy) {
  TTLVTags Copy;
  {
    // Source dies at the end of this block, so a copy that still pointed into it would fail in the
    // checks below.
    TTLVTags Source;
    TTLVTag* Outer = Source.Add(Dictionary.FindTag(1084)->Info());
    // A mark, not a computed length: the child with "Name" would take 8 bytes. The copy has to
    // carry the 9 over as it stands.
    Outer->SetDataLen(9);
    TTLVTag* Inner = Outer->Items().Add(Dictionary.FindTag(1085)->Info());
    Inner->SetData("Name");
    Copy.Assign(Source);
  }
  ASSERT_EQ(Copy.Count(), 1);
  const TTLVTag* Outer = Copy.Items(0);
  EXPECT_EQ(Outer->TagID(), 1084);
  EXPECT_EQ(Outer->DataLen(), 9);
  EXPECT_EQ(Outer->Owner(), &Copy);
  ASSERT_EQ(Outer->Items().Count(), 1);
  EXPECT_EQ(Outer->Items().Items(0)->Data(), "Name");
  EXPECT_EQ(Outer->Items().Items(0)->Owner(), &Outer->Items());

  // Assigning a list from below itself keeps the copied subtree whole.
  TTLVTag* Top = Copy.Items(0);
  // The source is a child of the target, and the target's children are replaced by the call. The
  // source must be copied before they are released, or it would be read after its destruction.
  Top->Assign(*Top->Items().Items(0));
  EXPECT_EQ(Top->TagID(), 1085);
  EXPECT_EQ(Top->Data(), "Name");
  EXPECT_EQ(Top->Items().Count(), 0);
  Copy.Assign(Copy);
  EXPECT_EQ(Copy.Count(), 1);
}

TEST_F(TLVTagTest, TagsMoveBetweenListsAndLeaveThemWhenDestroyed) {
  TTLVTags First;
  TTLVTags Second;
  TTLVTag* A = First.Add(Dictionary.FindTag(1084)->Info());
  TTLVTag* B = First.Add(Dictionary.FindTag(1000)->Info());
  // Setting the owner a tag already has must neither remove it nor move it to another place.
  B->SetOwner(First);
  EXPECT_EQ(First.Items(1), B);
  B->SetOwner(Second);
  EXPECT_EQ(First.Count(), 1);
  EXPECT_EQ(Second.Count(), 1);
  EXPECT_EQ(B->Owner(), &Second);
  // A tag placed in its own child list would own itself. The call throws and leaves A in First,
  // which the Remove after it relies on.
  EXPECT_THROW(A->SetOwner(A->Items()), std::logic_error);
  First.Remove(A);
  EXPECT_EQ(First.Count(), 0);
  // Extract hands ownership to the caller, whereas Remove destroys the tag. B stays valid here
  // because Taken holds it, though it has no owner any more.
  std::unique_ptr<TTLVTag> Taken = Second.Extract(B);
  EXPECT_EQ(Taken.get(), B);
  EXPECT_EQ(B->Owner(), nullptr);
  EXPECT_EQ(Second.Count(), 0);
  EXPECT_THROW(First.Items(0), std::out_of_range);
}

TEST_F(TLVTagTest, IntegerValueOfTheTagLength) {
  TTagInfo Info;
  Info.TagLen = 2;
  // This local hides the fixture's Tag(). The width of the stored integer comes from TagLen: 258
  // is 0x0102 and is stored low byte first as 02 01.
  TTLVTag Tag(Info);
  Tag.SetAsInteger(258);
  EXPECT_EQ(StrToHex(Tag.Data()), "02 01");
  EXPECT_EQ(Tag.GetAsInteger(), 258);
  // A value that two bytes cannot hold is refused; the value stays.
  EXPECT_THROW(Tag.SetAsInteger(65536), EDriverError);
  EXPECT_EQ(StrToHex(Tag.Data()), "02 01");
  Info.TagLen = 0;
  TTLVTag NoLength(Info);
  try {
    NoLength.SetAsInteger(1);
    FAIL();
  } catch (const EDriverError& E) {
    EXPECT_STREQ(E.what(), "Invalid data length");
  }
  // The failed call must leave the value untouched, here still empty.
  EXPECT_EQ(NoLength.Data(), "");
}

TEST_F(TLVTagTest, ValuesRenderAsText) {
  // Tax systems and reasons are bit sets: 0x15 has bits 0, 2 and 4 set and names three systems,
  // 0x40 has a bit without a name and leaves the brackets empty, and bit 31 of 1205 reads as 32.
  // Money is in hundredths, so 39 30, which is 12345, shows as 123.45 under 1020 but undivided
  // under 1293. The first byte of 1023 is the number of decimals: 03 before 1000 gives 1.000.
  const struct {
    int32_t Number;
    const char* Hex;
    const char* Text;
  } Cases[] = {
      {1054, "02", "2 (Возврат прихода)"},
      {1054, "00", "0 (Неизв. тип: 0)"},
      {1055, "00", "0 (Нет)"},
      {1055, "15", "21 (ОБЩ.+УДМР+ЕСН)"},
      {1062, "40", "64 ()"},
      {1209, "04", "4 (1.2)"},
      {1209, "07", "7 (7)"},
      {1189, "02", "2 (1.05)"},
      {2110, "FF", "255 (Статус товара не изменился)"},
      {2110, "00", "0 (Неизвестный статус товара)"},
      {1001, "01", "1"},
      {1213, "FF FF", "65535"},
      {1038, "FF FF FF FF", "4294967295"},
      {1038, "01 00", "1"},  // wrong size: the number the bytes spell
      {1205, "00 00 00 80", "32"},
      {1205, "05 00 00 00", "1,3"},
      {1205, "00", "0"},
      {1020, "39 30", "123.45"},
      {1020, "05", "0.05"},
      {1020, "FF FF FF FF FF FF FF 7F", "92233720368547758.07"},
      {1293, "39 30", "12345"},
      {1294, "FF FF FF FF FF FF FF FF", "-1"},
      {1023, "03 E8 03", "1.000"},
      {1012, "25 7D 93 65", "02.01.2024 3:04:05"},
      {1012, "00 52 93 65", "02.01.2024"},  // midnight: the date alone
      {1098, "25 7D 93 65", "02.01.2024"},
      {1012, "25 7D 93", "30.12.1899"},
      {1048, "20 20 8C A0 A3 A0 A7 A8 AD 20 00 78 79 7A", "Магазин"},
      {1077, "00 00 49 96 02 D2", "1234567890 (0000499602D2)"},
      {1077, "01 02 03", "3 (010203)"},
      {1078, "01 02", "01 02"},
      {1084, "3D 04 01 00 41", ""},
  };
  // A time of three bytes instead of four shows as 30.12.1899. Text ends at the first zero byte
  // and loses its outer blanks. For 1077 the first two bytes stay out of the number, which is read
  // high byte first: 01 02 03 gives 3, while the brackets show all the bytes. A structure has no
  // text of its own.
  for (const auto& Case : Cases) {
    EXPECT_EQ(Tag(Case.Number, Case.Hex)->GetText(), Case.Text) << Case.Number << " " << Case.Hex;
  }
}

TEST_F(TLVTagTest, LinesCarryNumberLabelAndValue) {
  // The first argument of GetText2 puts the number in front, the second chooses the short label
  // over the full description.
  auto Calc = Tag(1054, "02");
  EXPECT_EQ(Calc->GetText2(false, true), "ПРИЗН. РАСЧЕТА:2 (Возврат прихода)");
  EXPECT_EQ(Calc->GetText2(true, true), "1054,ПРИЗН. РАСЧЕТА:2 (Возврат прихода)");
  EXPECT_EQ(Tag(1012, "25 7D 93 65")->GetText2(true, true), "1012,ДАТА, ВРЕМЯ:02.01.2024 3:04:05");
  EXPECT_EQ(Tag(1000, "41")->GetText2(false, false), "наименование документа:A");

  auto Short = Tag(1031, "01 02 03 04");
  Short->SetDataLen(10);
  EXPECT_EQ(Short->GetText2(false, true), "НАЛИЧНЫМИ:Ошибка! Некорректная длина");

  TTagInfo Unknown;
  Unknown.TagID = 9999;
  Unknown.TagType = ttStringNotFixed;
  // For this type the line ends after the fixed label for an unknown tag, with no colon, and the
  // value "xyz" is not shown.
  TTLVTag UnknownTag(Unknown);
  UnknownTag.SetData("xyz");
  EXPECT_EQ(UnknownTag.GetText2(true, true), "9999,НЕИЗВЕСТНЫЙ ТЕГ");

  // A malformed FVLN reaches the caller as the decoder's error.
  EXPECT_THROW(Tag(1023, "09 01")->GetText2(true, true), EDriverError);
}

TEST_F(TLVTagTest, ListTextIndentsChildrenByTwoBlanks) {
  TTLVTags List;
  TTLVTag* Outer = List.Add(Dictionary.FindTag(1084)->Info());
  TTLVTag* Inner = Outer->Items().Add(Dictionary.FindTag(1085)->Info());
  Inner->SetData("A");
  List.Add(Dictionary.FindTag(1001)->Info())->SetData(Bytes("01"));
  // The offset stands before every line, and a child adds two blanks to its parent's. A structure
  // keeps its colon with nothing after it, and lines end in CR LF, the last one too.
  EXPECT_EQ(List.GetText2(true, ">"),
            ">1084,ДОП. РЕКВИЗИТ ПОЛЬЗОВ.:\r\n"
            ">  1085,НАИМЕН. ДОП. РЕКВИЗИТ. ПОЛЬЗОВ.:A\r\n"
            ">1001,АВТОМАТ. РЕЖИМ:1\r\n");
  EXPECT_EQ(TTLVTags().GetText2(true, ""), "");
}

// The date and time of Seconds since 1970 as the text shows them, reckoned by
// the standard calendar.
std::string CalendarText(uint32_t Seconds, bool WithTime) {
  using namespace std::chrono;
  // Splits the seconds into whole days and a rest: 1704164645 is day 19724, 02.01.2024, with 11045
  // seconds left, which is 3:04:05.
  const sys_days Day{days{Seconds / 86400}};
  const year_month_day Date{Day};
  const uint32_t Time = Seconds % 86400;
  char Text[40];
  int Size = std::snprintf(Text, sizeof Text, "%02u.%02u.%d", static_cast<unsigned>(Date.day()),
                           static_cast<unsigned>(Date.month()), static_cast<int>(Date.year()));
  // Midnight shows the date alone even when the time is asked for. The hour has no leading zero,
  // minutes and seconds do.
  if (WithTime && Time != 0) {
    Size += std::snprintf(Text + Size, sizeof Text - static_cast<size_t>(Size), " %u:%02u:%02u",
                          Time / 3600, Time / 60 % 60, Time % 60);
  }
  return std::string(Text, static_cast<size_t>(Size));
}

TEST_F(TLVTagTest, TimesShowTheirCalendarDate) {
  // Day and year turns, leap days of 2000 and none in 2100, the last second.
  const uint32_t Edges[] = {0,          1,          59,        86399,      86400,
                            951782399,  951782400,  951868800, 4107542399, 4107542400,
                            4102444800, 4294967294, 4294967295};
  std::vector<uint32_t> Seconds(std::begin(Edges), std::end(Edges));
  // The counter has 64 bits because a 32-bit one would wrap and never pass the limit. The step of
  // 733103 seconds, about eight and a half days, is no whole number of days, so the time of day
  // shifts from sample to sample.
  for (uint64_t Value = 12345; Value <= 0xFFFFFFFFu; Value += 104729 * 7) {
    Seconds.push_back(static_cast<uint32_t>(Value));
  }
  for (const uint32_t Value : Seconds) {
    const std::string Bytes(TFormatTLV::Int2ValueTLV(Value, 4));
    auto Time = Tag(1012, StrToHex(Bytes));
    ASSERT_EQ(Time->GetText(), CalendarText(Value, true)) << Value;
    // 1098 gets the same four bytes but shows the date without the time.
    ASSERT_EQ(Tag(1098, StrToHex(Bytes))->GetText(), CalendarText(Value, false)) << Value;
  }
}

TEST_F(TLVTagTest, QuantitiesShowAsTheDecoderSpellsThem) {
  const int64_t Mantissas[] = {0,
                               1,
                               9,
                               10,
                               12345,
                               99999999,
                               -1,
                               -5,
                               -1234567,
                               std::numeric_limits<int64_t>::max(),
                               std::numeric_limits<int64_t>::min()};
  // 9 counts of decimals, 11 mantissas and 3 sizes make 297 values. Eight decimals is the highest
  // count tried here; the test of lines has a value starting with 09 that throws.
  for (int Decimals = 0; Decimals <= 8; ++Decimals) {
    for (const int64_t Mantissa : Mantissas) {
      for (const int Size : {1, 3, 7}) {
        // One byte of decimals, then the first Size bytes of the mantissa. Cutting may change the
        // number, which does no harm: the expected text is decoded from the same cut bytes.
        const std::string Value =
            std::string(1, static_cast<char>(Decimals)) + IntToBin(Mantissa, 8).substr(0, Size);
        auto Quantity = Tag(1023, StrToHex(Value));
        ASSERT_EQ(Quantity->GetText(), TFormatTLV::ValueTLV2FVLNstr(Value))
            << Decimals << " " << Mantissa << " " << Size;
      }
    }
  }
}

TEST_F(TLVTagTest, LongTextsAndDeepIndentsComeWhole) {
  // A value whose text outgrows any room made ahead, and an offset longer than
  // a copy's blocks.
  std::string Bytes;
  // The cast keeps the low 8 bits, and as 7 is odd the bytes run through all 256 values. Shown as
  // hex pairs with blanks between, 40000 bytes become 119999 characters.
  for (int i = 0; i < 40000; ++i) Bytes += static_cast<char>(i * 7);
  TTLVTags List;
  TTLVTag* Outer = List.Add(Dictionary.FindTag(1084)->Info());
  Outer->Items().Add(Dictionary.FindTag(1078)->Info())->SetData(Bytes);
  Outer->Items().Add(Dictionary.FindTag(1085)->Info())->SetData("A");
  const std::string Offset(45, '.');
  EXPECT_EQ(List.GetText2(false, Offset), Offset + "ДОП. РЕКВИЗИТ ПОЛЬЗОВ.:\r\n" + Offset +
                                              "  ФП ОПЕРАТОРА:" + StrToHex(Bytes) + "\r\n" +
                                              Offset + "  НАИМЕН. ДОП. РЕКВИЗИТ. ПОЛЬЗОВ.:A\r\n");
}

TEST_F(TLVTagTest, CodesInOneTextEachGetTheirOwnName) {
  // Codes repeated, mixed and out of every table's range in one text read as
  // each alone.
  const struct {
    int32_t Number;
    const char* Hex;
  } Cases[] = {{1054, "01"},    {1054, "02"},    {1054, "01"},    {1054, "2C 01"},
               {1054, "2D 01"}, {1055, "15"},    {1055, "01"},    {1062, "15"},
               {1055, "FF 00"}, {1055, "00 01"}, {1209, "04"},    {1209, "02"},
               {2110, "FF"},    {2110, "01"},    {2110, "00 01"}, {1189, "09"}};
  TTLVTags List;
  std::string Expected;
  for (const auto& Case : Cases) {
    auto Single = Tag(Case.Number, Case.Hex);
    // The text is taken before the tag moves into the list, since Single is empty afterwards.
    // Two-byte codes such as 00 01, which is 256, must not be mixed up with codes that share their
    // low byte.
    Expected += Single->GetText2(true, true) + "\r\n";
    List.Add(std::move(Single));
  }
  EXPECT_EQ(List.GetText2(true, ""), Expected);
}

// Bit sets list the names of their set bits in rising order, so 3 joins the first two systems and
// 63 all six. An unknown document or calculation type carries its number in the text, an unknown
// 2110 status does not.
TEST(TLVCodeTablesTest, CodesAndTheirTexts) {
  EXPECT_EQ(TLVDocTypeToStr(3), "КАССОВЫЙ ЧЕК");
  EXPECT_EQ(TLVDocTypeToStr(41), "БЛАНК СТРОГОЙ ОТЧЕТНОСТИ КОРРЕКЦИИ");
  EXPECT_EQ(TLVDocTypeToStr(99), "Неизвестный тип документа: 99");
  EXPECT_EQ(CalcTypeToStr(4), "Возврат расхода");
  EXPECT_EQ(CalcTypeToStr(0), "Неизв. тип: 0");
  EXPECT_EQ(TaxSystemToStr(3), "ОБЩ.+УД");
  EXPECT_EQ(TaxSystemToStr(63), "ОБЩ.+УД+УДМР+ЕНВД+ЕСН+ПСН");
  EXPECT_EQ(
      ReasonCodeToStr(0xFFFFFFFFu),
      "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32");
  EXPECT_EQ(FFDVerToStr(1), "1.0");
  EXPECT_EQ(FFDVerToStr(3), "1.1");
  EXPECT_EQ(Tag2110ToStr(4), "Часть товара, возвращена");
  EXPECT_EQ(Tag2110ToStr(0), "Неизвестный статус товара");
}

}  // namespace
