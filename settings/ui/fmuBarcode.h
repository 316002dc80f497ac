#pragma once
// The barcode page: how the lines of a barcode image are sent, and the line
// the image is loaded from.

#include "settings/ui/ParamPage.h"

class QComboBox;
class QSpinBox;

class TfmBarcode : public TParamPage {
 public:
  explicit TfmBarcode(QWidget* Parent = nullptr);

  void UpdatePage() override;
  // On the page only: "Авто" and line 1.
  void SetDefaults() override;
  void UpdateObject() override;

  QComboBox* cbSwapBytesMode;
  QSpinBox* udBarcodeFirstLine;
};
