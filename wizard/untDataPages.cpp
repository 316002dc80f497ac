/*
 * Gives the data pages their common questions, validation errors and edit helpers. A failed check
 * leaves by an exception: a runtime_error carries the translated text to show, and EAbort stops
 * without one. Texts pass through GetRes before a name is put into them, so the translation may
 * place the name where it needs it.
 */
#include "wizard/untDataPages.h"

#include <QLineEdit>
#include <QPalette>
#include <algorithm>
#include <stdexcept>

#include "foundation/LangUtils.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "wizard/RNMUtil.h"
#include "wizard/untDriver.h"
#include "wizard/untSlip.h"

bool AskOkCancel(QWidget* Parent, const std::string& Text, const char* Caption,
                 QMessageBox::StandardButton Default) {
  velkor::ui::TMessageRequest r;
  r.Parent = Parent;
  r.Text = QString::fromStdString(GetRes(Text));
  r.Caption = QString::fromStdString(GetRes(Caption));
  r.Icon = QMessageBox::Warning;
  r.Buttons = QMessageBox::Ok | QMessageBox::Cancel;
  r.DefaultButton = Default;
  // Closing the box in a way that does not yield mrOk counts as Cancel.
  return velkor::ui::MessageBox(r) == velkor::ui::mrOk;
}

void RaiseMessage(const std::string& Text) {
  throw std::runtime_error(GetRes(Text));
}

void RaiseMissingValue(const char* Name) {
  std::string text = GetRes("Введите значение \"%s\"!");
  const size_t at = text.find("%s");
  // A translation without "%s" is used as it stands.
  if (at != std::string::npos) text.replace(at, 2, GetRes(Name));
  throw std::runtime_error(text);
}

void RaiseBadPort(const std::string& Text, const char* Name) {
  // RaiseMissingValue does not return, so the range message below is only for text that was typed.
  if (Text.empty()) RaiseMissingValue(Name);
  std::string text = GetRes("Значение \"%s\" должно быть числом от 1 до 65535!");
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, GetRes(Name));
  throw std::runtime_error(text);
}

void CheckINNAndRNM(const std::string& INN, const std::string& RNM) {
  if (!CheckINN(INN)) RaiseMessage("Введен некорректный ИНН!");
  // A registration number is 16 digits; a shorter or longer one never
  // matches any device.
  bool digits = RNM.size() == 16;
  for (const char c : RNM) digits = digits && c >= '0' && c <= '9';
  // Tested before the digits, since an empty number fails that test too and would get the less
  // fitting message.
  if (RNM.empty()) RaiseMessage("Введите РНМ!");
  if (!digits) RaiseMessage("РНМ должен состоять из 16 цифр!");
}

void ConfirmRNM(QWidget* Parent, const std::string& RNM, const std::string& INN,
                const std::string& Serial) {
  // The question is asked only when the check fails; a matching number passes without a box.
  if (!CheckRNM(RNM, INN, Serial) &&
      !AskOkCancel(Parent, "Введен некорректный РНМ для данной ККТ\r\nВсе равно продолжить?",
                   "Внимание!", QMessageBox::Cancel))
    throw velkor::ui::EAbort();
}

std::string EditText(const QLineEdit* Edit) {
  return Edit->text().toStdString();
}

void SetEditText(QLineEdit* Edit, const std::string& Text) {
  Edit->setText(QString::fromStdString(Text));
}

QWidget* PageArea(QWidget* Page) {
  auto* area = new QWidget(Page);
  area->setObjectName("pnlArea");
  area->setGeometry(0, 0, 730, 351);
  return area;
}

void CentreArea(QWidget* Area, const QWidget* Page) {
  // A page 930 wide puts the 730 wide area at 100. A narrower page would give a negative offset,
  // so 0 keeps the left edge in view.
  Area->move(std::max((Page->width() - Area->width()) / 2, 0), 0);
}

void EnableEdit(QWidget* Edit, bool Enabled) {
  Edit->setEnabled(Enabled);
  QPalette p = Edit->palette();
  // Only the disabled group's colour changes, so the same palette serves both states and enabling
  // needs no restoring.
  p.setColor(QPalette::Disabled, QPalette::Base, p.color(QPalette::Active, QPalette::Button));
  Edit->setPalette(p);
}

std::optional<std::string> AskTextFileName(QWidget* Owner, const std::string& Proposed) {
  velkor::ui::TFileDialogRequest request;
  request.Owner = Owner;
  request.ObjectName = "SaveDialog";
  request.Save = true;
  request.Filter = "*.txt|*.txt";
  request.DefaultExt = ".txt";
  request.FileName = QString::fromStdString(Proposed);
  if (!velkor::ui::RunFileDialog(request)) return std::nullopt;
  return request.FileName.toStdString();
}
