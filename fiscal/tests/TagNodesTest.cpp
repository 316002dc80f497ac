/*
 * Builds tag trees with TTagNode and checks the bytes they encode to, the identifiers of their
 * structures and the errors they raise. An encoded item is a two-byte tag and a two-byte length,
 * both least significant byte first, followed by the value; the value of a structure is its
 * encoded children one after another. Texts are given in UTF-8 and encoded with one byte per
 * letter. The last test feeds a built tree to TTLVParser, so that encoder and parser are held to
 * the same format.
 */
#include "fiscal/TagNodes.h"

#include <gtest/gtest.h>

#include <functional>

#include "fiscal/TLVParser.h"
#include "fiscal/tests/FiscalTestSupport.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"

using fiscaltest::Bytes;

namespace {

// The length 15 covers the children with their four-byte headers: 4 + 3 for the first text and 4 +
// 4 for the second. The root's own header is outside it, so the whole item takes 19 bytes.
TEST(TagNodesTest, StructureOfTwoTextsEncodesAsOneItem) {
  TTagNode Root;
  Root.SetTag(1084);
  Root.AddTag(1085, ttString)->SetStrValue("Имя");
  Root.AddTag(1086, ttString)->SetStrValue("Знач");
  EXPECT_EQ(Root.GetLength(), 15);
  EXPECT_EQ(StrToHex(Root.GetTLV()), "3C 04 0F 00 3D 04 03 00 88 AC EF 3E 04 04 00 87 AD A0 E7");
}

// Tag 1226 has a fixed length of 12: four digits gain eight blanks, and fourteen digits lose their
// last two. GetStrLength gives 0 both for a known tag without a fixed length and for an unknown
// one.
TEST(TagNodesTest, FixedTextsArePaddedOrCut) {
  TTagNode Root;
  TTagNode* Inn = Root.AddTag(1226, ttString);
  Inn->SetStrValue("7701");
  EXPECT_EQ(Inn->GetLength(), 12);
  EXPECT_EQ(StrToHex(Inn->GetValue()), "37 37 30 31 20 20 20 20 20 20 20 20");
  Inn->SetStrValue("77010000000099");
  EXPECT_EQ(Inn->GetValue(), "770100000000");
  // Cut by letters, not by the bytes of their UTF-8 form.
  TTagNode* Country = Root.AddTag(1230, ttString);
  // Eight letters take 16 bytes in UTF-8. Cutting to three bytes there would split the second
  // letter, so the cut must come after the conversion to one byte per letter.
  Country->SetStrValue("РоссияРФ");
  EXPECT_EQ(TFormatTLV::ValueTLV2ASCII(Country->GetValue()), "Рос");
  // Texts of tags that are not fixed keep their length.
  TTagNode* Name = Root.AddTag(1030, ttString);
  Name->SetStrValue("Хлеб");
  EXPECT_EQ(Name->GetLength(), 4);
  EXPECT_EQ(TTagNode::GetStrLength(1226), 12);
  EXPECT_EQ(TTagNode::GetStrLength(1030), 0);
  EXPECT_EQ(TTagNode::GetStrLength(9999), 0);
}

TEST(TagNodesTest, StructuresGetIdentifiersInTheOrderTheyAreAdded) {
  TTagNode Root;
  EXPECT_EQ(Root.TagID(), 0);
  EXPECT_EQ(Root.TagType(), ttSTLV);
  TTagNode* First = Root.AddTag(1223, ttSTLV);
  TTagNode* Second = Root.AddTag(1224, ttSTLV);
  TTagNode* Text = Root.AddTag(1005, ttString);
  TTagNode* Grandchild = First->AddTag(1084, ttSTLV);
  EXPECT_EQ(First->TagID(), 1);
  EXPECT_EQ(Second->TagID(), 2);
  EXPECT_EQ(Grandchild->TagID(), 3);
  // Nodes that are not structures take no identifier and report -1, so the text leaves no gap
  // between 2 and 3.
  EXPECT_EQ(Text->TagID(), -1);
  EXPECT_EQ(Grandchild->ParentNode(), First);
  EXPECT_EQ(Root.GetLastTagID(), 3);
  EXPECT_EQ(Root.NodeByTagID(0), &Root);
  EXPECT_EQ(Root.NodeByTagID(2), Second);
  EXPECT_EQ(Root.NodeByTagID(3), Grandchild);
  EXPECT_EQ(Root.NodeByTagID(-1), nullptr);
  EXPECT_EQ(Root.NodeByTagID(7), nullptr);
  // The search covers a node and what lies below it. Second is a sibling of First, so First does
  // not find it.
  EXPECT_EQ(First->NodeByTagID(2), nullptr);

  // Clearing the children does not start the count again: the root keeps the
  // last identifier it handed out itself.
  Root.Nodes().Clear();
  // The root itself handed out 1 and 2, while First handed out 3 to the grandchild, so the next
  // identifier from the root is 3 again.
  EXPECT_EQ(Root.AddTag(1223, ttSTLV)->TagID(), 3);
  EXPECT_EQ(Root.AddTag(1223, ttSTLV)->TagID(), 4);
}

TEST(TagNodesTest, EveryValueTypeEncodes) {
  TTagNode Root;
  Root.SetTag(1059);
  Root.AddTag(1199, ttByte)->SetIntValue(255);
  Root.AddTag(1213, ttUint16)->SetIntValue(65535);
  Root.AddTag(1038, ttUInt32)->SetIntValue(-1);
  TTagNode* Price = Root.AddTag(1079, ttVLN);
  // The bytes 39 30 are the number 12345, lowest byte first; a length of 6 appends four zero
  // bytes.
  Price->SetBinValue(Bytes("39 30"));
  Price->SetValueLength(6);
  TTagNode* Amount = Root.AddTag(1010, ttFVLN);
  // The amount is in ten-thousandths, so 123400 is 12.34. It is encoded as the number of decimals,
  // 02, then 1234 as D2 04 00, which together fill the length of 4.
  Amount->SetFVLNValue(123400);
  Amount->SetValueLength(4);
  TTagNode* Mask = Root.AddTag(1290, ttBitMask);
  Mask->SetBinValue(Bytes("05 00 00"));
  Mask->SetValueLength(1);
  // The date and time are counted as seconds from 1970 without a time zone shift: 25 7D 93 65 is
  // 1704164645, which is 03:04:05 on that day in UTC.
  Root.AddTag(1012, ttUnixTime)->SetDateTimeValue(EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 0));
  TTagNode* Quantity = Root.AddTag(1023, ttFVLND);
  // 1.5 becomes one decimal and the number 15, so the value starts with 01 0F and zeros fill the
  // rest of the eight bytes.
  Quantity->SetFVLNDValue(1.5);
  Quantity->SetValueLength(8);
  Root.AddTag(9999, ttStringNotFixed)->SetStrValue("AB");
  Root.AddTag(1162, ttByteArray);
  EXPECT_EQ(StrToHex(Root.GetValue()),
            "AF 04 01 00 FF "
            "BD 04 02 00 FF FF "
            "0E 04 04 00 FF FF FF FF "
            "37 04 06 00 39 30 00 00 00 00 "
            "F2 03 04 00 02 D2 04 00 "
            "0A 05 01 00 05 "
            "F4 03 04 00 25 7D 93 65 "
            "FF 03 08 00 01 0F 00 00 00 00 00 00 "
            "0F 27 02 00 41 42 "
            "8A 04 00 00");
  EXPECT_EQ(Root.GetLength(), static_cast<int32_t>(Root.GetValue().size()));
}

// A byte array carries its bytes as they are; a mask given fewer bytes than
// its length is their value, zero-extended, never a mask of zeros.
TEST(TagNodesTest, ByteArraysAndShortMasksKeepTheirBytes) {
  TTagNode Root;
  Root.SetTag(1059);
  Root.AddTag(1162, ttByteArray)->SetBinValue(Bytes("00 FF 98 41"));
  TTagNode* Mask = Root.AddTag(1290, ttBitMask);
  Mask->SetBinValue(Bytes("05 81"));
  Mask->SetValueLength(4);
  EXPECT_EQ(StrToHex(Root.GetValue()), "8A 04 04 00 00 FF 98 41 0A 05 04 00 05 81 00 00");
  EXPECT_EQ(Root.GetLength(), 16);
  EXPECT_EQ(Root.Nodes().Items(0)->GetLength(), 4);
}

// Fails builds a fresh tree for each case and encodes it, since the refusal is expected by the
// time GetTLV runs. It accepts just the kTooLargeData text: a driver error with another text
// counts as not refused.
TEST(TagNodesTest, ValuesTheirFieldCannotHoldAreRefused) {
  auto Fails = [](const std::function<void(TTagNode&)>& Fill) {
    TTagNode Root;
    Fill(Root);
    try {
      Root.GetTLV();
    } catch (const EDriverError& E) {
      return std::string(E.what()) == kTooLargeData;
    }
    return false;
  };
  EXPECT_TRUE(Fails([](TTagNode& R) { R.AddTag(1199, ttByte)->SetIntValue(256); }));
  EXPECT_TRUE(Fails([](TTagNode& R) { R.AddTag(1213, ttUint16)->SetIntValue(70000); }));
  EXPECT_TRUE(Fails([](TTagNode& R) {
    TTagNode* N = R.AddTag(1079, ttVLN);
    // The third byte, 01, is not zero and would be lost in a field of two bytes.
    N->SetBinValue(Bytes("39 30 01"));
    N->SetValueLength(2);
  }));
  EXPECT_TRUE(Fails([](TTagNode& R) {
    TTagNode* N = R.AddTag(1290, ttBitMask);
    N->SetBinValue(Bytes("01"));
    // Here the value would fit, but the mask length of 9 is itself refused.
    N->SetValueLength(9);
  }));
  EXPECT_TRUE(Fails([](TTagNode& R) { R.AddTag(1010, ttFVLN)->SetFVLNValue(10000); }));
  EXPECT_TRUE(Fails([](TTagNode& R) { R.AddTag(1012, ttUnixTime); }));  // 1899-12-30
  // Tag and length are two-byte fields, so 65535 is the largest either can hold; this case exceeds
  // the tag and the next one the length.
  EXPECT_TRUE(Fails([](TTagNode& R) { R.SetTag(70000); }));
  EXPECT_TRUE(
      Fails([](TTagNode& R) { R.AddTag(1000, ttString)->SetStrValue(std::string(70000, 'x')); }));
  // Zero bytes above the field are no loss.
  EXPECT_FALSE(Fails([](TTagNode& R) {
    TTagNode* N = R.AddTag(1079, ttVLN);
    N->SetBinValue(Bytes("39 30 00 00 00 00 00 00 00 00"));
    N->SetValueLength(2);
  }));
}

TEST(TagNodesTest, BuiltTreeParsesAndRendersBack) {
  TTagNode Root;
  Root.SetTag(1059);
  // The leading blanks are there to show that rendering drops them, just as it drops the padding
  // of the 12-character text 1226 below.
  Root.AddTag(1030, ttString)->SetStrValue("  Чай зелёный");
  TTagNode* Price = Root.AddTag(1079, ttVLN);
  Price->SetBinValue(Bytes("D2 04"));
  Price->SetValueLength(6);
  TTagNode* Quantity = Root.AddTag(1023, ttFVLND);
  Quantity->SetFVLNDValue(0.125);
  Quantity->SetValueLength(8);
  TTagNode* Agent = Root.AddTag(1224, ttSTLV);
  Agent->AddTag(1225, ttString)->SetStrValue("ООО Ромашка");
  Agent->AddTag(1226, ttString)->SetStrValue("7701");
  Root.AddTag(1212, ttByte)->SetIntValue(1);

  TTLVParser Parser;
  EXPECT_EQ(Parser.ParseTLV(Root.GetTLV()),
            "1059,ПРЕДМ. РАСЧЕТА:\r\n"
            " 1030,НАИМЕН. ПРЕДМ. РАСЧЕТА:Чай зелёный\r\n"
            " 1079,ЦЕНА ЗА ЕД. ПРЕДМ. РАСЧ.:12.34\r\n"
            " 1023,КОЛ-ВО ПРЕДМ. РАСЧЕТА:0.125\r\n"
            " 1224,ДАННЫЕ ПОСТАВЩИКА:\r\n"
            "  1225,НАИМЕН. ПОСТАВЩИКА:ООО Ромашка\r\n"
            "  1226,ИНН ПОСТАВЩИКА:7701\r\n"
            " 1212,ПРИЗН. ПРЕДМЕТА РАСЧ.:1\r\n");
  // The parser's items must encode back to the identical bytes, blanks and padding included:
  // trimming belongs to the rendered text and must not reach the stored values.
  EXPECT_EQ(Parser.Items().GetBinData(), Root.GetTLV());
}

}  // namespace
