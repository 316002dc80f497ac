#pragma once
// Edits of numbers that go to the device (INN, registration number, ports):
// whatever road a text takes into the edit, typed, pasted or set, only its
// digits stay, so no blank or letter reaches a check or the device.

#include <QValidator>

class QLineEdit;

class TDigitsValidator : public QValidator {
 public:
  // MaxDigits 0: no limit; a change that leaves more digits is refused.
  explicit TDigitsValidator(int MaxDigits, QObject* Parent = nullptr);
  void SetMaxDigits(int Value) { FMaxDigits = Value; }
  int MaxDigits() const { return FMaxDigits; }
  State validate(QString& Input, int& Pos) const override;

 private:
  int FMaxDigits;
};

// Gives the edit a digits validator of its own (the limit then lies with the
// validator, not the edit's maximum length) and returns it.
TDigitsValidator* SetDigitsOnly(QLineEdit* Edit, int MaxDigits = 0);
