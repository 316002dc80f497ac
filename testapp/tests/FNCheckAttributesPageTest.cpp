// The page "Атрибуты чека" against the emulator: every composite and single
// tag as the FN receives it (read back from the bytes, child by child), the
// item's requisite on models with and without the cash core, a payment
// control gone, and the customer's data never kept in the registry.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimeEdit>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "foundation/BinUtils.h"
#include "platform/registry/Registry.h"
#include "testapp/fmuFNCheckAttributes.h"
#include "testapp/fmuMain.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"
#include "testapp/untTestUtils.h"

namespace fncheckattributespagetest {
namespace {

using velkor::emu::DeviceState;
using velprobetest::B;

// Where the TLV data starts in a captured command: two code bytes and four password bytes.
// substr(kFields) throws on a command shorter than this.
constexpr size_t kFields = 6;  // FFh, the sub-code, the password

// Value holds the raw bytes without the header. For a composite tag they are themselves a TLV
// string, so Items can be run on them again.
struct TTlv {
  int Tag = 0;
  std::string Value;
};

// Reads Size bytes at At as a little-endian number, highest byte first: 95 04 gives 0x04, then
// 0x0495 = 1173. The cast to uint8_t keeps bytes from 80h up from being sign-extended. There is no
// bounds check, so the caller must make sure that At + Size lies within S; size 0 gives 0.
uint64_t Le(const std::string& S, size_t At, size_t Size) {
  uint64_t v = 0;
  for (size_t i = Size; i-- > 0;) v = (v << 8) | static_cast<uint8_t>(S[At + i]);
  return v;
}

// The items of a TLV string, one level; a failure when one runs past its end.
std::vector<TTlv> Items(const std::string& S) {
  // Each item is a two-byte tag, a two-byte length and the value. E8 04 00 00 is tag 1256 with an
  // empty value, which still counts as an item.
  std::vector<TTlv> out;
  for (size_t at = 0; at < S.size();) {
    // Checked before Le reads the header, which would otherwise index past the string. ADD_FAILURE
    // does not throw, so the items read so far are still returned.
    if (at + 4 > S.size()) {
      ADD_FAILURE() << "a header cut at " << at;
      break;
    }
    const auto length = static_cast<size_t>(Le(S, at + 2, 2));
    if (at + 4 + length > S.size()) {
      ADD_FAILURE() << "a value cut at " << at;
      break;
    }
    out.push_back({static_cast<int>(Le(S, at, 2)), S.substr(at + 4, length)});
    // The step is at least 4 even for an empty value, so the loop ends.
    at += 4 + length;
  }
  return out;
}

// Keeps order and duplicates, so comparing the result checks the sequence sent and how often a tag
// occurs, not just its presence. The parameter hides the function Items in here.
std::vector<int> Tags(const std::vector<TTlv>& Items) {
  std::vector<int> out;
  for (const TTlv& t : Items) out.push_back(t.Tag);
  return out;
}

// The one composite a command carried, its children.
std::vector<TTlv> Children(const std::string& Command, int Tag) {
  // A nested composite takes one more call of Items on a child's Value, as the payment blocks do.
  const std::vector<TTlv> top = Items(Command.substr(kFields));
  EXPECT_EQ(Tags(top), std::vector<int>{Tag});
  // The EXPECT above does not stop the function, so top can be empty here and top[0] must be
  // guarded.
  return top.empty() ? std::vector<TTlv>{} : Items(top[0].Value);
}

// The value the driver gives a Unix-time tag.
std::string UnixTimeValue(TDateTime Value) {
  // The driver itself encodes the expected value, so the test compares the page's bytes with the
  // driver's encoding and not with a constant. The call overwrites the tag properties of the
  // shared driver object, so use it after the page has sent its command.
  TDriver& d = Driver();
  d.Set_TagNumber(1273);
  d.Set_TagType(ttUnixTime);
  d.Set_TagValueDateTime(Value);
  EXPECT_EQ(d.GetTagAsTLV(), 0) << d.Get_ResultCodeDescription();
  std::string bytes;
  const std::string hex = d.Get_TLVDataHex();
  // The hex text may have blanks between bytes; they are dropped first so that each two digits
  // make one byte.
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  // Cuts off the tag and the length, leaving what Items puts in Value. An answer with no value
  // gives an empty string.
  return bytes.size() > 4 ? bytes.substr(4) : std::string();
}

class FNCheckAttributesPage : public velprobetest::TVelprobeTest {
 protected:
  // A receipt open on the device with one item, for the tags bound to it.
  void OpenItem() {
    TDriver& d = Driver();
    d.Set_CheckType(1);
    d.Set_Quantity(1);
    d.Set_Price(untTestUtils::StrToAmount("100", "Price"));
    d.Set_Tax1(1);
    d.Set_Department(1);
    d.Set_StringForPrinting("Item");
    // A failure here leaves only OpenItem; the calling test goes on.
    ASSERT_EQ(d.FNOperation(), 0) << d.Get_ResultCodeDescription();
  }
};

// One long scenario whose steps share the device and the page: a correction receipt is opened and
// cancelled, then an item is registered and the remaining tags follow it. ClearReceived before a
// click makes CommandsOf hold that click's commands only, so a new step needs its own clearing.
TEST_F(FNCheckAttributesPage, EveryTagAsTheFNReceivesIt) {
  TfmFNCheckAttributes& page = Page<TfmFNCheckAttributes>();
  EXPECT_FALSE(page.edtDocNumber->isEnabled());
  EXPECT_EQ(page.edtCustomerOrigin->text(), "643");
  EXPECT_EQ(page.cbCustomerDocumentType->currentData().toInt(), 21);
  EXPECT_EQ(page.cbCustomerDocumentType->count(), 14);
  Screenshot("fmFNCheckAttributes");

  // The correction's data, into a correction receipt: the basis number only
  // by prescription.
  TDriver& d = Driver();
  ASSERT_EQ(d.FNBeginCorrectionReceipt(), 0) << d.Get_ResultCodeDescription();
  Dev().ClearReceived();
  page.dtpDate->setDate(QDate(2024, 3, 15));
  Click("btnSendCorrectionData");
  std::vector<std::string> sent = CommandsOf(0xFF0C);
  ASSERT_EQ(sent.size(), 2u);
  // 95 04 is tag 1173, then length 1 and value 0, the type before anything is picked. Picking the
  // prescription turns the value into 1 and puts 1179 (9B 04) between it and the date.
  EXPECT_EQ(sent[0].substr(kFields), B({0x95, 0x04, 1, 0, 0}));
  EXPECT_EQ(Tags(Items(sent[1].substr(kFields))), std::vector<int>{1178});
  Pick("cbCorrectionType", "1. По предписанию");
  EXPECT_TRUE(page.edtDocNumber->isEnabled());
  Type("edtDocNumber", "77");
  Dev().ClearReceived();
  Click("btnSendCorrectionData");
  sent = CommandsOf(0xFF0C);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].substr(kFields), B({0x95, 0x04, 1, 0, 1}));
  EXPECT_EQ(sent[1].substr(kFields), B({0x9B, 0x04, 2, 0, '7', '7'}));
  EXPECT_EQ(Tags(Items(sent[2].substr(kFields))), std::vector<int>{1178});
  NoBoxes();
  // The correction must be closed before OpenItem registers an item in a receipt of its own.
  ASSERT_EQ(d.FNCancelDocument(), 0) << d.Get_ResultCodeDescription();
  OpenItem();

  // The customer with every box cleared: the composite sent empty.
  QCheckBox* const customerBoxes[] = {page.chkCustomer,
                                      page.chkCustomerINN,
                                      page.chkCustomerAddress,
                                      page.chkCustomerBirthday,
                                      page.chkCustomerOrigin,
                                      page.chkCustomerDocumentType,
                                      page.chkCustomerDocumentData};
  // Click toggles, so this relies on the boxes starting ticked; the same loop further down ticks
  // them again.
  for (QCheckBox* b : customerBoxes) Click(b->objectName());
  Dev().ClearReceived();
  Click("btnSendCustomerData");
  sent = CommandsOf(0xFF0C);
  ASSERT_EQ(sent.size(), 1u);
  // E8 04 is 1256 with length 0: the header goes out even without children.
  EXPECT_EQ(sent[0].substr(kFields), B({0xE8, 0x04, 0, 0}));
  // Every field, in the order of the tags.
  for (QCheckBox* b : customerBoxes) Click(b->objectName());
  Type("edtCustomer", "Test buyer");
  Type("edtCustomerINN", "000000000001");
  Type("edtCustomerAddress", "Street 1");
  page.dtCustomerBirthday->setDate(QDate(1990, 2, 1));
  Pick("cbCustomerDocumentType", "31. Паспорт иностранного гражданина");
  Type("edtCustomerDocumentData", "AB 123");
  Dev().ClearReceived();
  Click("btnSendCustomerData");
  sent = CommandsOf(0xFF0C);
  ASSERT_EQ(sent.size(), 1u);
  std::vector<TTlv> kids = Children(sent[0], 1256);
  // The address is last because its tag is 1254, although it is typed third.
  EXPECT_EQ(Tags(kids), (std::vector<int>{1227, 1228, 1243, 1244, 1245, 1246, 1254}));
  // EXPECT_EQ lets the test run on, so the count is checked again before indexing.
  if (kids.size() == 7) {
    EXPECT_EQ(kids[0].Value, "Test buyer");
    EXPECT_EQ(kids[2].Value, "01.02.1990");
    EXPECT_EQ(kids[3].Value, "643");
    // The dictionary's fixed length pads the code with blanks.
    EXPECT_EQ(kids[4].Value.substr(0, kids[4].Value.find_last_not_of(' ') + 1), "31");
    EXPECT_EQ(kids[6].Value, "Street 1");
  }
  NoBoxes();

  // Two ticked payment blocks: two 1235 under one 1234, in block order, no
  // 1238 for the empty "Доп. сведения:".
  EXPECT_FALSE(Find<QLineEdit>("edtPay1Summ")->isEnabled());
  // Ticked in reverse on purpose: the blocks must still come out as 1, then 3.
  Click("chkPay3");
  Click("chkPay1");
  EXPECT_TRUE(Find<QLineEdit>("edtPay1Summ")->isEnabled());
  EXPECT_TRUE(Find<QLineEdit>("edtPay3Info")->isEnabled());
  EXPECT_FALSE(Find<QLineEdit>("edtPay2Summ")->isEnabled());
  Type("edtPay1Summ", "100,5");
  Type("edtPay1Sign", "2");
  Type("edtPay1Identifiers", "ID-1");
  Type("edtPay3Summ", "20");
  Type("edtPay3Identifiers", "ID-3");
  Type("edtPay3Info", "Card 3");
  page.ScrollBox1->ensureWidgetVisible(Find<QWidget>("edtPay3Info"));
  Screenshot("fmFNCheckAttributes_payments");
  Dev().ClearReceived();
  Click("btnSendPayments");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  sent = CommandsOf(0xFF0C);
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<TTlv> blocks = Children(sent[0], 1234);
  ASSERT_EQ(Tags(blocks), (std::vector<int>{1235, 1235}));
  const std::vector<TTlv> first = Items(blocks[0].Value);
  ASSERT_EQ(Tags(first), (std::vector<int>{1082, 1236, 1237}));
  // The sum travels in hundredths: "100,5" is 100.50, so 10050. Le takes the whole value, whatever
  // its length.
  EXPECT_EQ(Le(first[0].Value, 0, first[0].Value.size()), 10050u);
  EXPECT_EQ(first[1].Value, B({2}));
  EXPECT_EQ(first[2].Value, "ID-1");
  const std::vector<TTlv> third = Items(blocks[1].Value);
  ASSERT_EQ(Tags(third), (std::vector<int>{1082, 1236, 1237, 1238}));
  EXPECT_EQ(Le(third[0].Value, 0, third[0].Value.size()), 2000u);
  // No sign was typed for block 3, so this is the field's initial 1.
  EXPECT_EQ(third[1].Value, B({1}));
  EXPECT_EQ(third[3].Value, "Card 3");
  NoBoxes();

  // The operation requisite, its time the two pickers' sum.
  Type("edtOperationID", "5");
  Type("edtOperationData", "op");
  page.dtOperationDate->setDate(QDate(2024, 3, 15));
  page.dtOperationTime->setTime(QTime(10, 20, 30));
  Dev().ClearReceived();
  Click("btnSendOperationRequisite");
  sent = CommandsOf(0xFF0C);
  ASSERT_EQ(sent.size(), 1u);
  kids = Children(sent[0], 1270);
  ASSERT_EQ(Tags(kids), (std::vector<int>{1271, 1272, 1273}));
  EXPECT_EQ(kids[0].Value, B({5}));
  EXPECT_EQ(kids[1].Value, "op");
  // A TDateTime counts days, with the time as a fraction of one, so date and time can simply be
  // added.
  EXPECT_EQ(kids[2].Value, UnixTimeValue(EncodeDate(2024, 3, 15) + EncodeTime(10, 20, 30, 0)));

  // The internet sign.
  Click("chkSignInternet");
  Dev().ClearReceived();
  Click("btnSendSignInternet");
  sent = CommandsOf(0xFF0C);
  ASSERT_EQ(sent.size(), 1u);
  // 65 04 is tag 1125, with length 1 and value 1 for the ticked box.
  EXPECT_EQ(sent[0].substr(kFields), B({0x65, 0x04, 1, 0, 1}));
  NoBoxes();

  // The industry requisite: of the receipt one 1261; of the item without
  // the cash core four tags of their own bound to it.
  Type("edtIndustryDocNumber", "N-5");
  Type("edtIndustryReqValue", "V-1");
  page.dtIndustryDocDate->setDate(QDate(2024, 5, 6));
  Dev().ClearReceived();
  Click("btnSendIndustryRequisite");
  sent = CommandsOf(0xFF0C);
  ASSERT_EQ(sent.size(), 1u);
  kids = Children(sent[0], 1261);
  ASSERT_EQ(Tags(kids), (std::vector<int>{1262, 1263, 1264, 1265}));
  EXPECT_EQ(kids[0].Value, "001");
  EXPECT_EQ(kids[1].Value, "06.05.2024");
  Dev().ClearReceived();
  Click("btnSendIndustryRequisiteOperation");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  // FF0C carries tags of the receipt and FF4D those of the item, so none may go out as the former.
  EXPECT_EQ(Count(0xFF0C), 0);
  sent = CommandsOf(0xFF4D);
  ASSERT_EQ(sent.size(), 4u);
  const int single[] = {1262, 1263, 1264, 1265};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(Tags(Items(sent[i].substr(kFields))), std::vector<int>{single[i]}) << i;
  EXPECT_EQ(Items(sent[2].substr(kFields))[0].Value, "N-5");
  // Boxes cleared: fewer tags.
  Click("chkIndustryDocNumber");
  // This box governs 1262 and the one before it 1264, which leaves 1263 and 1265.
  Click("chkFOIV");
  Dev().ClearReceived();
  Click("btnSendIndustryRequisiteOperation");
  sent = CommandsOf(0xFF4D);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Tags(Items(sent[0].substr(kFields))), std::vector<int>{1263});
  EXPECT_EQ(Tags(Items(sent[1].substr(kFields))), std::vector<int>{1265});
  Click("chkIndustryDocNumber");
  Click("chkFOIV");
  // With the cash core: one 1260 bound to the item.
  State([](DeviceState& s) { s.SetCapability("CapVazuRovo", true); });
  // The capability was changed on the device's side, so the connection is made anew before the
  // page is asked again.
  Reconnect();
  Dev().ClearReceived();
  Click("btnSendIndustryRequisiteOperation");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  sent = CommandsOf(0xFF4D);
  ASSERT_EQ(sent.size(), 1u);
  kids = Children(sent[0], 1260);
  EXPECT_EQ(Tags(kids), (std::vector<int>{1262, 1263, 1264, 1265}));
  EXPECT_EQ(Count(0xFF0C), 0);
  NoBoxes();

  // A payment control gone: its name in the box, nothing sent.
  Click("chkPay2");
  // Deleting a child widget takes it out of its parent, so a lookup by name no longer finds it.
  // Blocks 1 and 3 are still ticked and complete, yet one missing control must hold back the whole
  // composite. Keep this step last: the page stays without the control.
  delete Find<QLineEdit>("edtPay2Info");
  Dev().ClearReceived();
  Click("btnSendPayments");
  const std::vector<TBox> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Компонент edtPay2Info не найден");
  EXPECT_EQ(Count(0xFF0C), 0);
  EXPECT_TRUE(page.btnSendPayments->isEnabled());
}

TEST_F(FNCheckAttributesPage, TheCustomerNeverOutlivesTheRun) {
  TfmFNCheckAttributes& page = Page<TfmFNCheckAttributes>();
  Type("edtCustomerEmail", "buyer@example.org");
  Type("edtCustomer", "Buyer Name X");
  Type("edtCustomerINN", "000000097312");
  Type("edtCustomerAddress", "Buyer Street 9");
  Type("edtCustomerDocumentData", "DOC-4455");
  // A cleared box and a picked list entry tell about the customer too, so both must return to
  // their defaults in the next run.
  Click("chkCustomerAddress");
  Pick("cbCustomerDocumentType", "37. Удостоверение беженца");
  Type("edtSenderEmail", "shop@example.net");
  Click("chkPay1");
  Type("edtPay1Identifiers", "PAY-ID-7");
  EXPECT_FALSE(page.chkCustomerAddress->isChecked());
  // Closing the main window is what stores the settings; the old page is not used afterwards.
  CloseMain();
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    std::vector<std::string> names;
    reg.GetValueNames(names);
    // These two prove that settings were stored at all; on an empty key the checks for absence
    // would pass for nothing.
    bool senderStored = false, paymentStored = false;
    for (const std::string& n : names) {
      // Names are checked for every type of value, before the strings are singled out. The search
      // through the values then catches customer data stored under some other name.
      EXPECT_EQ(n.find("Customer"), std::string::npos) << n;
      if (reg.GetDataType(n) != rdString) continue;
      const std::string value = reg.ReadString(n);
      for (const char* customer :
           {"buyer@example.org", "Buyer Name X", "000000097312", "Buyer Street 9", "DOC-4455"})
        EXPECT_EQ(value.find(customer), std::string::npos) << n;
      if (n.find("edtSenderEmail") != std::string::npos) senderStored = value == "shop@example.net";
      if (n.find("edtPay1Identifiers") != std::string::npos) paymentStored = value == "PAY-ID-7";
    }
    EXPECT_TRUE(senderStored);
    EXPECT_TRUE(paymentStored);
  }
  StartMain();
  TfmFNCheckAttributes& again = ShowPage<TfmFNCheckAttributes>();
  // The initial text of a fresh page, not the address typed before closing.
  EXPECT_EQ(again.edtCustomerEmail->text(), "+70000000000");
  EXPECT_EQ(again.edtCustomer->text(), "");
  EXPECT_EQ(again.edtCustomerINN->text(), "");
  EXPECT_TRUE(again.chkCustomerAddress->isChecked());
  EXPECT_EQ(again.cbCustomerDocumentType->currentData().toInt(), 21);
  EXPECT_EQ(again.edtSenderEmail->text(), "shop@example.net");
  EXPECT_TRUE(Find<QCheckBox>("chkPay1")->isChecked());
  // The stored tick enabled its block.
  EXPECT_TRUE(Find<QLineEdit>("edtPay1Identifiers")->isEnabled());
  EXPECT_EQ(Text("edtPay1Identifiers"), "PAY-ID-7");
  NoBoxes();
}

}  // namespace
}  // namespace fncheckattributespagetest
