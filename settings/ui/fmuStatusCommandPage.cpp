/*
 * Edits how the driver asks the device for its status: the command used, the correction of sensor
 * values and the pause between requests. UpdatePage loads the controls from the driver and
 * UpdateObject stores them. The combo box index is itself the TStatusCommand value, so the order
 * of the items matters in both directions.
 */
#include "settings/ui/fmuStatusCommandPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "platform/com/HResult.h"
#include "settings/ui/ParamPageGrid.h"

TfmStatusCommandPage::TfmStatusCommandPage(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmStatusCommandPage");
  setWindowTitle(ResText("Запрос состояния"));
  TParamPageGrid grid(this);
  grid.Add(new QLabel(ResText("Команда запроса состояния:"), this));
  cbStatusCommand = new QComboBox(this);
  cbStatusCommand->setObjectName("cbStatusCommand");
  // The items have to stay in the order of the TStatusCommand values, since no separate mapping
  // exists: choosing the second item stores 1.
  for (const char* item :
       {"Выбор драйвера", "Краткий запрос состояния, 10h", "Полный запрос состояния, 11h"})
    cbStatusCommand->addItem(ResText(item));
  grid.Add(cbStatusCommand);
  grid.Note("Команда запроса состояния используется в методе WaitForPrinting");
  chkAutoSensorValues =
      grid.CheckBox("chkAutoSensorValues",
                    "Автоматически корректировать значения датчиков в зависимости от их наличия");
  edtWaitForPrintingDelay =
      grid.Edit("edtWaitForPrintingDelay",
                "Задержка между запросами состояния в методе WaitForPrinting, мс:");
  // No minus sign or letter can be typed, but the pattern also accepts an empty text, which is
  // then left to EditInt.
  edtWaitForPrintingDelay->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edtWaitForPrintingDelay));
  edtWaitForPrintingDelay->setToolTip("WaitForPrintingDelay");
  grid.End(340);
}

void TfmStatusCommandPage::UpdatePage() {
  IVelkor49* driver = Driver();
  TStatusCommand command = STATUS_COMMAND_DRIVER_SELECTION;
  OleCheck(driver->Get_StatusCommand(&command));
  // A value outside the list leaves it without a selection.
  cbStatusCommand->setCurrentIndex(command >= 0 && command < cbStatusCommand->count() ? command
                                                                                      : -1);
  VARIANT_BOOL flag = VARIANT_FALSE;
  OleCheck(driver->Get_AutoSensorValues(&flag));
  ShowBool(chkAutoSensorValues, flag);
  int32_t value = 0;
  OleCheck(driver->Get_WaitForPrintingDelay(&value));
  ShowInt(edtWaitForPrintingDelay, value);
}

void TfmStatusCommandPage::UpdateObject() {
  IVelkor49* driver = Driver();
  // An empty list keeps the driver's value.
  if (cbStatusCommand->currentIndex() >= 0)
    OleCheck(
        driver->Set_StatusCommand(static_cast<TStatusCommand>(cbStatusCommand->currentIndex())));
  // The check box and the delay are stored whether or not the list has a selection.
  OleCheck(driver->Set_AutoSensorValues(BoxBool(chkAutoSensorValues)));
  OleCheck(driver->Set_WaitForPrintingDelay(EditInt(edtWaitForPrintingDelay)));
}
