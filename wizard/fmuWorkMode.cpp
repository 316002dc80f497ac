/*
 * Gathers the tax systems, work modes, agent signs and reasons for re-registration as check boxes
 * and packs them into bit masks. FormShow enables the controls that suit the FFD and the kind of
 * registration, then loads the boxes from the controller's RegParams, with the device filling in
 * some values. Next validates, asks the user about combinations the device may not support, and
 * only then stores the masks in RegParams for the pages that follow. The getters and setters of
 * the masks are pairs and must agree on the bit of each box.
 */
#include "wizard/fmuWorkMode.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "foundation/BinUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/ui/BaseForm.h"
#include "platform/ui/Forms.h"
#include "wizard/fmuFiscalizationBefore.h"
#include "wizard/fmuReasonCodes.h"
#include "wizard/untController.h"
#include "wizard/untDataChecks.h"
#include "wizard/untDataPages.h"
#include "wizard/untDigitsEdit.h"
#include "wizard/untDriver.h"

namespace {

// Marks a mask in RegParams that nobody has set yet. FormShow takes it as the cue to ask the
// device, and the tax and work mode setters show it as empty boxes.
constexpr int kNotChosen = 255;
// The bits of the tax boxes: ОСН, УСН доход, УСН доход минус расход, ЕСХН,
// ПСН (ЕНВД, bit 3, is no longer offered).
constexpr int kTaxBoxBits[] = {0, 1, 2, 4, 5};
// The device kind whose registration needs the vending-machine tags.
constexpr const char* kAutomatDeviceQuestion = "При регистрации ККТ в составе автомата ";

// Box i stands for bit i.
template <size_t N>
uint8_t CheckedBits(QCheckBox* const (&Boxes)[N]) {
  // Boxes 0 and 3 checked, for example, give 1 + 8 = 9. The result holds eight bits, so an array
  // passed in may have at most eight boxes.
  uint8_t bits = 0;
  for (size_t i = 0; i < N; ++i)
    if (Boxes[i]->isChecked()) bits |= static_cast<uint8_t>(1u << i);
  return bits;
}

// The reverse of CheckedBits: it sets the state of the whole array, so boxes whose bit is 0 are
// cleared and nothing of the former state remains.
template <size_t N>
void CheckBits(QCheckBox* const (&Boxes)[N], int Value) {
  for (size_t i = 0; i < N; ++i) Boxes[i]->setChecked(TestBit(Value, static_cast<int>(i)));
}

QCheckBox* Box(QWidget* Parent, QLayout* Into, const std::string& Name, const char* Caption) {
  auto* b = new QCheckBox(ResText(Caption), Parent);
  b->setObjectName(QString::fromStdString(Name));
  // As wide as its text: a click beside the text toggles nothing.
  b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  Into->addWidget(b);
  return b;
}

}  // namespace

TfmWorkMode::TfmWorkMode(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmWorkMode");
  setWindowTitle(ResText("Тип налогообложения и режим работы ККТ"));

  // The tax boxes are separate members and not an array because their numbers have a gap at 3;
  // kTaxBoxBits supplies the bit for each.
  gbTax = new QGroupBox(ResText("Системы налогообложения"), this);
  gbTax->setObjectName("gbTax");
  auto* tax = new QVBoxLayout(gbTax);
  chkTax0 = Box(gbTax, tax, "chkTax0", "ОСН");
  chkTax1 = Box(gbTax, tax, "chkTax1", "УСН доход");
  chkTax2 = Box(gbTax, tax, "chkTax2", "УСН доход минус расход");
  chkTax4 = Box(gbTax, tax, "chkTax4", "ЕСХН");
  chkTax5 = Box(gbTax, tax, "chkTax5", "ПСН");
  tax->addStretch();

  gbAgent = new QGroupBox(ResText("Признак агента (ФФД 1.05)"), this);
  gbAgent->setObjectName("gbAgent");
  auto* agent = new QVBoxLayout(gbAgent);
  const char* const agents[] = {
      "Банк. плат. агент", "Банк. плат. субагент", "Плат. агент", "Плат. субагент",
      "Поверенный",        "Комиссионер",          "Агент"};
  // The index in the caption array becomes the bit number in AgentBits, so a caption moved to
  // another place would change the meaning of the stored mask. The two mode arrays below follow
  // the same rule.
  for (int i = 0; i < 7; ++i)
    chkAgent[i] = Box(gbAgent, agent, "chkAgent" + std::to_string(i), agents[i]);

  gbWorkMode = new QGroupBox(ResText("Режим работы"), this);
  gbWorkMode->setObjectName("gbWorkMode");
  auto* mode = new QVBoxLayout(gbWorkMode);
  const char* const modes[] = {"Шифрование",
                               "Автономный режим",
                               "Автоматический режим",
                               "Применение в сфере услуг",
                               "Режим БСО",
                               "Применение в Интернет",
                               "ККТ в общественном питании (ФФД 1.2 + ОСУ)",
                               "Опт. торговля с организациями и ИП (ФФД 1.2 + ОСУ)"};
  for (int i = 0; i < 8; ++i)
    chkWorkMode[i] = Box(gbWorkMode, mode, "chkWorkMode" + std::to_string(i), modes[i]);
  edtAutomatNumber = new QLineEdit(gbWorkMode);
  edtAutomatNumber->setObjectName("edtAutomatNumber");
  // The vending machine number is held to 20 characters here, as Next stores the text without
  // checking its length.
  edtAutomatNumber->setMaxLength(20);
  lblAutomatNumber = FormLabel(gbWorkMode, "lblAutomatNumber", "Номер автомата:", edtAutomatNumber);
  auto* automat = new QHBoxLayout;
  automat->addWidget(lblAutomatNumber);
  automat->addWidget(edtAutomatNumber, 1);
  mode->addLayout(automat);

  gbWorkModeEx = new QGroupBox(this);
  gbWorkModeEx->setObjectName("gbWorkModeEx");
  auto* ex = new QVBoxLayout(gbWorkModeEx);
  const char* const exModes[] = {"Продажа подакцизных товаров",
                                 "Проведение азартных игр",
                                 "Проведение лотереи",
                                 "Установка принтера в автомате",
                                 "Торговля маркиров. товарами (ФФД 1.2)",
                                 "Ломбардная деятельность (ФФД 1.2)",
                                 "Страховая деятельность (ФФД 1.2)",
                                 "ККТ с торговым автоматом (ФФД 1.2 + ОСУ)"};
  for (int i = 0; i < 8; ++i)
    chkWorkModeEx[i] = Box(gbWorkModeEx, ex, "chkWorkModeEx" + std::to_string(i), exModes[i]);
  ex->addStretch();

  // The captions begin with code 2, so the code is the list index plus 2; Next relies on this, and
  // a new entry has to continue the sequence.
  cbReasonCode = new QComboBox(this);
  cbReasonCode->setObjectName("cbReasonCode");
  for (const char* reason :
       {"2. Замена ОФД", "3. Изменение реквизитов", "4. Изменение настроек ККТ"})
    cbReasonCode->addItem(ResText(reason));
  cbReasonCode->setCurrentIndex(0);
  lblReasonCode = FormLabel(this, "lblReasonCode", "Код причины перерегистрации:", cbReasonCode);
  edtReasonCodes = new QLineEdit(this);
  edtReasonCodes->setObjectName("edtReasonCodes");
  SetDigitsOnly(edtReasonCodes, 20);
  // Zero stands for no code chosen, which Next refuses on a re-registration with FFD 4.
  edtReasonCodes->setText("0");
  lblReasonCodes =
      FormLabel(this, "lblReasonCodes",
                "Расширенн. коды причин изменения сведений о ККТ (ФФД 1.2):", edtReasonCodes);
  btnSelectReasonCodes = FormButton(this, "btnSelectReasonCodes", "Выбрать коды...");

  auto* reasons = new QGridLayout;
  reasons->addWidget(lblReasonCode, 0, 0);
  reasons->addWidget(cbReasonCode, 0, 1, 1, 2);
  reasons->addWidget(lblReasonCodes, 1, 0);
  reasons->addWidget(edtReasonCodes, 1, 1);
  reasons->addWidget(btnSelectReasonCodes, 1, 2);
  reasons->setColumnStretch(1, 1);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 6, 8, 6);
  grid->setVerticalSpacing(4);
  grid->addWidget(gbTax, 0, 0);
  // The agent group reaches down beside the reasons in the third row, while the two mode groups
  // end above them.
  grid->addWidget(gbAgent, 1, 0, 2, 1);
  grid->addWidget(gbWorkMode, 0, 1, 2, 1);
  grid->addWidget(gbWorkModeEx, 0, 2, 2, 1);
  grid->addLayout(reasons, 2, 1, 1, 2);
  // The window widens to the page when the texts need more room.
  resize(sizeHint().expandedTo(QSize(730, 351)));

  // Box 2 is the automatic mode, and the machine number makes sense with it alone. Only the user's
  // clicks arrive here; ticks set by code need an explicit call to FollowAutomaticMode.
  velkor::ui::OnEvent(chkWorkMode[2], &QCheckBox::clicked, this, [this] { FollowAutomaticMode(); });
  velkor::ui::OnEvent(btnSelectReasonCodes, &QPushButton::clicked, this,
                      [this] { SelectReasonCodesClick(); });
}

void TfmWorkMode::FollowAutomaticMode() {
  EnableEdit(edtAutomatNumber, chkWorkMode[2]->isChecked());
}

// Translates box positions to bits through kTaxBoxBits: the first and fourth boxes checked give
// bits 0 and 4, that is 1 + 16 = 17. Bit 3 has no box, so it is not set in the result.
uint8_t TfmWorkMode::TaxBits() const {
  const QCheckBox* const boxes[] = {chkTax0, chkTax1, chkTax2, chkTax4, chkTax5};
  uint8_t bits = 0;
  for (int i = 0; i < 5; ++i)
    if (boxes[i]->isChecked()) bits |= static_cast<uint8_t>(1u << kTaxBoxBits[i]);
  return bits;
}

uint8_t TfmWorkMode::WorkModeBits() const {
  return CheckedBits(chkWorkMode);
}

uint8_t TfmWorkMode::WorkModeExBits() const {
  return CheckedBits(chkWorkModeEx);
}

uint8_t TfmWorkMode::AgentBits() const {
  return CheckedBits(chkAgent);
}

// The explicit test for 255 is needed because every bit of that value is 1, and without it a mask
// not yet chosen would tick all five boxes.
void TfmWorkMode::SetTaxBits(int Value) {
  QCheckBox* const boxes[] = {chkTax0, chkTax1, chkTax2, chkTax4, chkTax5};
  for (int i = 0; i < 5; ++i)
    boxes[i]->setChecked(Value != kNotChosen && TestBit(Value, kTaxBoxBits[i]));
}

// Turning 255 into 0 keeps the not-chosen mark from ticking all eight boxes.
void TfmWorkMode::SetWorkModeBits(int Value) {
  CheckBits(chkWorkMode, Value == kNotChosen ? 0 : Value);
}

// Without FFD12 the boxes 4 to 7 keep their state and only 0 to 3 follow the value: 17 (bits 0 and
// 4) then ticks box 0 and leaves box 4 alone. The not-chosen mark clears all eight either way.
void TfmWorkMode::SetWorkModeExBits(int Value, bool FFD12) {
  for (int i = 0; i < 8; ++i) {
    if (Value == kNotChosen)
      chkWorkModeEx[i]->setChecked(false);
    else if (i < 4 || FFD12)
      chkWorkModeEx[i]->setChecked(TestBit(Value, i));
  }
}

// Has no case for the not-chosen mark; FormShow swaps that mark for the device's table value
// before calling.
void TfmWorkMode::SetAgentBits(int Value) {
  CheckBits(chkAgent, Value);
}

// Works in three steps: enable the controls, load the stored masks, then, for a re-registration,
// let the device supply what it knows. The device comes last because its values are meant to land
// on top of the cleared or stored boxes.
void TfmWorkMode::FormShow() {
  TDisconnectAtEnd disconnect;
  const TRegParams& r = Controller().RegParams;
  // FFD is a code and not a version number: 4 opens the boxes captioned ФФД 1.2, and 2 below opens
  // the agent group captioned ФФД 1.05.
  const bool ffd12 = r.FFD == 4;
  const bool reRegistration = !r.FirstTime;
  FollowAutomaticMode();
  for (int i = 4; i < 8; ++i) chkWorkModeEx[i]->setEnabled(ffd12);
  chkWorkMode[6]->setEnabled(ffd12);
  chkWorkMode[7]->setEnabled(ffd12);
  lblReasonCode->setEnabled(reRegistration);
  cbReasonCode->setEnabled(reRegistration);
  lblReasonCodes->setEnabled(reRegistration);
  EnableEdit(edtReasonCodes, reRegistration);
  btnSelectReasonCodes->setEnabled(reRegistration);
  gbAgent->setEnabled(r.FFD == 2);

  SetTaxBits(r.TaxSystem);
  SetWorkModeBits(r.WorkMode);
  SetWorkModeExBits(r.WorkModeEx, ffd12);
  SetAgentBits(r.Agent == kNotChosen ? ReadTableIntDef(18, 1, 16) : r.Agent);

  // When the FN is replaced the single reason code is hidden, while the extended codes stay
  // available for any re-registration.
  const bool reasonShown = reRegistration && !r.NewFN;
  lblReasonCode->setVisible(reasonShown);
  cbReasonCode->setVisible(reasonShown);

  // A first registration has no earlier one to read back, so this part is skipped for it.
  if (reRegistration) {
    velkor::client::TVelkor& d = Driver();
    const bool model19 = IsModel19();
    if (r.OFDEnabled && !model19) SetEditText(edtAutomatNumber, ReadTableStr(24, 1, 1));
    if (!model19) SetWorkModeExBits(ReadTableIntDef(18, 1, 21), ffd12);
    // A failed query is not reported; the boxes then simply keep what was loaded above.
    if (d.FNGetFiscalizationResult() == 0) {
      // Asked for only while nothing is stored, so a choice made earlier survives a return to this
      // page. The mask with 0xFF keeps the low byte, one bit for each of the eight boxes.
      if (r.WorkMode == kNotChosen) SetWorkModeBits(d.Get_WorkMode() & 0xFF);
      if (r.TaxSystem == kNotChosen) SetTaxBits(d.Get_TaxType() & 0xFF);
    }
  }
  // Needed again at the end: the ticks loaded above emit no clicked signal, and the number edit
  // has to match the final state of box 2.
  FollowAutomaticMode();
}

// Sends the edit's text through the dialog and back: the text is parsed to a mask, the dialog
// changes it, and the result returns as a decimal number. Anything but OK leaves the edit
// untouched.
void TfmWorkMode::SelectReasonCodesClick() {
  TfmReasonCodes* dialog = fmReasonCodes();
  if (dialog == nullptr) return;
  dialog->SetCode(ReasonCodesFromText(EditText(edtReasonCodes)));
  if (velkor::ui::ShowModal(*dialog) == velkor::ui::mrOk)
    SetEditText(edtReasonCodes, std::to_string(dialog->GetCode()));
}

void TfmWorkMode::Next() {
  TRegParams& r = Controller().RegParams;
  if (TaxBits() == 0) RaiseMessage("Внимание!\r\nВыберите систему налогообложения");
  // Extended codes are demanded just for a re-registration with FFD 4; in other cases a zero
  // passes.
  if (r.FFD == 4 && ReasonCodesFromText(EditText(edtReasonCodes)) == 0 && !r.FirstTime)
    RaiseMessage(
        "Внимание!\r\nНе выбрана ни один из расширенных кодов\r\nпричин изменения сведений о "
        "ККТ.\r\nЕсли причины нет в списке, укажите \"32. Иные причины\"");
  // True means the user declined to continue. The callers then throw EAbort, which leaves Next
  // before any field of RegParams is written.
  const auto cancelled = [this](const std::string& Text) {
    return !AskOkCancel(this, Text, "Внимание", QMessageBox::Cancel);
  };
  // These three boxes are the ones whose captions mention ОСУ; without any of them the device is
  // not asked about its support.
  if (chkWorkModeEx[7]->isChecked() || chkWorkMode[6]->isChecked() || chkWorkMode[7]->isChecked()) {
    TDisconnectAtEnd disconnect;
    velkor::client::TVelkor& d = Driver();
    const int result = d.FNGetOSUSupportStatus();
    // Either of these results is taken as firmware without support. Otherwise the status is looked
    // at, where 255 means that the FN lacks it. Both cases are warnings the user may override.
    if (result == 55 || result == 51) {
      if (cancelled("Текущая прошивка ККТ \r\nне поддерживает следующие параметры: \r\n ККТ в "
                    "обществ. питании,\r\n Опт. торговля с организациями и ИП,\r\n ККТ с торговым "
                    "автоматом.\r\nПродолжить в любом случае?"))
        throw velkor::ui::EAbort();
    } else if (d.Get_FNOSUSupportStatus() == 255) {
      if (cancelled("ФН не поддерживает ОСУ.\r\nСледующие параметры не поддерживаются:\r\n ККТ в "
                    "обществ. питании,\r\n Опт. торговля с организациями и ИП,\r\n ККТ с торговым "
                    "автоматом.\r\nПродолжить в любом случае?"))
        throw velkor::ui::EAbort();
    }
  }
  {
    TDisconnectAtEnd disconnect;
    velkor::client::TVelkor& d = Driver();
    // The model is read from the metrics, so they have to be requested first.
    CheckResult(d.GetDeviceMetrics());
    if (d.Get_UModel() == 255) {
      const std::string prefix = GetRes(kAutomatDeviceQuestion);
      if (!chkWorkMode[2]->isChecked() &&
          cancelled(prefix + GetRes("не выбран один из обязательных тегов:\"Автоматический "
                                    "режим\"\r\nПродолжить в любом случае?")))
        throw velkor::ui::EAbort();
      // The gaps are asked about one at a time, so the user may accept one and still stop at the
      // next.
      if (edtAutomatNumber->text().isEmpty() &&
          cancelled(prefix + GetRes("не введен один из обязательных тегов:\"Номер "
                                    "автомата\"\r\nПродолжить в любом случае?")))
        throw velkor::ui::EAbort();
      // Either of the two boxes is enough; the question comes up only when both are empty.
      if (!chkWorkModeEx[3]->isChecked() && !chkWorkMode[5]->isChecked() &&
          cancelled(prefix + GetRes("не выбран один из обязательных тегов:\"Применение в "
                                    "интернет\" либо \"Установка принтера в "
                                    "автомате\"\r\nПродолжить в любом случае?")))
        throw velkor::ui::EAbort();
    }
  }
  // Read before anything is stored: a value the edit cannot hold leaves the
  // data as it was.
  const uint32_t reasons = ReasonCodesFromText(EditText(edtReasonCodes));
  r.WorkMode = WorkModeBits();
  r.WorkModeEx = WorkModeExBits();
  r.TaxSystem = TaxBits();
  r.Agent = AgentBits();
  r.AutomatNumber = EditText(edtAutomatNumber);
  // The inverse of the list order: index 0 is stored as code 2 and index 2 as code 4.
  r.ReasonCode = cbReasonCode->currentIndex() + 2;
  r.ReasonCodesEx = reasons;
  Controller().NextPageClass = PageClass<TfmFiscalizationBefore>();
}
