#pragma once
// The print flags' boxes of a printing page, written to the driver before
// each printing call in the one fixed order; a box the page lacks is skipped.

class QCheckBox;
class QWidget;

struct TPrintFlags {
  QCheckBox* ReceiptRibbon = nullptr;  // UseReceiptRibbon
  QCheckBox* JournalRibbon = nullptr;  // UseJournalRibbon
  QCheckBox* SlipDocument = nullptr;   // UseSlipDocument
  QCheckBox* CarryStrings = nullptr;   // CarryStrings
  QCheckBox* DelayedPrint = nullptr;   // DelayedPrint
  QCheckBox* SlipCheck = nullptr;      // UseSlipCheck

  void Write() const;
};

// The picture pages' five boxes under Parent, named chb<Flag>: the receipt
// and journal ribbons and the slip document ticked, delayed print and the
// slip check not; no carrying of strings.
TPrintFlags PictureFlagBoxes(QWidget* Parent);
