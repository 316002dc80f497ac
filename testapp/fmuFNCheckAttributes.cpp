/*
 * Builds a scrolling page of input groups and sends what they hold to the driver as attributes of
 * a receipt or its item. Each send button has a handler that reads the controls afresh, then
 * either sets driver properties and calls a send, or opens a composite tag, adds the ticked fields
 * and sends the whole. The payment blocks have no members of their own: PayName names their
 * controls when they are built, and PayControl finds them again by the same names.
 */
#include "testapp/fmuFNCheckAttributes.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <stdexcept>

#include "foundation/BinUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"
#include "testapp/untTestUtils.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace fncheckattributes {
namespace {

using untPageControls::DatePicker;
using untPageControls::DayOf;
using untPageControls::DigitsEdit;
using untPageControls::Text;
using untPageControls::TimeOf;

constexpr int kLongText = 256;
constexpr int kShortText = 64;
constexpr int kDocNumberLength = 32;
constexpr int kAnyLength = 32767;  // an edit's own limit

constexpr int kTagCorrectionType = 1173;
constexpr int kTagBasisDate = 1178;
constexpr int kTagBasisNumber = 1179;
constexpr int kTagSignInternet = 1125;

// 1256 is the composite, and the numbers below it go inside. A number here is all that ties a
// value to its meaning for the receiver, so a swap would send a field under the wrong tag without
// any error on this page.
constexpr int kTagCustomerData = 1256;
constexpr int kTagCustomer = 1227;
constexpr int kTagCustomerINN = 1228;
constexpr int kTagCustomerBirthday = 1243;
constexpr int kTagCustomerOrigin = 1244;
constexpr int kTagCustomerDocumentType = 1245;
constexpr int kTagCustomerDocumentData = 1246;
constexpr int kTagCustomerAddress = 1254;

constexpr int kTagOperationRequisite = 1270;
constexpr int kTagOperationID = 1271;
constexpr int kTagOperationData = 1272;
constexpr int kTagOperationDateTime = 1273;

// 1262 to 1265 are shared by two composites: 1261 carries them for the receipt, 1260 for its item.
constexpr int kTagItemIndustryRequisite = 1260;
constexpr int kTagIndustryRequisite = 1261;
constexpr int kTagFOIV = 1262;
constexpr int kTagIndustryDocDate = 1263;
constexpr int kTagIndustryDocNumber = 1264;
constexpr int kTagIndustryReqValue = 1265;

// Two levels: 1234 encloses one 1235 for each ticked payment, and that one encloses 1082 and 1236
// to 1238.
constexpr int kTagPayments = 1234;
constexpr int kTagPayment = 1235;
constexpr int kTagPaymentSumm = 1082;
constexpr int kTagPaymentSign = 1236;
constexpr int kTagPaymentIdentifiers = 1237;
constexpr int kTagPaymentInfo = 1238;

// Samples only: no real subscriber, no real mailbox.
constexpr const char* kSampleCustomerPhone = "+70000000000";
constexpr const char* kSampleSenderEmail = "sender@example.com";

// Code is what is sent, Text is what is shown. The caption begins with the same number, but
// nothing reads it from there, so the two have to be kept equal by hand.
struct TDocumentType {
  int Code;
  const char* Text;
};

// The codes have gaps, so the position in the list is no substitute for them: the sixth entry has
// index 5 and code 31. The first entry is the one preselected.
const TDocumentType kDocumentTypes[] = {
    {21, "21. Паспорт гражданина Российской Федерации"},
    {22,
     "22. Паспорт гражданина Российской Федерации, дипломатический паспорт, служебный паспорт, "
     "удостоверяющие личность гражданина Российской Федерации за пределами Российской "
     "Федерации"},
    {26,
     "26. Временное удостоверение личности гражданина Российской Федерации, выдаваемое на "
     "период оформления паспорта гражданина Российской Федерации"},
    {27,
     "27. Свидетельство о рождении гражданина Российской Федерации (для граждан Российской "
     "Федерации в возрасте до 14 лет)"},
    {28,
     "28. Иные документы, признаваемые документами, удостоверяющими личность гражданина "
     "Российской Федерации в соответствии с законодательством Российской Федерации"},
    {31, "31. Паспорт иностранного гражданина"},
    {32,
     "32. Иные документы, признаваемые документами, удостоверяющими личность иностранного "
     "гражданина в соответствии с законодательством Российской Федерации и международным "
     "договором Российской Федерации"},
    {33,
     "33. Документ, выданный иностранным государством и признаваемый в соответствии с "
     "международным договором Российской Федерации в качестве документа, удостоверяющего "
     "личность лица без гражданства."},
    {34, "34. Вид на жительство (для лиц без гражданства)"},
    {35, "35. Разрешение на временное проживание (для лиц без гражданства)"},
    {36,
     "36. Свидетельство о рассмотрении ходатайства о признании лица без гражданства беженцем на "
     "территории Российской Федерации по существу"},
    {37, "37. Удостоверение беженца"},
    {38,
     "38. Иные документы, признаваемые документами, удостоверяющими личность лиц без "
     "гражданства в соответствии с законодательством Российской Федерации и международным "
     "договором Российской Федерации"},
    {40,
     "40. Документ, удостоверяющий личность лица, не имеющего действительного документа, "
     "удостоверяющего личность, на период рассмотрения заявления о признании гражданином "
     "Российской Федерации или о приеме в гражданство Российской Федерации"},
};

// Adds a starting text, read as UTF-8, to the shared edit. Inside this namespace the unqualified
// name means this function, which is why the call below is qualified.
QLineEdit* Edit(QWidget* Parent, const char* Name, int MaxLength, const char* Text = "") {
  QLineEdit* e = untPageControls::Edit(Parent, Name, MaxLength);
  e->setText(QString::fromUtf8(Text));
  return e;
}

// A field sent when its box is checked; the box has no caption of its own.
QCheckBox* FieldBox(QWidget* Parent, const char* Name) {
  auto* b = new QCheckBox(Parent);
  b->setObjectName(Name);
  b->setChecked(true);
  return b;
}

// The grid of a group: [box] label control, one field a row.
class TFieldGrid {
 public:
  // The layout is installed on the group and belongs to it, so this helper can be a short-lived
  // local while the rows stay. A widget holds one layout, so make only one TFieldGrid for a group.
  // Column 2 takes the spare width.
  explicit TFieldGrid(QGroupBox* Group) : FGroup(Group), FGrid(new QGridLayout(Group)) {
    FGrid->setColumnStretch(2, 1);
  }
  // A null Box leaves column 0 empty, for a field without a tick of its own, and the columns stay
  // aligned. The label's name is built from the control's, edtFOIV giving lbledtFOIV, so the
  // control needs its object name before it is added.
  void Add(QCheckBox* Box, const char* Label, QWidget* Control) {
    if (Box != nullptr) FGrid->addWidget(Box, FRow, 0);
    const std::string name = "lbl" + Control->objectName().toStdString();
    FGrid->addWidget(FormLabel(FGroup, name.c_str(), Label, Control), FRow, 1);
    FGrid->addWidget(Control, FRow, 2);
    ++FRow;
  }
  // Two controls share one row at equal width, as the date and the time of an operation do. The
  // label is tied to the first one only.
  void Add(QCheckBox* Box, const char* Label, QWidget* Control, QWidget* Second) {
    auto* pair = new QHBoxLayout;
    pair->addWidget(Control, 1);
    pair->addWidget(Second, 1);
    if (Box != nullptr) FGrid->addWidget(Box, FRow, 0);
    const std::string name = "lbl" + Control->objectName().toStdString();
    FGrid->addWidget(FormLabel(FGroup, name.c_str(), Label, Control), FRow, 1);
    FGrid->addLayout(pair, FRow, 2);
    ++FRow;
  }
  void AddButton(QPushButton* Button) { FGrid->addWidget(Button, FRow++, 1, 1, 2); }

 private:
  QGroupBox* FGroup;
  QGridLayout* FGrid;
  int FRow = 0;
};

// Day and month take two digits and the year four, so the first of May starts with 01.05. This
// serves the tags that carry a date as text; those sent as a time use DayOf instead.
std::string DateText(const QDateEdit* Picker) {
  return Picker->date().toString(QStringLiteral("dd.MM.yyyy")).toStdString();
}

// Building and lookup both spell the payment names through this function, so they can't drift
// apart: ("edtPay", 3, "Summ") gives edtPay3Summ and ("chkPay", 3) gives chkPay3. N counts from 1.
std::string PayName(const char* Kind, int N, const char* Part = "") {
  return Kind + std::to_string(N) + Part;
}

}  // namespace
}  // namespace fncheckattributes

// Builds the groups, hangs them under the page, connects the signals and last brings the enabled
// states in line. The order is needed because PayControl searches the page's descendants, and the
// payment blocks are none until the panel, created without a parent, has been handed to
// ScrollBox1.
TfmFNCheckAttributes::TfmFNCheckAttributes(QWidget* Parent) : TPage(Parent) {
  using namespace fncheckattributes;
  using untPageControls::Button;
  using untPageControls::Group;
  setObjectName("fmFNCheckAttributes");
  setWindowTitle(ResText("Атрибуты чека"));

  auto* panel = new QWidget;
  panel->setObjectName("pnlAttributes");
  auto* column = new QVBoxLayout(panel);

  // The customer's and the sender's contacts.
  auto* gbContacts = new QGroupBox(panel);
  gbContacts->setObjectName("gbContacts");
  edtCustomerEmail = Edit(gbContacts, "edtCustomerEmail", kShortText, kSampleCustomerPhone);
  // The same mark as on the gbCustomer group below, so the customer's contact is not stored
  // either. The sender's e-mail carries no such mark.
  velkor::ui::SetTag(edtCustomerEmail, kNotStoredTag);
  btnFnSendCustomerEmail = Button(gbContacts, "btnFnSendCustomerEmail",
                                  "Передать e-mail (тел.) покупателя", "FNSendCustomerEmail");
  edtSenderEmail = Edit(gbContacts, "edtSenderEmail", kShortText, kSampleSenderEmail);
  btnSendSenderEmail =
      Button(gbContacts, "btnSendSenderEmail", "Передать e-mail отправителя", "FNSendSenderEmail");
  {
    TFieldGrid g(gbContacts);
    g.Add(nullptr, "E-mail или Тел. покупателя (1008):", edtCustomerEmail);
    g.AddButton(btnFnSendCustomerEmail);
    g.Add(nullptr, "E-mail отправителя (1117):", edtSenderEmail);
    g.AddButton(btnSendSenderEmail);
  }

  QGroupBox* gbUserAttribute = Group(panel, "gbUserAttribute", "Доп. реквизит пользователя");
  edtUserAttributeName = Edit(gbUserAttribute, "edtUserAttributeName", kShortText);
  edtUserAttributeValue = Edit(gbUserAttribute, "edtUserAttributeValue", kLongText);
  btnSendUserAttribute = Button(gbUserAttribute, "btnSendUserAttribute",
                                "Передать доп. реквизит пользователя", "FNSendUserAttribute");
  {
    TFieldGrid g(gbUserAttribute);
    g.Add(nullptr, "Имя доп. реквизита пользователя:", edtUserAttributeName);
    g.Add(nullptr, "Значение доп. реквизита пользователя:", edtUserAttributeValue);
    g.AddButton(btnSendUserAttribute);
  }

  QGroupBox* gbCorrection = Group(panel, "gbCorrection", "Атрибуты чека коррекции");
  cbCorrectionType = new QComboBox(gbCorrection);
  cbCorrectionType->setObjectName("cbCorrectionType");
  // The position is the value: btnSendCorrectionDataClick sends the current index as tag 1173, and
  // index 1 also switches the document number on. Keep these two items in this order.
  cbCorrectionType->addItem(ResText("0. Cамостоятельно "));
  cbCorrectionType->addItem(ResText("1. По предписанию"));
  cbCorrectionType->setCurrentIndex(0);
  edtDocNumber = Edit(gbCorrection, "edtDocNumber", kDocNumberLength, "0");
  dtpDate = DatePicker(gbCorrection, "dtpDate");
  btnSendCorrectionData =
      Button(gbCorrection, "btnSendCorrectionData", "Передать данные коррекции", "FNSendTag");
  {
    TFieldGrid g(gbCorrection);
    g.Add(nullptr, "Тип коррекции:", cbCorrectionType);
    g.Add(nullptr, "Номер предписания налог. органа:", edtDocNumber);
    g.Add(nullptr, "Дата док-та основания корр.:", dtpDate);
    g.AddButton(btnSendCorrectionData);
  }

  // The customer's data never outlive the run: the whole group is not stored.
  gbCustomer = Group(panel, "gbCustomer", "Сведения о покупателе (ФФД 1.2) (1256)");
  velkor::ui::SetTag(gbCustomer, kNotStoredTag);
  QWidget* c = gbCustomer;
  // Each box is made just before its field, and the fields in the order of their rows. Qt's
  // default tab order follows creation, so the focus walks the group as it is laid out.
  chkCustomer = FieldBox(c, "chkCustomer");
  edtCustomer = Edit(c, "edtCustomer", kLongText);
  chkCustomerINN = FieldBox(c, "chkCustomerINN");
  edtCustomerINN = DigitsEdit(c, "edtCustomerINN", 12, "");
  chkCustomerAddress = FieldBox(c, "chkCustomerAddress");
  edtCustomerAddress = Edit(c, "edtCustomerAddress", kLongText);
  chkCustomerBirthday = FieldBox(c, "chkCustomerBirthday");
  dtCustomerBirthday = DatePicker(c, "dtCustomerBirthday");
  chkCustomerOrigin = FieldBox(c, "chkCustomerOrigin");
  edtCustomerOrigin = DigitsEdit(c, "edtCustomerOrigin", 3, "643");
  edtCustomerOrigin->setToolTip(ResText("Код страны происхождения (до 3-х цифр)"));
  chkCustomerDocumentType = FieldBox(c, "chkCustomerDocumentType");
  cbCustomerDocumentType = new QComboBox(c);
  cbCustomerDocumentType->setObjectName("cbCustomerDocumentType");
  // The code travels as the item's data and is read back with currentData, so entries may be added
  // or reordered without touching the sending.
  for (const TDocumentType& t : kDocumentTypes)
    cbCustomerDocumentType->addItem(ResText(t.Text), t.Code);
  cbCustomerDocumentType->setCurrentIndex(0);
  // Some captions run to well over a hundred characters. Sizing by a minimum length of 20 keeps
  // the closed box from stretching the page, and the list that drops down gets a width of its own
  // so that they can be read.
  cbCustomerDocumentType->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbCustomerDocumentType->setMinimumContentsLength(20);
  cbCustomerDocumentType->view()->setMinimumWidth(1600);
  chkCustomerDocumentData = FieldBox(c, "chkCustomerDocumentData");
  edtCustomerDocumentData = Edit(c, "edtCustomerDocumentData", kShortText);
  btnSendCustomerData = Button(c, "btnSendCustomerData", "Передать сведения о покупателе",
                               "FNBeginSTLVTag, FNAddTag, FNSendSTLVTag");
  {
    TFieldGrid g(gbCustomer);
    g.Add(chkCustomer, "Покупатель:", edtCustomer);
    g.Add(chkCustomerINN, "ИНН покупателя:", edtCustomerINN);
    g.Add(chkCustomerAddress, "Адрес покупателя:", edtCustomerAddress);
    g.Add(chkCustomerBirthday, "Д.р.. покупателя:", dtCustomerBirthday);
    g.Add(chkCustomerOrigin, "Гражданство:", edtCustomerOrigin);
    g.Add(chkCustomerDocumentType, "Вид док-та, удост. личность:", cbCustomerDocumentType);
    g.Add(chkCustomerDocumentData, "Данные док-та, удост. личность:", edtCustomerDocumentData);
    g.AddButton(btnSendCustomerData);
  }

  QGroupBox* gbOperation =
      Group(panel, "gbOperation", "Операционный реквизит чека (ФФД 1.2) (1270)");
  QWidget* o = gbOperation;
  chkOperationID = FieldBox(o, "chkOperationID");
  edtOperationID = DigitsEdit(o, "edtOperationID", 3, "0");
  chkOperationData = FieldBox(o, "chkOperationData");
  edtOperationData = Edit(o, "edtOperationData", kShortText);
  chkOperationDateTime = FieldBox(o, "chkOperationDateTime");
  dtOperationDate = DatePicker(o, "dtOperationDate");
  dtOperationTime = untPageControls::TimePicker(o, "dtOperationTime");
  btnSendOperationRequisite =
      Button(o, "btnSendOperationRequisite", "Передать операционный реквизит",
             "FNBeginSTLVTag, FNAddTag, FNSendSTLVTag");
  {
    TFieldGrid g(gbOperation);
    g.Add(chkOperationID, "Ид. операции:", edtOperationID);
    g.Add(chkOperationData, "Данные операции:", edtOperationData);
    g.Add(chkOperationDateTime, "Дата, время операции:", dtOperationDate, dtOperationTime);
    g.AddButton(btnSendOperationRequisite);
  }

  QGroupBox* gbIndustry = Group(panel, "gbIndustry", "Отраслевой реквизит (ФФД 1.2) (1261)");
  QWidget* n = gbIndustry;
  chkFOIV = FieldBox(n, "chkFOIV");
  edtFOIV = Edit(n, "edtFOIV", 3, "001");
  chkIndustryDocNumber = FieldBox(n, "chkIndustryDocNumber");
  edtIndustryDocNumber = Edit(n, "edtIndustryDocNumber", kDocNumberLength);
  chkIndustryReqValue = FieldBox(n, "chkIndustryReqValue");
  edtIndustryReqValue = Edit(n, "edtIndustryReqValue", kLongText);
  chkIndustryDocDate = FieldBox(n, "chkIndustryDocDate");
  dtIndustryDocDate = DatePicker(n, "dtIndustryDocDate");
  btnSendIndustryRequisite = Button(n, "btnSendIndustryRequisite", "Передать рекв. чека",
                                    "FNBeginSTLVTag, FNAddTag, FNSendSTLVTag");
  btnSendIndustryRequisiteOperation =
      Button(n, "btnSendIndustryRequisiteOperation", "Передать рекв. предмета расчета",
             "FNSendSTLVTagOperation, FNSendTagOperation");
  {
    TFieldGrid g(gbIndustry);
    g.Add(chkFOIV, "Ид. ФОИВ:", edtFOIV);
    g.Add(chkIndustryDocNumber, "№ док-та основания:", edtIndustryDocNumber);
    g.Add(chkIndustryReqValue, "Значение отрасл. рекв:", edtIndustryReqValue);
    g.Add(chkIndustryDocDate, "Дата док-та основан.:", dtIndustryDocDate);
    g.AddButton(btnSendIndustryRequisite);
    g.AddButton(btnSendIndustryRequisiteOperation);
  }

  // Twelve payment blocks, their controls found by name when sent.
  QGroupBox* gbPayments =
      Group(panel, "gbPayments", "Cведения обо всех оплатах по чеку безнал (1234):");
  auto* payments = new QGridLayout(gbPayments);
  payments->setColumnStretch(1, 1);
  payments->setColumnStretch(3, 2);
  QWidget* y = gbPayments;
  for (int i = 1; i <= kPaymentCount; ++i) {
    // Three rows a block: the box, then sum and sign, then identifiers and info. Block 1 takes
    // rows 0 to 2, block 12 rows 33 to 35, and the button follows in row 36.
    const int row = 3 * (i - 1);
    const QString caption = ResText("Оплата безналичными ") + QString::number(i) + ':';
    auto* box = new QCheckBox(caption, y);
    box->setObjectName(QString::fromStdString(PayName("chkPay", i)));
    QLineEdit* summ = Edit(y, PayName("edtPay", i, "Summ").c_str(), kAnyLength, "0");
    QLineEdit* sign = DigitsEdit(y, PayName("edtPay", i, "Sign").c_str(), kAnyLength, "1");
    QLineEdit* ids = Edit(y, PayName("edtPay", i, "Identifiers").c_str(), kLongText);
    QLineEdit* info = Edit(y, PayName("edtPay", i, "Info").c_str(), kLongText);
    auto label = [&](QLineEdit* Edit, const char* Text) {
      const std::string name = "lbl" + Edit->objectName().toStdString();
      return FormLabel(y, name.c_str(), Text, Edit);
    };
    payments->addWidget(box, row, 0, 1, 4, Qt::AlignLeft);
    payments->addWidget(label(summ, "Сумма оплаты, руб:"), row + 1, 0);
    payments->addWidget(summ, row + 1, 1);
    payments->addWidget(label(sign, "Признак способа оплаты:"), row + 1, 2);
    payments->addWidget(sign, row + 1, 3);
    payments->addWidget(label(ids, "Идентификаторы оплаты:"), row + 2, 0);
    payments->addWidget(ids, row + 2, 1);
    payments->addWidget(label(info, "Доп. сведения:"), row + 2, 2);
    payments->addWidget(info, row + 2, 3);
  }
  btnSendPayments =
      Button(y, "btnSendPayments", "Передать сведения обо всех оплатах по чеку безнал.",
             "FNBeginSTLVTag, FNAddTag, FNSendSTLVTag");
  payments->addWidget(btnSendPayments, 3 * kPaymentCount, 0, 1, 4);

  QGroupBox* gbSignInternet = Group(panel, "gbSignInternet", "Признак расчета в интернет (1125)");
  chkSignInternet =
      untPageControls::Box(gbSignInternet, "chkSignInternet", "Признак расчета в интернерт", false);
  btnSendSignInternet = Button(gbSignInternet, "btnSendSignInternet",
                               "Передать признак расчета в интернет", "FNSendTag");
  {
    auto* g = new QVBoxLayout(gbSignInternet);
    g->addWidget(chkSignInternet, 0, Qt::AlignLeft);
    g->addWidget(btnSendSignInternet);
  }

  for (QGroupBox* g : {gbContacts, gbUserAttribute, gbCorrection, gbCustomer, gbOperation,
                       gbIndustry, gbPayments, gbSignInternet})
    column->addWidget(g);
  column->addStretch();
  ScrollBox1 = untPageControls::ScrollBox(this, "ScrollBox1", panel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ScrollBox1);

  using velkor::ui::OnEvent;
  OnEvent(btnFnSendCustomerEmail, &QPushButton::clicked, this,
          [this] { btnFnSendCustomerEmailClick(); });
  OnEvent(btnSendSenderEmail, &QPushButton::clicked, this, [this] { btnSendSenderEmailClick(); });
  OnEvent(btnSendUserAttribute, &QPushButton::clicked, this,
          [this] { btnSendUserAttributeClick(); });
  OnEvent(btnSendCorrectionData, &QPushButton::clicked, this,
          [this] { btnSendCorrectionDataClick(); });
  OnEvent(btnSendCustomerData, &QPushButton::clicked, this, [this] { btnSendCustomerDataClick(); });
  OnEvent(btnSendOperationRequisite, &QPushButton::clicked, this,
          [this] { btnSendOperationRequisiteClick(); });
  OnEvent(btnSendIndustryRequisite, &QPushButton::clicked, this,
          [this] { btnSendIndustryRequisiteClick(); });
  OnEvent(btnSendIndustryRequisiteOperation, &QPushButton::clicked, this,
          [this] { btnSendIndustryRequisiteOperationClick(); });
  OnEvent(btnSendPayments, &QPushButton::clicked, this, [this] { btnSendPaymentsClick(); });
  OnEvent(btnSendSignInternet, &QPushButton::clicked, this, [this] { btnSendSignInternetClick(); });
  OnEvent(cbCorrectionType, &QComboBox::currentIndexChanged, this,
          [this] { cbCorrectionTypeChange(); });
  for (int i = 1; i <= kPaymentCount; ++i)
    OnEvent(PayControl<QCheckBox>(PayName("chkPay", i)), &QCheckBox::toggled, this,
            [this] { chkPayClick(); });
  // The defaults were set before the signals were connected, so both handlers run once by hand.
  // With index 0 the document number starts disabled, and so do the edits of every unticked
  // payment.
  cbCorrectionTypeChange();
  chkPayClick();
}

// Looks through all descendants of the page and matches the type as well, so the right name on
// another kind of control counts as not found. It never returns null: callers use the result at
// once, and the exception names the missing control.
template <class T>
T* TfmFNCheckAttributes::PayControl(const std::string& Name) const {
  T* control = findChild<T*>(QString::fromStdString(Name));
  if (control == nullptr)
    throw std::runtime_error(GetRes("Компонент ") + Name + GetRes(" не найден"));
  return control;
}

// The number is open only for index 1, the same test btnSendCorrectionDataClick makes before it
// sends tag 1179.
void TfmFNCheckAttributes::cbCorrectionTypeChange() {
  edtDocNumber->setEnabled(cbCorrectionType->currentIndex() == 1);
}

// One handler serves all the boxes. It doesn't ask which one was toggled but sets the four edits
// of each block from that block's own box. Edits switched off keep their text.
void TfmFNCheckAttributes::chkPayClick() {
  using fncheckattributes::PayName;
  for (int i = 1; i <= kPaymentCount; ++i) {
    const bool on = PayControl<QCheckBox>(PayName("chkPay", i))->isChecked();
    for (const char* part : {"Summ", "Sign", "Identifiers", "Info"})
      PayControl<QLineEdit>(PayName("edtPay", i, part))->setEnabled(on);
  }
}

// The local off lasts until the handler ends, by return or by exception, and so covers the whole
// exchange with the driver. The property is set first, as the send call takes no argument.
void TfmFNCheckAttributes::btnFnSendCustomerEmailClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_CustomerEmail(fncheckattributes::Text(edtCustomerEmail));
  Check(d.FNSendCustomerEmail());
}

void TfmFNCheckAttributes::btnSendSenderEmailClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_EmailAddress(fncheckattributes::Text(edtSenderEmail));
  Check(d.FNSendSenderEmail());
}

void TfmFNCheckAttributes::btnSendUserAttributeClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_UserAttributeName(fncheckattributes::Text(edtUserAttributeName));
  d.Set_UserAttributeValue(fncheckattributes::Text(edtUserAttributeValue));
  Check(d.FNSendUserAttribute());
}

// Sends up to three separate tags, not a composite, so a failure part way leaves the earlier ones
// sent: the type, then the document number for index 1 only, then the date in either case.
void TfmFNCheckAttributes::btnSendCorrectionDataClick() {
  using namespace fncheckattributes;
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_TagNumber(kTagCorrectionType);
  d.Set_TagType(ttByte);
  d.Set_TagValueInt(cbCorrectionType->currentIndex());
  Check(d.FNSendTag());
  if (cbCorrectionType->currentIndex() == 1) d.SendTagStr(kTagBasisNumber, Text(edtDocNumber));
  d.SendTagUnixTime(kTagBasisDate, DayOf(dtpDate));
}

// The fields are added in a fixed order with the address last, though it stands third on the page.
// An unticked field is left out altogether, while a ticked one is added even when its text is
// empty. The composite goes out with the closing call, under the same tag number it was begun
// with.
void TfmFNCheckAttributes::btnSendCustomerDataClick() {
  using namespace fncheckattributes;
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.BeginSTLVTag(kTagCustomerData);
  if (chkCustomer->isChecked()) d.AddTagStr(kTagCustomer, Text(edtCustomer));
  if (chkCustomerINN->isChecked()) d.AddTagStr(kTagCustomerINN, Text(edtCustomerINN));
  if (chkCustomerBirthday->isChecked())
    d.AddTagStr(kTagCustomerBirthday, DateText(dtCustomerBirthday));
  if (chkCustomerOrigin->isChecked()) d.AddTagStr(kTagCustomerOrigin, Text(edtCustomerOrigin));
  // The code goes as text and comes from the item's data, so the first entry sends "21" and not
  // its index 0.
  if (chkCustomerDocumentType->isChecked())
    d.AddTagStr(kTagCustomerDocumentType,
                std::to_string(cbCustomerDocumentType->currentData().toInt()));
  if (chkCustomerDocumentData->isChecked())
    d.AddTagStr(kTagCustomerDocumentData, Text(edtCustomerDocumentData));
  if (chkCustomerAddress->isChecked()) d.AddTagStr(kTagCustomerAddress, Text(edtCustomerAddress));
  d.SendSTLVTag(kTagCustomerData);
}

// The three fields differ in type: a byte, a text and a time. With all the boxes clear the
// composite is still begun and sent, without fields.
void TfmFNCheckAttributes::btnSendOperationRequisiteClick() {
  using namespace fncheckattributes;
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.BeginSTLVTag(kTagOperationRequisite);
  if (chkOperationID->isChecked()) d.AddTagByte(kTagOperationID, StrToInt(Text(edtOperationID)));
  if (chkOperationData->isChecked()) d.AddTagStr(kTagOperationData, Text(edtOperationData));
  // One box governs both controls: the day and the time of day are added into a single moment.
  if (chkOperationDateTime->isChecked())
    d.AddTagUnixTime(kTagOperationDateTime, DayOf(dtOperationDate) + TimeOf(dtOperationTime));
  d.SendSTLVTag(kTagOperationRequisite);
}

// Fixes in one place which industry fields go, in the order 1262, 1263, 1264, 1265, and leaves it
// to Put how each is passed on. Put is called before the function returns, so callers may capture
// locals by reference. With no box ticked it is not called at all.
void TfmFNCheckAttributes::ForEachIndustryField(
    const std::function<void(int, const std::string&)>& Put) const {
  using namespace fncheckattributes;
  if (chkFOIV->isChecked()) Put(kTagFOIV, Text(edtFOIV));
  if (chkIndustryDocDate->isChecked()) Put(kTagIndustryDocDate, DateText(dtIndustryDocDate));
  if (chkIndustryDocNumber->isChecked()) Put(kTagIndustryDocNumber, Text(edtIndustryDocNumber));
  if (chkIndustryReqValue->isChecked()) Put(kTagIndustryReqValue, Text(edtIndustryReqValue));
}

void TfmFNCheckAttributes::btnSendIndustryRequisiteClick() {
  using namespace fncheckattributes;
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.BeginSTLVTag(kTagIndustryRequisite);
  ForEachIndustryField([&](int Tag, const std::string& Value) { d.AddTagStr(Tag, Value); });
  d.SendSTLVTag(kTagIndustryRequisite);
}

// The ticked fields go to the item inside 1260 on models that take the composite. On the others
// each one is sent to the item as a tag of its own, so a failure may leave some of them sent.
void TfmFNCheckAttributes::btnSendIndustryRequisiteOperationClick() {
  using namespace fncheckattributes;
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // A cash-core model takes the item's requisite as one composite.
  if (d.CapVazuRovo()) {
    d.BeginSTLVTag(kTagItemIndustryRequisite);
    ForEachIndustryField([&](int Tag, const std::string& Value) { d.AddTagStr(Tag, Value); });
    d.SendSTLVTagOperation(kTagItemIndustryRequisite);
    return;
  }
  ForEachIndustryField(
      [&](int Tag, const std::string& Value) { d.SendTagStrOperation(Tag, Value); });
}

// Builds two levels of tags and sends them as one. An unticked block is skipped, so payments 2 and
// 5 alone give two 1235 tags. Sums and signs are converted while the tree is being built, so a
// conversion that throws ends the action before the send.
void TfmFNCheckAttributes::btnSendPaymentsClick() {
  using namespace fncheckattributes;
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.BeginSTLVTag(kTagPayments);
  // The id of the outer tag is kept here, because beginning a payment inside the loop makes
  // another tag the current one.
  const int root = d.Get_TagID();
  for (int i = 1; i <= kPaymentCount; ++i) {
    if (!PayControl<QCheckBox>(PayName("chkPay", i))->isChecked()) continue;
    // Back to the outer tag first, so that each payment becomes a child of 1234 and not of the
    // payment before it.
    d.Set_TagID(root);
    d.BeginSTLVTag(kTagPayment);
    const std::string summ = Text(PayControl<QLineEdit>(PayName("edtPay", i, "Summ")));
    d.AddTagCurrency(kTagPaymentSumm,
                     untTestUtils::StrToAmount(summ, GetRes("Сумма безнал. ") + std::to_string(i)));
    d.AddTagByte(kTagPaymentSign,
                 StrToInt(Text(PayControl<QLineEdit>(PayName("edtPay", i, "Sign")))));
    d.AddTagStr(kTagPaymentIdentifiers,
                Text(PayControl<QLineEdit>(PayName("edtPay", i, "Identifiers"))));
    const std::string info = Text(PayControl<QLineEdit>(PayName("edtPay", i, "Info")));
    // Only the info is optional in a ticked block: when empty it is left out, while the
    // identifiers are added even when empty.
    if (!info.empty()) d.AddTagStr(kTagPaymentInfo, info);
  }
  // After a ticked payment the current id is no longer the outer tag's, so the outer tag is chosen
  // again before the send.
  d.Set_TagID(root);
  d.Set_TagNumber(kTagPayments);
  d.FNSendSTLVTag();
}

// A clear box sends 0; the tag is not left out. Number and type are set along with the value,
// since they are properties of the shared driver and an earlier send may have left others there.
void TfmFNCheckAttributes::btnSendSignInternetClick() {
  using namespace fncheckattributes;
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_TagNumber(kTagSignInternet);
  d.Set_TagType(ttByte);
  d.Set_TagValueInt(chkSignInternet->isChecked() ? 1 : 0);
  Check(d.FNSendTag());
}
