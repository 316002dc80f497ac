/*
 * Sends the agent's and supplier's details to the fiscal storage as numbered tags. A radio group
 * picks one of two ways, and each click handler asks PositionMode which to take: for a position
 * the data tags are gathered into one container and sent with the operation calls, for the
 * document they go out one by one. AgentFields ties each agent tag to its edit and check box, so
 * both ways walk the same table. A field is sent if its box is ticked, and telephone fields may
 * hold several numbers, each becoming a tag of its own.
 */
#include "testapp/fmuFNAgent.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "platform/ui/Forms.h"
#include "testapp/RadioGroup.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

using velkor::ui::OnEvent;

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace fnagent {
namespace {

using untPageControls::Text;

// The agent sign is the same bit set under two numbers, 1222 for a position and 1057 for the
// document. 1223 and 1224 are containers; 1171 and 1225 go inside 1224, and 1171 is also sent
// alone for the document. 1226 is sent outside the containers.
constexpr int kTagAgentSignPosition = 1222;
constexpr int kTagAgentSignDocument = 1057;
constexpr int kTagAgentData = 1223;
constexpr int kTagSupplierData = 1224;
constexpr int kTagSupplierPhone = 1171;
constexpr int kTagSupplierName = 1225;
constexpr int kTagSupplierINN = 1226;

// Control characters count as blank too, tabs and line ends among them. The cast matters where
// char is signed: a UTF-8 byte such as D0h would be negative there and pass for a blank, and
// Cyrillic text would lose its ends.
bool Blank(char C) {
  return static_cast<unsigned char>(C) <= ' ';
}

// For a text of nothing but blanks both ends meet and the result is empty; the second loop stops
// at first, so the length cannot go below zero.
std::string Trimmed(const std::string& S) {
  size_t first = 0;
  size_t last = S.size();
  while (first < last && Blank(S[first])) ++first;
  while (last > first && Blank(S[last - 1])) --last;
  return S.substr(first, last - first);
}

// Each value of a field: a telephone field's numbers, another field's text.
template <class F>
void ForEachValue(bool Phone, const QLineEdit* Edit, F Send) {
  // A plain field is sent once even when its text is empty, while a telephone field without any
  // number sends nothing.
  if (!Phone) {
    Send(Text(Edit));
    return;
  }
  for (const std::string& number : SplitPhoneList(Text(Edit))) Send(number);
}

QCheckBox* UseBox(QWidget* Parent, const char* Name) {
  return untPageControls::Box(Parent, Name, "", true);
}

}  // namespace
}  // namespace fnagent

// Splits at commas and at blanks; double quotes keep both inside an item. So 12 34 gives two
// items, "12 34" in quotes gives one, and 1,,2 gives 1 and 2. Each round takes at least one
// character, be it a quote, a comma or part of an item, so the loop ends for any text.
std::vector<std::string> SplitPhoneList(const std::string& Text) {
  using fnagent::Blank;
  std::vector<std::string> items;
  const size_t n = Text.size();
  size_t i = 0;
  while (true) {
    while (i < n && Blank(Text[i])) ++i;
    if (i >= n) break;
    std::string item;
    // A quote has this meaning just at the start of an item; further on it is an ordinary
    // character. If the closing quote is missing, the item runs to the end of the text.
    if (Text[i] == '"') {
      for (++i; i < n; ++i) {
        if (Text[i] != '"') {
          item += Text[i];
        } else if (i + 1 < n && Text[i + 1] == '"') {
          // A doubled quote inside quotes stands for one quote; the extra step skips its second
          // half.
          item += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    } else {
      while (i < n && !Blank(Text[i]) && Text[i] != ',') item += Text[i++];
    }
    // Matters for quoted items, which can begin or end with blanks. An item left empty is dropped,
    // so no empty tag is sent for it.
    item = fnagent::Trimmed(item);
    if (!item.empty()) items.push_back(item);
    while (i < n && Blank(Text[i])) ++i;
    // The comma is optional, as a blank has already ended the item; one comma at most is taken per
    // round.
    if (i < n && Text[i] == ',') ++i;
  }
  return items;
}

TfmFNAgent::TfmFNAgent(QWidget* Parent) : TPage(Parent) {
  using untPageControls::Box;
  using untPageControls::Edit;
  setObjectName("fmFNAgent");
  setWindowTitle(ResText("Агент"));

  auto* pnl = new QWidget;
  pnl->setObjectName("pnlAgent");

  gbAgentSign = untPageControls::Group(pnl, "gbAgentSign", "Признак агента");
  chbBankPaymentAgent = Box(gbAgentSign, "chbBankPaymentAgent", "Банк. пл. агент", false);
  chbBankPaymentSubagent = Box(gbAgentSign, "chbBankPaymentSubagent", "Банк. пл. субагент", false);
  chbPaymentAgent = Box(gbAgentSign, "chbPaymentAgent", "Пл. агент", false);
  chbPaymentSubagent = Box(gbAgentSign, "chbPaymentSubagent", "Пл. субагент", false);
  chbAttorney = Box(gbAgentSign, "chbAttorney", "Поверенный", false);
  chbCommissionAgent = Box(gbAgentSign, "chbCommissionAgent", "Комиссионер", false);
  chbAgent = Box(gbAgentSign, "chbAgent", "Агент", false);
  auto* signs = new QGridLayout(gbAgentSign);
  // Listed in the order of the bits and laid out two to a row: bit 3 lands in row 1, column 1.
  // AgentSign has the same list, and the two should stay alike.
  QCheckBox* const boxes[] = {
      chbBankPaymentAgent, chbBankPaymentSubagent, chbPaymentAgent, chbPaymentSubagent,
      chbAttorney,         chbCommissionAgent,     chbAgent};
  // Aligned: a box reacts to clicks on its indicator and caption only.
  for (int bit = 0; bit < 7; ++bit) signs->addWidget(boxes[bit], bit / 2, bit % 2, Qt::AlignLeft);

  gbAgentData = untPageControls::Group(pnl, "gbAgentData", "Данные агента");
  QWidget* a = gbAgentData;
  edtTransferOperatorPhone = Edit(a, "edtTransferOperatorPhone", 32767);
  chbTransferOperatorPhone = fnagent::UseBox(a, "chbTransferOperatorPhone");
  edtAgentOperation = Edit(a, "edtAgentOperation", 24);
  chbAgentOperation = fnagent::UseBox(a, "chbAgentOperation");
  edtAgentPhone = Edit(a, "edtAgentPhone", 32767);
  chbAgentPhone = fnagent::UseBox(a, "chbAgentPhone");
  edtAcceptOperatorPhone = Edit(a, "edtAcceptOperatorPhone", 32767);
  chbAcceptOperatorPhone = fnagent::UseBox(a, "chbAcceptOperatorPhone");
  edtTransferOperatorName = Edit(a, "edtTransferOperatorName", 64);
  chbTransferOperatorName = fnagent::UseBox(a, "chbTransferOperatorName");
  edtTransferOperatorAddress = Edit(a, "edtTransferOperatorAddress", 256);
  chbTransferOperatorAddress = fnagent::UseBox(a, "chbTransferOperatorAddress");
  edtTransferOperatorINN = Edit(a, "edtTransferOperatorINN", 12);
  chbTransferOperatorINN = fnagent::UseBox(a, "chbTransferOperatorINN");

  gbSupplierData = untPageControls::Group(pnl, "gbSupplierData", "Данные поставщика");
  QWidget* s = gbSupplierData;
  edtSupplierPhone = Edit(s, "edtSupplierPhone", 32767);
  chbSupplierPhone = fnagent::UseBox(s, "chbSupplierPhone");
  edtSupplierName = Edit(s, "edtSupplierName", 256);
  chbSupplierName = fnagent::UseBox(s, "chbSupplierName");

  edtSupplierINN = Edit(pnl, "edtSupplierINN", 12);
  chbSupplierINN = fnagent::UseBox(pnl, "chbSupplierINN");
  btnSendSupplierINN = FormButton(pnl, "btnSendSupplierINN", "Передать ИНН поставщика");

  rgMode = new TRadioGroup(pnl);
  rgMode->setObjectName("rgMode");
  // The order of the two items carries meaning: PositionMode takes index 0 for the position.
  rgMode->AddItem(ResText("Передавать теги в составе позиции"));
  rgMode->AddItem(ResText("Передавать теги в составе документа"));
  // Done before the change event is connected, so the controls are brought into line by the call
  // at the end of the constructor.
  rgMode->SetItemIndex(0);
  btnSendAgentSign = FormButton(pnl, "btnSendAgentSign", "Передать признак агента");
  btnSendAgentData = FormButton(pnl, "btnSendAgentData", "Передать данные агента");
  btnSendSupplierData = FormButton(pnl, "btnSendSupplierData", "Передать данные поставщика");
  lblPhoneNote =
      new QLabel(ResText("* Можно указать несколько телефонных номеров, разделив их запятой"), pnl);
  lblPhoneNote->setObjectName("lblPhoneNote");
  lblPhoneNote->setWordWrap(true);

  auto row = [](QGridLayout* Grid, QWidget* Parent, const char* Name, const char* Caption,
                QLineEdit* Edit, QCheckBox* Use) {
    // The row count is read before anything is added and serves as the new row, so calls made in
    // turn fill the grid downwards.
    const int r = Grid->rowCount();
    Grid->addWidget(FormLabel(Parent, Name, Caption, Edit), r, 0);
    Grid->addWidget(Edit, r, 1);
    Grid->addWidget(Use, r, 2);
  };
  auto* agent = new QGridLayout(gbAgentData);
  row(agent, a, "lblTransferOperatorPhone", "Тел. оператора перевода*:", edtTransferOperatorPhone,
      chbTransferOperatorPhone);
  row(agent, a, "lblAgentOperation", "Опер. плат. агента:", edtAgentOperation, chbAgentOperation);
  row(agent, a, "lblAgentPhone", "Тел. плат. агента*:", edtAgentPhone, chbAgentPhone);
  row(agent, a, "lblAcceptOperatorPhone", "Тел. опер. по приему плат.*:", edtAcceptOperatorPhone,
      chbAcceptOperatorPhone);
  row(agent, a, "lblTransferOperatorName", "Наим. операт. перевода:", edtTransferOperatorName,
      chbTransferOperatorName);
  row(agent, a, "lblTransferOperatorAddress", "Адр. операт. перевода:", edtTransferOperatorAddress,
      chbTransferOperatorAddress);
  row(agent, a, "lblTransferOperatorINN", "ИНН операт. перевода:", edtTransferOperatorINN,
      chbTransferOperatorINN);
  agent->setColumnStretch(1, 1);
  auto* supplier = new QGridLayout(gbSupplierData);
  row(supplier, s, "lblSupplierPhone", "Тел. поставщика*:", edtSupplierPhone, chbSupplierPhone);
  row(supplier, s, "lblSupplierName", "Наим. поставщика:", edtSupplierName, chbSupplierName);
  supplier->setColumnStretch(1, 1);
  auto* inn = new QGridLayout;
  row(inn, pnl, "lblSupplierINN", "ИНН поставщика:", edtSupplierINN, chbSupplierINN);
  inn->addWidget(btnSendSupplierINN, 0, 3);
  inn->setColumnStretch(1, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btnSendAgentSign);
  buttons->addWidget(btnSendAgentData);
  buttons->addWidget(btnSendSupplierData);
  buttons->addStretch();
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(rgMode, 1);
  bottom->addLayout(buttons);
  auto* content = new QVBoxLayout(pnl);
  content->addWidget(gbAgentSign);
  content->addWidget(gbAgentData);
  content->addWidget(gbSupplierData);
  content->addLayout(inn);
  content->addLayout(bottom);
  content->addWidget(lblPhoneNote);
  content->addStretch();

  scrlbx = untPageControls::ScrollBox(this, "scrlbx", pnl);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scrlbx);

  OnEvent(rgMode, &TRadioGroup::ItemIndexChanged, this, [this] { UpdateModeControls(); });
  OnEvent(btnSendAgentSign, &QPushButton::clicked, this, [this] { btnSendAgentSignClick(); });
  OnEvent(btnSendAgentData, &QPushButton::clicked, this, [this] { btnSendAgentDataClick(); });
  OnEvent(btnSendSupplierData, &QPushButton::clicked, this, [this] { btnSendSupplierDataClick(); });
  OnEvent(btnSendSupplierINN, &QPushButton::clicked, this, [this] { btnSendSupplierINNClick(); });
  UpdateModeControls();
}

// The mode is applied again at every showing, after the base class has done its part, so the
// supplier's controls agree with the radio group whenever the page appears.
void TfmFNAgent::showEvent(QShowEvent* Event) {
  TPage::showEvent(Event);
  UpdateModeControls();
}

// Box number n gives bit n: the first and the last ticked make 1 + 64 = 65. With none ticked the
// result is 0.
int TfmFNAgent::AgentSign() const {
  const QCheckBox* boxes[] = {
      chbBankPaymentAgent, chbBankPaymentSubagent, chbPaymentAgent, chbPaymentSubagent,
      chbAttorney,         chbCommissionAgent,     chbAgent};
  int sign = 0;
  for (int bit = 0; bit < 7; ++bit)
    if (boxes[bit]->isChecked()) sign |= 1 << bit;
  return sign;
}

// Any index but 0 means the document, also when no item is chosen.
bool TfmFNAgent::PositionMode() const {
  return rgMode->ItemIndex() == 0;
}

// The supplier's name and INN are sent for a position only, so their controls are off in document
// mode. The telephone stays on, as it can be sent either way. The casts give the list one element
// type, without which the loop would not compile.
void TfmFNAgent::UpdateModeControls() {
  const bool position = PositionMode();
  for (QWidget* w :
       {static_cast<QWidget*>(edtSupplierINN), static_cast<QWidget*>(btnSendSupplierINN),
        static_cast<QWidget*>(edtSupplierName), static_cast<QWidget*>(chbSupplierName)})
    w->setEnabled(position);
}

std::vector<TfmFNAgent::TField> TfmFNAgent::AgentFields() const {
  // The tag, whether the text is a list of telephone numbers, the edit and the box. The order here
  // is the order of sending.
  return {{1075, true, edtTransferOperatorPhone, chbTransferOperatorPhone},
          {1044, false, edtAgentOperation, chbAgentOperation},
          {1073, true, edtAgentPhone, chbAgentPhone},
          {1074, true, edtAcceptOperatorPhone, chbAcceptOperatorPhone},
          {1026, false, edtTransferOperatorName, chbTransferOperatorName},
          {1005, false, edtTransferOperatorAddress, chbTransferOperatorAddress},
          {1016, false, edtTransferOperatorINN, chbTransferOperatorINN}};
}

// Looks at the boxes and not at the texts: a ticked box with an empty edit counts.
bool TfmFNAgent::AnyAgentField() const {
  for (const TField& f : AgentFields())
    if (f.Use->isChecked()) return true;
  return false;
}

// The number, type and value are properties of the driver and must all be set before the call that
// sends them.
void TfmFNAgent::SendAgentSignPosition() {
  TDriver& d = Driver();
  d.Set_TagNumber(fnagent::kTagAgentSignPosition);
  d.Set_TagType(ttByte);
  d.Set_TagValueInt(AgentSign());
  Check(d.FNSendTagOperation());
}

void TfmFNAgent::SendAgentSignDocument() {
  TDriver& d = Driver();
  d.Set_TagNumber(fnagent::kTagAgentSignDocument);
  d.Set_TagType(ttByte);
  d.Set_TagValueInt(AgentSign());
  // FNSendTag here and FNSendTagOperation for a position: apart from the tag number, that is the
  // whole difference between the two.
  Check(d.FNSendTag());
}

void TfmFNAgent::SendAgentDataPosition() {
  // Keeps an empty container from being opened and sent when no box is ticked.
  if (!AnyAgentField()) return;
  TDriver& d = Driver();
  // Begin, add, send, in that order: the values gather in the container and go out together at the
  // end. A telephone field with two numbers puts its tag in twice.
  d.BeginSTLVTag(fnagent::kTagAgentData);
  for (const TField& f : AgentFields()) {
    if (!f.Use->isChecked()) continue;
    fnagent::ForEachValue(f.Phone, f.Edit,
                          [&](const std::string& Value) { d.AddTagStr(f.Tag, Value); });
  }
  d.SendSTLVTagOperation(fnagent::kTagAgentData);
}

// No container here: each value is sent at once under its own tag.
void TfmFNAgent::SendAgentDataDocument() {
  TDriver& d = Driver();
  for (const TField& f : AgentFields()) {
    if (!f.Use->isChecked()) continue;
    fnagent::ForEachValue(f.Phone, f.Edit,
                          [&](const std::string& Value) { d.SendTagStr(f.Tag, Value); });
  }
}

// Takes no account of the mode and uses the operation call throughout; UpdateModeControls turns
// its button off for the document.
void TfmFNAgent::SendSupplierINN() {
  if (!chbSupplierINN->isChecked()) return;
  Driver().SendTagStrOperation(fnagent::kTagSupplierINN, fnagent::Text(edtSupplierINN));
}

// Relies on the caller for at least one ticked box; without one it would send a container with
// nothing in it.
void TfmFNAgent::SendSupplierDataPosition() {
  TDriver& d = Driver();
  d.BeginSTLVTag(fnagent::kTagSupplierData);
  if (chbSupplierPhone->isChecked())
    fnagent::ForEachValue(true, edtSupplierPhone, [&](const std::string& Value) {
      d.AddTagStr(fnagent::kTagSupplierPhone, Value);
    });
  if (chbSupplierName->isChecked())
    d.AddTagStr(fnagent::kTagSupplierName, fnagent::Text(edtSupplierName));
  d.SendSTLVTagOperation(fnagent::kTagSupplierData);
}

// Of the supplier's data just the telephone is sent here. If the name's box alone is ticked,
// nothing goes out: switching the mode disables that box but does not clear it.
void TfmFNAgent::SendSupplierDataDocument() {
  if (!chbSupplierPhone->isChecked()) return;
  TDriver& d = Driver();
  fnagent::ForEachValue(true, edtSupplierPhone, [&](const std::string& Value) {
    d.SendTagStr(fnagent::kTagSupplierPhone, Value);
  });
}

// No test for ticked boxes, unlike the data buttons: a sign of 0 is sent as well.
void TfmFNAgent::btnSendAgentSignClick() {
  TButtonsOff off(*this);
  if (PositionMode())
    SendAgentSignPosition();
  else
    SendAgentSignDocument();
}

void TfmFNAgent::btnSendAgentDataClick() {
  // Tested before the buttons are switched off, so a click with nothing to send leaves the page as
  // it is.
  if (!AnyAgentField()) return;
  TButtonsOff off(*this);
  if (PositionMode())
    SendAgentDataPosition();
  else
    SendAgentDataDocument();
}

void TfmFNAgent::btnSendSupplierDataClick() {
  if (!chbSupplierPhone->isChecked() && !chbSupplierName->isChecked()) return;
  TButtonsOff off(*this);
  if (PositionMode())
    SendSupplierDataPosition();
  else
    SendSupplierDataDocument();
}

void TfmFNAgent::btnSendSupplierINNClick() {
  TButtonsOff off(*this);
  SendSupplierINN();
}
