/*
 * Puts two irreversible device commands behind a question each. A click goes to Confirmed first,
 * and only a Yes lets the handler switch to TButtonsOff and call the driver; the two handlers
 * share no other state.
 */
#include "testapp/fmuResetSettings.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"

using velkor::ui::OnEvent;

TfmResetSettings::TfmResetSettings(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmResetSettings");
  setWindowTitle(ResText("Обнуление"));

  btnResetSummary = FormButton(this, "btnResetSummary", "Общее гашение");
  btnResetSettings = FormButton(this, "btnResetSettings", "Технологическое обнуление");
  auto* layout = new QVBoxLayout(this);
  for (QPushButton* b : {btnResetSummary, btnResetSettings}) {
    b->setMinimumWidth(220);
    layout->addWidget(b, 0, Qt::AlignLeft);
  }
  layout->addStretch();

  OnEvent(btnResetSummary, &QPushButton::clicked, this, [this] { btnResetSummaryClick(); });
  OnEvent(btnResetSettings, &QPushButton::clicked, this, [this] { btnResetSettingsClick(); });
}

bool TfmResetSettings::Confirmed(const QPushButton* Button) {
  // No is the default button, so a stray Enter clears nothing, and any result other than Yes
  // counts as a refusal.
  return velkor::ui::MessageBox({this, ResText("Вы уверены?"), Button->text(),
                                 QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No}) == velkor::ui::mrYes;
}

void TfmResetSettings::btnResetSummaryClick() {
  // One click clears the device's totals.
  if (!Confirmed(btnResetSummary)) return;
  // Created only after the answer, so a refusal leaves the page's buttons untouched.
  TButtonsOff off(*this);
  Driver().ResetSummary();
}

void TfmResetSettings::btnResetSettingsClick() {
  // One click clears the device's settings and data.
  if (!Confirmed(btnResetSettings)) return;
  TButtonsOff off(*this);
  Driver().ResetSettings();
}
