/*
 * Builds the page of link timeouts, reconnection, TLS and idle disconnection, and moves its values
 * between the widgets and the driver. The constructor creates the widgets through a grid helper,
 * UpdatePage copies the driver's properties into them, and UpdateObject writes them back. Between
 * those two calls an edit exists in the widgets only. Each driver call's result goes through
 * OleCheck.
 */
#include "settings/ui/fmuWaitConnectionParams.h"

#include <QCheckBox>
#include <QLineEdit>

#include "platform/com/HResult.h"
#include "settings/ui/ParamPageGrid.h"

TfmWaitConnectionParams::TfmWaitConnectionParams(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmWaitConnectionParams");
  setWindowTitle(ResText("Подключение"));
  // The helper lives only as long as the constructor; the pointers it returns are kept in the
  // members that both update methods use.
  TParamPageGrid grid(this);
  edtConnectionTimeout = grid.Edit("edtConnectionTimeout", "Таймаут ожидания подключения, мс:");
  grid.Note(
      "Таймаут ожидания подключения используется методами WaitConnect и WaitForPrinting как "
      "время ожидания восстановления связи с ККТ");
  chkReconnectPort = grid.CheckBox(
      "chkReconnectPort", "Пытаться переподключиться к порту при ошибке \"порт недоступен\"");
  edtTCPConnectionTimeout = grid.Edit("edtTCPConnectionTimeout", "Таймаут подключения по TCP, мс:");
  edtSyncTimeout = grid.Edit("edtSyncTimeout",
                             "Задержка при синхронизации протокола 2.0, мс (0 - нет задержки):");
  edtDelayOnDisconnect = grid.Edit("edtDelayOnDisconnect", "Задержка после отключения, мс");
  chkUseTLS = grid.CheckBox("chkUseTLS",
                            "Подключаться к ККТ по протоколу TLS/SSL (Только для касс, "
                            "поддерживающих прошивку верси D.X, требуется настройка)");
  chkDisconnectOnIdle = grid.CheckBox("chkDisconnectOnIdle",
                                      "Разрывать связь при простое (экспериментальная функция)");
  edtDisconnectOnIdleTimeout =
      grid.Edit("edtDisconnectOnIdleTimeout", "Разрывать связь при простое более, мс");
  grid.End(380);
}

// Two locals are shared by all the getters, so each value has to be shown before the next call
// overwrites it: keep every getter next to its own Show line.
void TfmWaitConnectionParams::UpdatePage() {
  IVelkor49* driver = Driver();
  int32_t value = 0;
  VARIANT_BOOL flag = VARIANT_FALSE;
  OleCheck(driver->Get_TCPConnectionTimeout(&value));
  ShowInt(edtTCPConnectionTimeout, value);
  OleCheck(driver->Get_ConnectionTimeout(&value));
  ShowInt(edtConnectionTimeout, value);
  OleCheck(driver->Get_ReconnectPort(&flag));
  ShowBool(chkReconnectPort, flag);
  OleCheck(driver->Get_SyncTimeout(&value));
  ShowInt(edtSyncTimeout, value);
  OleCheck(driver->Get_DelayOnDisconnect(&value));
  ShowInt(edtDelayOnDisconnect, value);
  OleCheck(driver->Get_TLSMode(&value));
  // The driver's mode is a number, the page has one box: any nonzero mode shows as ticked.
  chkUseTLS->setChecked(value != 0);
  OleCheck(driver->Get_DisconnectOnIdle(&flag));
  ShowBool(chkDisconnectOnIdle, flag);
  OleCheck(driver->Get_DisconnectOnIdleTimeout(&value));
  ShowInt(edtDisconnectOnIdleTimeout, value);
}

// Writes all eight values, edited or not, so the widgets must have been filled before this runs.
void TfmWaitConnectionParams::UpdateObject() {
  IVelkor49* driver = Driver();
  OleCheck(driver->Set_ConnectionTimeout(EditInt(edtConnectionTimeout)));
  OleCheck(driver->Set_ReconnectPort(BoxBool(chkReconnectPort)));
  OleCheck(driver->Set_TCPConnectionTimeout(EditInt(edtTCPConnectionTimeout)));
  OleCheck(driver->Set_SyncTimeout(EditInt(edtSyncTimeout)));
  OleCheck(driver->Set_DelayOnDisconnect(EditInt(edtDelayOnDisconnect)));
  // A ticked box gives 1 and a clear one 0, the only modes this page writes.
  OleCheck(driver->Set_TLSMode(chkUseTLS->isChecked() ? 1 : 0));
  OleCheck(driver->Set_DisconnectOnIdle(BoxBool(chkDisconnectOnIdle)));
  OleCheck(driver->Set_DisconnectOnIdleTimeout(EditInt(edtDisconnectOnIdleTimeout)));
}
