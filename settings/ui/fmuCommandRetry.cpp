/*
 * Edits the driver's repeat counts for commands, answers and ENQ, and the switch that leaves ENQ
 * out before commands. The constructor builds the rows through a local grid helper and keeps the
 * controls in fields. UpdatePage fills them from the driver and UpdateObject writes them back, one
 * property per control.
 */
#include "settings/ui/fmuCommandRetry.h"

#include <QCheckBox>
#include <QSpinBox>

#include "platform/com/HResult.h"
#include "settings/ui/ParamPageGrid.h"

namespace {

constexpr int kMinRetryCount = 1;
constexpr int kMaxRetryCount = 100;
// These defaults lie within the 1 to 100 range of the spin boxes, so setValue takes them
// unchanged.
constexpr int kDefAnswerReads = 5;
constexpr int kDefCommandRetries = 3;
constexpr int kDefCommandSends = 5;

}  // namespace

TfmCommandRetry::TfmCommandRetry(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmCommandRetry");
  setWindowTitle(ResText("Повтор команд"));
  TParamPageGrid grid(this);
  udCommandRetryCount =
      grid.UpDown("udCommandRetryCount", "edtCommandRetryCount",
                  "Масимальное количество повторов:", kMinRetryCount, kMaxRetryCount);
  udMaxAnsCount = grid.UpDown("udMaxAnsCount", "edtMaxAnsCount",
                              "Количество повторов чтения ответа:", kMinRetryCount, kMaxRetryCount);
  chkDoNotSendENQ = grid.CheckBox("chkDoNotSendENQ", "Не посылать ENQ перед каждой командой");
  udMaxCmdCount =
      grid.UpDown("udMaxCmdCount", "edtMaxCmdCount",
                  "Макс. количество повторов посылки команды:", kMinRetryCount, kMaxRetryCount);
  grid.Note("(Протокол ККТ 2.0)");
  udMaxEnqCount = grid.UpDown("udMaxEnqCount", "edtMaxEnqCount",
                              "Количество попыток посылки ENQ:", kMinRetryCount, kMaxRetryCount);
  grid.Note(
      "Повтор выполняется только для команд, не изменяющих состояние ККТ (запросы состояния, "
      "запросы параметров устройства и т.п.)");
  grid.End(340);
  // Each tooltip gives the driver property behind the control, which helps where the names differ,
  // as with udMaxAnsCount and MaxAnswerReadCount.
  udCommandRetryCount->setToolTip("CommandRetryCount");
  udMaxAnsCount->setToolTip("MaxAnswerReadCount");
  udMaxCmdCount->setToolTip("MaxCommandSendCount");
  udMaxEnqCount->setToolTip("MaxENQSendCount");
}

// One local serves all the counts, so each getter must be followed by its setValue before the next
// getter overwrites it. A spin box limits what it is given to its range: a count of 0 from the
// driver appears as 1.
void TfmCommandRetry::UpdatePage() {
  IVelkor49* driver = Driver();
  int32_t value = 0;
  OleCheck(driver->Get_CommandRetryCount(&value));
  udCommandRetryCount->setValue(value);
  OleCheck(driver->Get_MaxAnswerReadCount(&value));
  udMaxAnsCount->setValue(value);
  VARIANT_BOOL flag = VARIANT_FALSE;
  OleCheck(driver->Get_DoNotSendENQ(&flag));
  ShowBool(chkDoNotSendENQ, flag);
  OleCheck(driver->Get_MaxCommandSendCount(&value));
  udMaxCmdCount->setValue(value);
  OleCheck(driver->Get_MaxENQSendCount(&value));
  udMaxEnqCount->setValue(value);
}

// The properties are set one by one, each result checked before the next call. When one is
// refused, those set before it keep their new values.
void TfmCommandRetry::UpdateObject() {
  IVelkor49* driver = Driver();
  OleCheck(driver->Set_CommandRetryCount(udCommandRetryCount->value()));
  OleCheck(driver->Set_MaxAnswerReadCount(udMaxAnsCount->value()));
  // VARIANT_BOOL uses -1 for true, not 1, hence the conversion helpers here and in UpdatePage
  // instead of a plain bool.
  OleCheck(driver->Set_DoNotSendENQ(BoxBool(chkDoNotSendENQ)));
  OleCheck(driver->Set_MaxCommandSendCount(udMaxCmdCount->value()));
  OleCheck(driver->Set_MaxENQSendCount(udMaxEnqCount->value()));
}

void TfmCommandRetry::SetDefaults() {
  udMaxAnsCount->setValue(kDefAnswerReads);
  udCommandRetryCount->setValue(kDefCommandRetries);
  chkDoNotSendENQ->setChecked(false);
  udMaxCmdCount->setValue(kDefCommandSends);
}
