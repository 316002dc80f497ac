#pragma once
// What the registration data pages share: their questions and validation
// messages, and the texts of their edits.

#include <QMessageBox>
#include <QString>
#include <optional>
#include <string>

#include "wizard/untDisconnect.h"

class QLineEdit;
class QWidget;

// A question with OK and Cancel and the warning icon; Enter presses Default.
// True when OK was pressed. Text and Caption are translated.
bool AskOkCancel(QWidget* Parent, const std::string& Text, const char* Caption,
                 QMessageBox::StandardButton Default);

// Raises the message (translated): the wizard stays on the page and shows it.
[[noreturn]] void RaiseMessage(const std::string& Text);
// Raises "Введите значение \"<Name>\"!".
[[noreturn]] void RaiseMissingValue(const char* Name);
// A port that was typed but is none: "Значение \"<Name>\" должно быть
// числом от 1 до 65535!"; an empty one is a missing value.
[[noreturn]] void RaiseBadPort(const std::string& Text, const char* Name);

// The INN and registration number a registration sends: raises "Введен
// некорректный ИНН!" for wrong check digits, "Введите РНМ!" for no number and
// "РНМ должен состоять из 16 цифр!" for one that is not 16 digits.
void CheckINNAndRNM(const std::string& INN, const std::string& RNM);
// A registration number built for another INN or device goes on only when
// the operator confirms it; Cancel, the default, stops silently.
void ConfirmRNM(QWidget* Parent, const std::string& RNM, const std::string& INN,
                const std::string& Serial);

std::string EditText(const QLineEdit* Edit);
void SetEditText(QLineEdit* Edit, const std::string& Text);
// The page area of the window's design size (730 x 351) the page lays its
// controls into; CentreArea keeps it in the middle of a wider window.
QWidget* PageArea(QWidget* Page);
void CentreArea(QWidget* Area, const QWidget* Page);

// Enabled with the window's colour, else disabled with the buttons' colour.
void EnableEdit(QWidget* Edit, bool Enabled);

// The text file a report or slip is saved to, asked with the save dialog
// ("*.txt", Proposed as its name); nothing when the user cancels.
std::optional<std::string> AskTextFileName(QWidget* Owner, const std::string& Proposed = {});
