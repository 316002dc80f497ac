#include "fiscal/TLVParser.h"

#include <gtest/gtest.h>

#include "fiscal/tests/FiscalTestSupport.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"

using fiscaltest::Bytes;
using fiscaltest::TLV;

namespace {

// A cash receipt as the FN gives it: header tags, one item, payment, signature.
std::string Receipt() {
  const std::string Position = TLV(1030, Bytes("8C AE AB AE AA AE")) +  // Молоко
                               TLV(1079, Bytes("A0 86 01")) + TLV(1023, Bytes("03 DC 05")) +
                               TLV(1199, Bytes("01")) + TLV(1043, Bytes("30 75 00"));
  return TLV(3, TLV(1012, Bytes("25 7D 93 65")) + TLV(1054, Bytes("01")) + TLV(1055, Bytes("01")) +
                    TLV(1059, Position) + TLV(1020, Bytes("30 75 00")) + TLV(1031, Bytes("30 75")) +
                    TLV(1077, Bytes("00 00 49 96 02 D2")) + TLV(1038, Bytes("05 00 00 00")));
}

std::string ErrorOf(TTLVParser& Parser, const std::string& Data) {
  try {
    Parser.Parse(Data);
  } catch (const EDriverError& E) {
    EXPECT_EQ(E.ErrorCode, kTLVErrorCode);
    return E.what();
  }
  return "";
}

class TLVParserTest : public ::testing::Test {
 protected:
  TTLVParser Parser;
};

TEST_F(TLVParserTest, ParsesTagsWithTheirDictionaryInformation) {
  Parser.Parse(Bytes("E8 03 02 00 41 42"));
  ASSERT_EQ(Parser.Items().Count(), 1);
  const TTLVTag* Tag = Parser.Items().Items(0);
  EXPECT_EQ(Tag->TagID(), 1000);
  EXPECT_EQ(Tag->TagType(), ttString);
  EXPECT_EQ(Tag->Data(), "AB");
  EXPECT_EQ(Tag->DataLen(), 2);
  EXPECT_EQ(Tag->ShortDescription(), "НАИМ. ДОК.");
  EXPECT_EQ(Parser.ItemsToText(Parser.Items(), ""), "1000,НАИМ. ДОК.:AB\r\n");

  // An STLV that the dictionary knows is opened; the unknown tag inside is text.
  Parser.Parse(Bytes("3C 04 05 00 F5 04 01 00 41"));
  ASSERT_EQ(Parser.Items().Count(), 1);
  const TTLVTag* Outer = Parser.Items().Items(0);
  ASSERT_EQ(Outer->Items().Count(), 1);
  const TTLVTag* Inner = Outer->Items().Items(0);
  EXPECT_EQ(Inner->TagID(), 1269);
  EXPECT_EQ(Inner->TagType(), ttStringNotFixed);
  EXPECT_TRUE(Inner->FixedLength());
  EXPECT_EQ(Inner->ShortDescription(), "");
  EXPECT_EQ(Parser.ItemsToText(Parser.Items(), ""),
            "1084,ДОП. РЕКВИЗИТ ПОЛЬЗОВ.:\r\n 1269,НЕИЗВЕСТНЫЙ ТЕГ\r\n");

  // Parsing again replaces; ParseTags appends.
  Parser.Parse(Bytes("0F 27 01 00 05"));
  ASSERT_EQ(Parser.Items().Count(), 1);
  EXPECT_EQ(Parser.Items().Items(0)->TagType(), ttStringNotFixed);
  Parser.ParseTags(Bytes("E8 03 00 00"), Parser.Items());
  EXPECT_EQ(Parser.Items().Count(), 2);
}

TEST_F(TLVParserTest, ADocumentBecomesIndentedLines) {
  EXPECT_EQ(Parser.ParseTLV(Receipt()),
            "3,Кассовый чек:\r\n"
            " 1012,ДАТА, ВРЕМЯ:02.01.2024 3:04:05\r\n"
            " 1054,ПРИЗН. РАСЧЕТА:1 (Приход)\r\n"
            " 1055,СНО:1 (ОБЩ.)\r\n"
            " 1059,ПРЕДМ. РАСЧЕТА:\r\n"
            "  1030,НАИМЕН. ПРЕДМ. РАСЧЕТА:Молоко\r\n"
            "  1079,ЦЕНА ЗА ЕД. ПРЕДМ. РАСЧ.:1000.00\r\n"
            "  1023,КОЛ-ВО ПРЕДМ. РАСЧЕТА:1.500\r\n"
            "  1199,СТАВКА НДС:1\r\n"
            "  1043,СТОИМ. ПРЕДМ. РАСЧЕТА:300.00\r\n"
            " 1020,ИТОГ:300.00\r\n"
            " 1031,НАЛИЧНЫМИ:300.00\r\n"
            " 1077,ФП:1234567890 (0000499602D2)\r\n"
            " 1038,СМЕНА:5\r\n");
  EXPECT_EQ(Parser.ParseTLVAsHex(StrToHex(Bytes("E8 03 02 00 41 42"))), "1000,НАИМ. ДОК.:AB\r\n");
  EXPECT_EQ(Parser.ParseTLVAsHex("E80302004142"), "1000,НАИМ. ДОК.:AB\r\n");

  Parser.SetShowTagNumbers(false);
  Parser.SetShortDescription(false);
  EXPECT_EQ(Parser.ParseTLV(Bytes("E8 03 02 00 41 42")), "наименование документа:AB\r\n");
  // The parsed tree encodes back to the same bytes.
  Parser.Parse(Receipt());
  EXPECT_EQ(Parser.Items().GetBinData(), Receipt());
}

TEST_F(TLVParserTest, BadDataGetsItsHandling) {
  // A length past the end: the bytes that exist, flagged in the text.
  Parser.Parse(Bytes("E8 03 0A 00 41 42"));
  ASSERT_EQ(Parser.Items().Count(), 1);
  EXPECT_EQ(Parser.Items().Items(0)->Data(), "AB");
  EXPECT_EQ(Parser.Items().Items(0)->DataLen(), 10);
  EXPECT_EQ(Parser.ItemsToText(Parser.Items(), ""),
            "1000,НАИМ. ДОК.:Ошибка! Некорректная длина\r\n");

  // A trailing fragment becomes one more tag.
  Parser.Parse(Bytes("E8 03 00 00 99"));
  ASSERT_EQ(Parser.Items().Count(), 2);
  EXPECT_EQ(Parser.Items().Items(1)->TagID(), 153);
  EXPECT_EQ(Parser.Items().Items(1)->DataLen(), 0);
  Parser.Parse(Bytes("E8 03 00 00 E8 03 05"));
  ASSERT_EQ(Parser.Items().Count(), 2);
  EXPECT_EQ(Parser.Items().Items(1)->TagID(), 1000);
  EXPECT_EQ(Parser.Items().Items(1)->DataLen(), 5);

  // Too short to be TLV at all.
  EXPECT_EQ(ErrorOf(Parser, Bytes("01 02")), kTLVLengthError);
  EXPECT_EQ(Parser.Items().Count(), 0);
  EXPECT_EQ(ErrorOf(Parser, ""), "");
  EXPECT_EQ(Parser.Items().Count(), 0);

  // A structure of 1 to 3 bytes stops the parse; what came before stays.
  EXPECT_EQ(ErrorOf(Parser, Bytes("E8 03 00 00 3C 04 02 00 01 02 E8 03 00 00")), kTLVLengthError);
  ASSERT_EQ(Parser.Items().Count(), 2);
  EXPECT_EQ(Parser.Items().Items(1)->TagID(), 1084);
  EXPECT_EQ(Parser.Items().Items(1)->Items().Count(), 0);

  // A fixed-size tag of the wrong size is kept as it came.
  Parser.Parse(Bytes("0E 04 02 00 05 00"));
  EXPECT_EQ(Parser.ItemsToText(Parser.Items(), ""), "1038,СМЕНА:5\r\n");
}

// Every field of every tag, one line each.
std::string Dump(const TTLVTags& Tags, const std::string& Indent = "") {
  std::string Out;
  for (int i = 0; i < Tags.Count(); ++i) {
    const TTLVTag* Tag = Tags.Items(i);
    Out += Indent + std::to_string(Tag->TagID()) + " " + std::to_string(Tag->TagType()) + " " +
           std::to_string(Tag->TagLen()) + (Tag->FixedLength() ? " F " : " - ") +
           Tag->Description() + "|" + Tag->ShortDescription() + " [" + StrToHex(Tag->Data()) +
           "] " + std::to_string(Tag->DataLen()) + (Tag->Owner() == &Tags ? "" : " stray") + "\n";
    Out += Dump(Tag->Items(), Indent + " ");
  }
  return Out;
}

// The tree and text of Data, and the error that stopped the parse.
std::string Result(TTLVParser& Parser, const std::string& Data) {
  const std::string Error = ErrorOf(Parser, Data);
  return Error + "\n" + Dump(Parser.Items()) + Parser.ItemsToText(Parser.Items(), "");
}

TEST_F(TLVParserTest, ParsingAgainGivesWhatAFreshParserGives) {
  const std::string Flat = Bytes("E8 03 02 00 41 42 0E 04 04 00 05 00 00 00");
  const std::string Unknown = Bytes("0F 27 01 00 05 F5 04 00 00");
  const std::string Broken = TLV(3, TLV(1012, Bytes("25 7D 93 65")) + Bytes("3C 04 02 00 01 02"));
  const std::string Cases[] = {
      Receipt(), Flat,     Unknown, Receipt() + Receipt(), Broken, Bytes("E8 03 00 00 99"),
      "",        Receipt()};
  // Every case after every other, on one parser.
  for (const std::string& Before : Cases) {
    for (const std::string& After : Cases) {
      TTLVParser Fresh;
      const std::string Expected = Result(Fresh, After);
      ErrorOf(Parser, Before);
      EXPECT_EQ(Result(Parser, After), Expected) << StrToHex(Before) << " then " << StrToHex(After);
    }
  }
}

TEST_F(TLVParserTest, AReusedParserKeepsAboutWhatItsLastTreeNeeds) {
  // A large value, then a small one in its place; a long list, then a short
  // one.
  Parser.Parse(TLV(1000, std::string(60000, 'x')));
  Parser.Parse(TLV(1000, "AB"));
  EXPECT_LT(Parser.Items().Items(0)->Data().capacity(), 1000u);
  std::string Many;
  for (int i = 0; i < 5000; ++i) Many += TLV(1084, TLV(1085, "A"));
  Parser.Parse(Many);
  Parser.Parse(TLV(1084, TLV(1085, "A")));
  EXPECT_EQ(Parser.Items().Count(), 1);
  EXPECT_EQ(Parser.ItemsToText(Parser.Items(), ""),
            "1084,ДОП. РЕКВИЗИТ ПОЛЬЗОВ.:\r\n 1085,НАИМЕН. ДОП. РЕКВИЗИТ. ПОЛЬЗОВ.:A\r\n");
}

TEST_F(TLVParserTest, TheParserUsesItsDictionaryAsItStands) {
  // A tag taught to the dictionary, and an entry renamed.
  Parser.Tags().AddTag(9999, "свой тег", "СВОЙ", ttString, 0, false);
  TTagInfo Info = Parser.Tags().FindTag(1000)->Info();
  Info.ShortDescription = "ДОК.";
  Parser.Tags().FindTag(1000)->SetInfo(Info);
  EXPECT_EQ(Parser.ParseTLV(Bytes("0F 27 02 00 41 42 E8 03 01 00 43")),
            "9999,СВОЙ:AB\r\n1000,ДОК.:C\r\n");
  Parser.Tags().CreateTags();
  EXPECT_EQ(Parser.ParseTLV(Bytes("0F 27 02 00 41 42 E8 03 01 00 43")),
            "9999,НЕИЗВЕСТНЫЙ ТЕГ\r\n1000,НАИМ. ДОК.:C\r\n");
}

TEST_F(TLVParserTest, NestingStopsAtTheDepthLimit) {
  auto Nested = [](int Depth) {
    std::string Data = TLV(1085, "A");
    for (int i = 1; i < Depth; ++i) Data = TLV(1084, Data);
    return Data;
  };
  // 32 levels (the innermost a text) parse whole.
  Parser.Parse(Nested(TTLVParser::kMaxDepth));
  const TTLVTags* Level = &Parser.Items();
  for (int i = 1; i < TTLVParser::kMaxDepth; ++i) {
    ASSERT_EQ(Level->Count(), 1) << i;
    Level = &Level->Items(0)->Items();
  }
  ASSERT_EQ(Level->Count(), 1);
  EXPECT_EQ(Level->Items(0)->TagID(), 1085);

  // One level more is refused, keeping the levels read.
  EXPECT_EQ(ErrorOf(Parser, Nested(TTLVParser::kMaxDepth + 1)), kTLVLengthError);
  Level = &Parser.Items();
  int Levels = 0;
  while (Level->Count() == 1) {
    ++Levels;
    Level = &Level->Items(0)->Items();
  }
  EXPECT_EQ(Levels, TTLVParser::kMaxDepth);

  // A hostile depth is refused the same way, without exhausting the stack.
  std::string Deep;
  for (int i = 0; i < 16000; ++i) Deep += Bytes("3C 04 FF FF");
  EXPECT_EQ(ErrorOf(Parser, Deep), kTLVLengthError);
}

TEST_F(TLVParserTest, EveryCutAndEveryChangedByteIsHandled) {
  const std::string Document = Receipt();
  // Under the sanitizers this also proves that nothing is read past the data.
  for (size_t Length = 0; Length <= Document.size(); ++Length) {
    const std::string Cut = Document.substr(0, Length);
    const std::string Error = ErrorOf(Parser, Cut);
    EXPECT_TRUE(Error.empty() || Error == kTLVLengthError) << Length;
    EXPECT_NO_THROW(Parser.ItemsToText(Parser.Items(), "")) << Length;
  }
  for (size_t Position = 0; Position < Document.size(); ++Position) {
    for (int Value : {0x00, 0x01, 0x04, 0x08, 0x3C, 0xFF}) {
      std::string Changed = Document;
      Changed[Position] = static_cast<char>(Value);
      const std::string Error = ErrorOf(Parser, Changed);
      EXPECT_TRUE(Error.empty() || Error == kTLVLengthError) << Position;
      try {
        Parser.ItemsToText(Parser.Items(), "");
      } catch (const EDriverError& E) {
        EXPECT_STREQ(E.what(), kInvalidFVLNLength) << Position;
      }
    }
  }
}

}  // namespace
