#pragma once
// The dialog "Доп. типы оплаты": the payment sums 3 to 13 of the FN receipt
// closing. The program makes it once at its start, restoring the typed sums
// from its registry key, and saves them there when it ends.

#include <array>
#include <string>

#include "foundation/DriverTypes.h"
#include "foundation/ui/BaseForm.h"

class QLineEdit;
class QPushButton;

inline constexpr int kFirstExSumm = 3;
inline constexpr int kLastExSumm = 13;
inline constexpr int kExSummCount = kLastExSumm - kFirstExSumm + 1;
// The sums 3 to 13 (and their texts), the first one at index 0.
using TExSumms = std::array<Currency, kExSummCount>;
using TExSummTexts = std::array<std::string, kExSummCount>;

// All the sums, or none: the first text that is no amount raises with its
// name ("Summ5") and Sums keeps what it held.
void ParseExPayments(const TExSummTexts& Texts, TExSumms& Sums);
// The sums stored from an earlier run: a text that is no amount gives 0.
TExSumms ParseStoredExPayments(const TExSummTexts& Texts);

class TfmExPayments : public TBaseForm {
 public:
  // Restores the edits from the program's key, when it exists, and parses
  // them.
  explicit TfmExPayments(QWidget* Parent = nullptr);
  // Saves the edits into the program's key, made when missing.
  ~TfmExPayments() override;

  // The sum N (3 to 13) of the last "OK", or of the start.
  Currency Summ(int N) const;
  TExSummTexts Texts() const;

  // edtSumm[0] is "edtSumm3" ("Сумма 3:"), the last "edtSumm13".
  std::array<QLineEdit*, kExSummCount> edtSumm;
  QPushButton* btnOK;

 private:
  // Takes the sums and closes with OK, or raises and stays open.
  void btnOkClick();

  TExSumms FSumm{};
};

// The program's one dialog: made at its start, freed (and saved) at its end.
void CreateExPayments();
void FreeExPayments();
// Made on first use when the start did not make it.
TfmExPayments& ExPayments();
