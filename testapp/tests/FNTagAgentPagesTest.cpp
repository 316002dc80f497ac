// The pages "Теги ОФД" and "Агент" against the emulator: single tags of
// every kind of value typed in and sent (the bytes the FN gets compared with
// TLV built by hand), a tag's dictionary entry looked up, the value controls
// each type enables; the agent sign, the agent's and the supplier's data
// bound to the item just added or sent as document tags, the telephone lists
// split into tags of their own, and a refused tag ending the action.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimeEdit>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "foundation/TextEncoding.h"
#include "testapp/RadioGroup.h"
#include "testapp/fmuFNAgent.h"
#include "testapp/fmuFNOperation.h"
#include "testapp/fmuFNTag.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

namespace fntagagentpagestest {
namespace {

using velkor::emu::DeviceState;
using velprobetest::B;

std::string Le(uint64_t Value, int Size) {
  std::string s;
  for (int i = 0; i < Size; ++i) s += static_cast<char>((Value >> (8 * i)) & 0xFF);
  return s;
}

std::string Tlv(int Tag, const std::string& Value) {
  return Le(static_cast<uint64_t>(Tag), 2) + Le(Value.size(), 2) + Value;
}

// A text tag's value as the FN gets it.
std::string Str(const std::string& Text) {
  return UnicodeToAnsi(Text, 866);
}

// The data of FN commands after the code and the password.
std::vector<std::string> Data(const std::vector<std::string>& Commands) {
  std::vector<std::string> out;
  for (const std::string& c : Commands) out.push_back(c.substr(6));
  return out;
}

// A wheel turn over the scroll box's viewport.
void Wheel(TWheelScrollBox* Box, int Delta) {
  const QPointF at(5, 5);
  QWheelEvent e(at, Box->viewport()->mapToGlobal(at), QPoint(), QPoint(0, Delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(Box->viewport(), &e);
}

class FNTagAgentPages : public velprobetest::TVelprobeTest {
 protected:
  std::vector<std::string> DocumentTags() { return Data(CommandsOf(0xFF0C)); }
  std::vector<std::string> ItemTags() { return Data(CommandsOf(0xFF4D)); }
  // An item added on the receipt page, the commands forgotten.
  void AddItem() {
    ShowPage<TfmFNOperation>();
    Click("btnFNOperation");
    ASSERT_EQ(Dev().State().fn.receiptItems.size(), 1u) << Result().toStdString();
    Dev().ClearReceived();
  }
};

TEST_F(FNTagAgentPages, TagPageSendsEachKindOfValueAndLooksTagsUp) {
  TfmFNTag& page = Page<TfmFNTag>();
  Screenshot("fmFNTag");

  // The type list, each entry with its code.
  const std::vector<std::pair<QString, int>> types = {
      {"0. Тип Byte", 0},       {"1. Тип Uint16", 1},       {"2. Тип UInt32", 2},
      {"3. Тип VLN", 3},        {"11. Тип FVLN", 11},       {"5. Тип \"битовое поле\"", 5},
      {"6. Тип UnixTime\"", 6}, {"7. Тип \"строка\"\"", 7}, {"8. Тип STLV", 8},
      {"9. Тип ByteArray", 9}};
  ASSERT_EQ(page.cbTagType->count(), static_cast<int>(types.size()));
  for (int i = 0; i < page.cbTagType->count(); ++i) {
    EXPECT_EQ(page.cbTagType->itemText(i), types[i].first);
    EXPECT_EQ(page.cbTagType->itemData(i).toInt(), types[i].second);
  }

  // The value controls each type enables: int, str, date/time, FVLN, bin,
  // length.
  struct Enabled {
    const char* Type;
    bool Int, Str, DateTime, FVLN, Bin, Length;
  };
  const Enabled table[] = {
      {"0. Тип Byte", true, false, false, false, false, false},
      {"2. Тип UInt32", true, false, false, false, false, false},
      {"3. Тип VLN", false, false, false, false, true, true},
      {"5. Тип \"битовое поле\"", false, false, false, false, true, true},
      {"11. Тип FVLN", false, false, false, true, false, true},
      {"6. Тип UnixTime\"", false, false, true, false, false, false},
      {"7. Тип \"строка\"\"", false, true, false, false, false, false},
      {"8. Тип STLV", false, false, false, false, false, false},
      {"9. Тип ByteArray", false, false, false, false, false, false},
  };
  for (const Enabled& e : table) {
    Pick("cbTagType", e.Type);
    SCOPED_TRACE(e.Type);
    EXPECT_EQ(page.edtTagValueInt->isEnabled(), e.Int);
    EXPECT_EQ(page.edtTagValueStr->isEnabled(), e.Str);
    EXPECT_EQ(page.dtPickerDate->isEnabled(), e.DateTime);
    EXPECT_EQ(page.dtPickerTime->isEnabled(), e.DateTime);
    EXPECT_EQ(page.edtTagVAlueFVLN->isEnabled(), e.FVLN);
    EXPECT_EQ(page.edtTagValueBin->isEnabled(), e.Bin);
    EXPECT_EQ(page.edtTagValueLength->isEnabled(), e.Length);
  }

  // A VLN of two bytes, a tag the dictionary does not know.
  Type("edtTagNumber", "9999");
  Pick("cbTagType", "3. Тип VLN");
  Type("edtTagValueBin", "1000");
  Type("edtTagValueLength", "2");
  Screenshot("fmFNTag_vln");
  Click("btnFNSendTag");
  EXPECT_EQ(DocumentTags(), std::vector<std::string>{B({0x0F, 0x27, 0x02, 0x00, 0xE8, 0x03})});
  // Nine bytes are more than a number has: no value bytes, nine zeros sent.
  Type("edtTagValueLength", "9");
  Click("btnFNSendTag");
  EXPECT_EQ(Driver().Get_TagValueBin(), "");
  EXPECT_EQ(DocumentTags().back(), B({0x0F, 0x27, 0x09, 0x00}) + std::string(9, '\0'));

  // A 64-bit number typed, its low 32 bits passed; a text; the other value
  // edits are left alone (their nonsense is never read).
  Type("edtTagValueBin", "zz");
  Type("edtTagNumber", "9998");
  Pick("cbTagType", "1. Тип Uint16");
  Type("edtTagValueInt", "4294967297");
  Click("btnFNSendTag");
  EXPECT_EQ(DocumentTags().back(), Tlv(9998, B({0x01, 0x00})));
  Type("edtTagNumber", "1192");
  Pick("cbTagType", "7. Тип \"строка\"\"");
  Type("edtTagValueStr", "AB12");
  Click("btnFNSendTag");
  EXPECT_EQ(DocumentTags().back(), B({0xA8, 0x04, 0x04, 0x00, 0x41, 0x42, 0x31, 0x32}));
  NoBoxes();

  // Text that is no number: the conversion error, nothing sent.
  const size_t sent = DocumentTags().size();
  Type("edtTagNumber", "12a");
  Click("btnFNSendTag");
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "'12a' is not a valid integer value");
  EXPECT_EQ(DocumentTags().size(), sent);

  // An item tag outside a receipt: the FN refuses, the info panel tells.
  Type("edtTagNumber", "1192");
  Click("btnSendTagOperation");
  EXPECT_EQ(Count(0xFF4D), 1);
  EXPECT_TRUE(Result().startsWith("(2)")) << Result().toStdString();
  NoBoxes();

  // The dictionary's type, length and name of a known tag.
  Type("edtTagNumber", "1020");
  Pick("cbTagType", "0. Тип Byte");
  Click("btnFNGetTagDescription");
  EXPECT_EQ(Text("cbTagType"), "3. Тип VLN");
  EXPECT_EQ(Text("edtTagValueLength"), "6");
  EXPECT_EQ(Text("edtTagDescription"), "ИТОГ");
  EXPECT_TRUE(page.edtTagValueBin->isEnabled());
  EXPECT_FALSE(page.edtTagValueInt->isEnabled());
  Screenshot("fmFNTag_description");
  // A tag it does not know: the driver says so in the info panel.
  Type("edtTagNumber", "9999");
  Click("btnFNGetTagDescription");
  EXPECT_TRUE(Result().startsWith("(-39)")) << Result().toStdString();
  NoBoxes();

  // "Текущие дата и время" fills both pickers.
  page.dtPickerDate->setDate(QDate(2001, 2, 3));
  page.dtPickerTime->setTime(QTime(4, 5, 6));
  Click("btnSetCurrent");
  EXPECT_EQ(page.dtPickerDate->date(), QDate::currentDate());
  EXPECT_LE(std::abs(page.dtPickerTime->time().secsTo(QTime::currentTime())), 2);

  // The wheel moves the scroll box by a tenth of its delta, within its range.
  page.findChild<QWidget*>("pnlTag")->setMinimumHeight(3000);
  QCoreApplication::processEvents();
  QScrollBar* bar = page.scrlbx->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 100);
  Wheel(page.scrlbx, -120);
  EXPECT_EQ(bar->value(), 12);
  Wheel(page.scrlbx, 360);
  EXPECT_EQ(bar->value(), 0);
  Wheel(page.scrlbx, -120000);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(FNTagAgentPages, AgentPageBindsItsDataToTheItemOrTheDocument) {
  StartMain();
  UseEmulator();
  TfmFNAgent& page = ShowPage<TfmFNAgent>();
  EXPECT_EQ(Text("lblPhoneNote"),
            "* Можно указать несколько телефонных номеров, разделив их запятой");
  EXPECT_TRUE(page.PositionMode());
  Type("edtTransferOperatorPhone", "+79001112233, +79004445566");
  Type("edtAgentOperation", "Перевод");
  Type("edtAgentPhone", "+79007778899");
  // An empty item of a list would go as an empty tag.
  Type("edtAcceptOperatorPhone", ",+78002000600,,");
  Type("edtTransferOperatorName", "Оператор");
  Type("edtTransferOperatorAddress", "Город, улица 1");
  Type("edtTransferOperatorINN", "7701234567");
  Type("edtSupplierPhone", "+79990001122");
  Type("edtSupplierName", "Поставщик");
  Type("edtSupplierINN", "7702345678");
  Click("chbPaymentAgent");
  Click("chbAgent");
  EXPECT_EQ(page.AgentSign(), 0x44);
  Screenshot("fmFNAgent");

  const std::string agentData = Tlv(
      1223, Tlv(1075, "+79001112233") + Tlv(1075, "+79004445566") + Tlv(1044, Str("Перевод")) +
                Tlv(1073, "+79007778899") + Tlv(1074, "+78002000600") + Tlv(1026, Str("Оператор")) +
                Tlv(1005, Str("Город, улица 1")) + Tlv(1016, "7701234567  "));
  const std::string supplierData =
      Tlv(1224, Tlv(1171, "+79990001122") + Tlv(1225, Str("Поставщик")));

  // Item mode: each button's tags bound to the item just added.
  AddItem();
  ShowPage<TfmFNAgent>();
  Click("btnSendAgentSign");
  Click("btnSendAgentData");
  Click("btnSendSupplierData");
  Click("btnSendSupplierINN");
  const std::vector<std::string> item = {Tlv(1222, B({0x44})), agentData, supplierData,
                                         Tlv(1226, "7702345678  ")};
  EXPECT_EQ(ItemTags(), item);
  EXPECT_EQ(Count(0xFF0C), 0);
  const std::string items = Dev().State().fn.receiptItems.back();
  EXPECT_NE(items.find(item[0] + item[1] + item[2] + item[3]), std::string::npos);
  NoBoxes();

  // A box unticked leaves its tag out; none ticked sends nothing at all.
  Dev().ClearReceived();
  Click("chbAgentOperation");
  Click("chbSupplierName");
  Click("btnSendSupplierData");
  EXPECT_EQ(ItemTags(), std::vector<std::string>{Tlv(1224, Tlv(1171, "+79990001122"))});
  Click("chbSupplierPhone");
  for (QCheckBox* b :
       {page.chbTransferOperatorPhone, page.chbAgentPhone, page.chbAcceptOperatorPhone,
        page.chbTransferOperatorName, page.chbTransferOperatorAddress, page.chbTransferOperatorINN})
    b->setChecked(false);
  Dev().ClearReceived();
  Click("btnSendAgentData");
  Click("btnSendSupplierData");
  EXPECT_TRUE(Dev().Received().empty());
  for (QCheckBox* b :
       {page.chbTransferOperatorPhone, page.chbAgentOperation, page.chbAgentPhone,
        page.chbAcceptOperatorPhone, page.chbTransferOperatorName, page.chbTransferOperatorAddress,
        page.chbTransferOperatorINN, page.chbSupplierPhone, page.chbSupplierName})
    b->setChecked(true);

  // Document mode: single tags of the document, the supplier's INN and name
  // out of reach.
  page.rgMode->SetItemIndex(1);
  EXPECT_FALSE(page.edtSupplierINN->isEnabled());
  EXPECT_FALSE(page.btnSendSupplierINN->isEnabled());
  EXPECT_FALSE(page.edtSupplierName->isEnabled());
  EXPECT_FALSE(page.chbSupplierName->isEnabled());
  Screenshot("fmFNAgent_document");
  Dev().ClearReceived();
  Click("btnSendAgentSign");
  Click("btnSendAgentData");
  Click("btnSendSupplierData");
  const std::vector<std::string> document = {
      Tlv(1057, B({0x44})),       Tlv(1075, "+79001112233"),        Tlv(1075, "+79004445566"),
      Tlv(1044, Str("Перевод")),  Tlv(1073, "+79007778899"),        Tlv(1074, "+78002000600"),
      Tlv(1026, Str("Оператор")), Tlv(1005, Str("Город, улица 1")), Tlv(1016, "7701234567  "),
      Tlv(1171, "+79990001122")};
  EXPECT_EQ(DocumentTags(), document);
  EXPECT_EQ(Count(0xFF4D), 0);
  NoBoxes();

  // A refused tag ends the action: the numbers after it stay unsent.
  Dev().ClearReceived();
  Refuse(0xFF0C, 0x02);
  Click("btnSendAgentData");
  EXPECT_EQ(Count(0xFF0C), 1);
  NoBoxes();
  Restore(0xFF0C);

  page.rgMode->SetItemIndex(0);
  EXPECT_TRUE(page.edtSupplierINN->isEnabled());
  EXPECT_TRUE(page.chbSupplierName->isEnabled());
}

}  // namespace
}  // namespace fntagagentpagestest
