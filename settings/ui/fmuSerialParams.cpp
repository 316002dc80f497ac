/*
 * Supplies the object name, the type number 0 and the info text; TSerialLinePage does the rest.
 */
#include "settings/ui/fmuSerialParams.h"

TfmSerialParams::TfmSerialParams(QWidget* Parent) : TSerialLinePage(Parent, "fmSerialParams", 0) {
  End();
}

std::string TfmSerialParams::GetInfo() {
  return ResText(
             "Тип подключения \"Локально\" используется\r\nдля локального подключения к ККТ "
             "через COM-порт")
      .toStdString();
}
