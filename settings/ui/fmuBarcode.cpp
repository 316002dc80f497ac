/*
 * Shows and writes back two driver settings for barcode images: the byte order mode and the first
 * line. The combo box index is itself the mode value, so UpdatePage, UpdateObject and SetDefaults
 * pass it through without a mapping.
 */
#include "settings/ui/fmuBarcode.h"

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/com/HResult.h"
#include "settings/ui/PageControls.h"

namespace {

// Must match the position of "Авто" in the list the constructor fills.
constexpr int kSwapBytesAuto = 3;
constexpr int kMaxBarcodeFirstLine = 100;

}  // namespace

TfmBarcode::TfmBarcode(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmBarcode");
  setWindowTitle(ResText("Штрихкод"));

  // The order of the items is the driver's numbering, 0 to 3. Reordering them or inserting one in
  // the middle would change the mode written for an existing choice.
  cbSwapBytesMode = new QComboBox(this);
  cbSwapBytesMode->setObjectName("cbSwapBytesMode");
  for (const char* item :
       {"Переворачивать байты", "Не переворачивать байты", "Свойство драйвера SwapBytes", "Авто"})
    cbSwapBytesMode->addItem(ResText(item));
  udBarcodeFirstLine =
      PageUpDown(this, "udBarcodeFirstLine", "edtBarcodeFirstLine", 1, kMaxBarcodeFirstLine);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(8, 8, 8, 8);
  page->addWidget(PageLabel(this, "Режим печати линии:", cbSwapBytesMode));
  page->addWidget(cbSwapBytesMode, 0, Qt::AlignLeft);
  page->addSpacing(8);
  page->addWidget(
      PageLabel(this, "Номер строки для загрузки штрихкода графикой:", udBarcodeFirstLine));
  page->addWidget(udBarcodeFirstLine, 0, Qt::AlignLeft);
  page->addStretch();
  SetPageSize(this, 340, 140);
}

void TfmBarcode::UpdatePage() {
  IVelkor49& driver = *Driver();
  // A mode outside the list leaves it without a selection.
  const int32_t mode = ReadInt(driver, &IVelkor49::Get_SwapBytesMode);
  // With four items, mode 3 selects the last one, while 4 or -1 gives index -1, which UpdateObject
  // then takes as nothing to write.
  cbSwapBytesMode->setCurrentIndex(mode >= 0 && mode < cbSwapBytesMode->count() ? mode : -1);
  ReadUpDown(driver, &IVelkor49::Get_BarcodeFirstLine, udBarcodeFirstLine);
}

void TfmBarcode::UpdateObject() {
  IVelkor49& driver = *Driver();
  // No selection keeps the mode the driver has.
  if (cbSwapBytesMode->currentIndex() >= 0)
    OleCheck(driver.Set_SwapBytesMode(cbSwapBytesMode->currentIndex()));
  WriteUpDown(driver, &IVelkor49::Set_BarcodeFirstLine, udBarcodeFirstLine);
}

void TfmBarcode::SetDefaults() {
  cbSwapBytesMode->setCurrentIndex(kSwapBytesAuto);
  udBarcodeFirstLine->setValue(1);
}
