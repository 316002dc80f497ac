/*
 * Edits the extra payment sums in a single dialog and keeps the parsed amounts for the rest of the
 * program. The constructor loads the texts from the registry and parses them leniently, "OK"
 * parses them strictly, and the destructor writes the texts back. Summ answers from the parsed
 * amounts, so a text typed without "OK" does not change it, though the text is still saved.
 */
#include "testapp/fmuExPayments.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <memory>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/ui/Forms.h"
#include "testapp/fmuMain.h"
#include "testapp/untTestUtils.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace expayments {
namespace {

// A widget has to be destroyed while the application object lives, so FreeExPayments must run
// before that ends and not leave this to static destruction.
std::unique_ptr<TfmExPayments> GExPayments;

std::string SummName(int Index) {
  return "Summ" + std::to_string(kFirstExSumm + Index);
}

}  // namespace
}  // namespace expayments

void ParseExPayments(const TExSummTexts& Texts, TExSumms& Sums) {
  // Filled apart from Sums, so that a throw halfway leaves no mix of old and new amounts.
  TExSumms parsed{};
  for (int i = 0; i < kExSummCount; ++i)
    parsed[i] = untTestUtils::StrToAmount(Texts[i], expayments::SummName(i));
  Sums = parsed;
}

TExSumms ParseStoredExPayments(const TExSummTexts& Texts) {
  TExSumms sums{};
  for (int i = 0; i < kExSummCount; ++i) {
    // The try stands inside the loop, so a bad text costs only its own sum and the rest are still
    // read.
    try {
      sums[i] = untTestUtils::StrToAmount(Texts[i], expayments::SummName(i));
    } catch (const std::exception&) {
      sums[i] = 0;
    }
  }
  return sums;
}

TfmExPayments::TfmExPayments(QWidget* Parent) : TBaseForm(Parent, Qt::Tool) {
  setObjectName("fmExPayments");
  setWindowTitle(ResText("Доп. типы оплаты"));
  auto* grid = new QGridLayout;
  for (int i = 0; i < kExSummCount; ++i) {
    const std::string n = std::to_string(kFirstExSumm + i);
    auto* e = new QLineEdit(QStringLiteral("0"), this);
    e->setObjectName(QString::fromStdString("edtSumm" + n));
    e->setMaxLength(16);
    edtSumm[i] = e;
    auto* label = new QLabel(ResText("Сумма ") + QString::fromStdString(n + ":"), this);
    label->setObjectName(QString::fromStdString("lblSumm" + n));
    label->setBuddy(e);
    grid->addWidget(label, i, 0);
    grid->addWidget(e, i, 1);
  }
  btnOK = FormButton(this, "btnOK", "OK");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  auto* form = new QVBoxLayout(this);
  form->addLayout(grid);
  form->addLayout(buttons);
  form->setSizeConstraint(QLayout::SetFixedSize);
  velkor::ui::SetDefaultButtons(*this, btnOK, nullptr);
  velkor::ui::OnEvent(btnOK, &QPushButton::clicked, this, [this] { btnOkClick(); });

  // The edits must exist with their names by now. Without the key they keep the "0" they were made
  // with.
  TRegistry reg;
  if (reg.OpenKeyReadOnly(kSettingsKey))
    untTestUtils::LoadFormControls(objectName().toStdString(), this, reg);
  FSumm = ParseStoredExPayments(Texts());
}

// The body runs before the base class deletes the child widgets, so the edits can still be read.
// An exception leaving a destructor would end the program, hence the catch.
TfmExPayments::~TfmExPayments() {
  try {
    TRegistry reg;
    if (reg.OpenKey(kSettingsKey, true))
      untTestUtils::SaveFormControls(objectName().toStdString(), this, reg);
  } catch (const std::exception&) {
    // nothing is saved, nothing is reported
  }
}

// Summ(5) reads FSumm[2]; a number outside the range, such as 2 or 14, gives 0 instead of reading
// past the array.
Currency TfmExPayments::Summ(int N) const {
  return N >= kFirstExSumm && N <= kLastExSumm ? FSumm[N - kFirstExSumm] : 0;
}

TExSummTexts TfmExPayments::Texts() const {
  TExSummTexts texts;
  for (int i = 0; i < kExSummCount; ++i) texts[i] = edtSumm[i]->text().toStdString();
  return texts;
}

void TfmExPayments::btnOkClick() {
  ParseExPayments(Texts(), FSumm);
  done(velkor::ui::mrOk);
}

void CreateExPayments() {
  if (!expayments::GExPayments) expayments::GExPayments = std::make_unique<TfmExPayments>();
}

// Destroying the dialog is what saves it. A later ExPayments() call would make a new one from the
// saved texts.
void FreeExPayments() {
  expayments::GExPayments.reset();
}

TfmExPayments& ExPayments() {
  CreateExPayments();
  return *expayments::GExPayments;
}
