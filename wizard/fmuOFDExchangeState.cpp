/*
 * Asks the device how many documents have not yet reached the OFD and shows either that number or
 * a message that all were sent. UpdateState does the whole job, both when the page appears and on
 * the refresh button. The count does not hold the user back: Next goes to the final page in either
 * case.
 */
#include "wizard/fmuOFDExchangeState.h"

#include <QLabel>
#include <QPushButton>

#include "foundation/LangUtils.h"
#include "foundation/ui/BaseForm.h"
#include "platform/ui/Forms.h"
#include "wizard/fmuFinalMessage.h"
#include "wizard/untController.h"
#include "wizard/untDisconnect.h"

TfmOFDExchangeState::TfmOFDExchangeState(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmOFDExchangeState");
  setWindowTitle(ResText("Проверка отправки данных в ОФД"));
  lblInfo = FormLabel(this, "lblInfo", "");
  lblInfo->setWordWrap(true);
  lblInfo->setGeometry(40, 30, 650, 80);
  btnRefresh = FormButton(this, "btnRefresh", "Обновить состояние");
  btnRefresh->setGeometry(40, 130, 200, 28);
  lblWait = FormLabel(this, "lblWait", "Дождитесь отправки всех документов в ОФД");
  lblWait->setGeometry(40, 170, 650, 22);
  lblWait->hide();
  velkor::ui::OnEvent(btnRefresh, &QPushButton::clicked, this, [this] { UpdateState(); });
}

void TfmOFDExchangeState::FormShow() {
  UpdateState();
}

void TfmOFDExchangeState::UpdateState() {
  TDisconnectAtEnd disconnect;
  // The count read below belongs to this status query, so the query comes first; if it fails, the
  // label keeps its former text.
  CheckResult(Driver().FNGetInfoExchangeStatus());
  const int count = Driver().Get_MessageCount();
  if (count != 0)
    lblInfo->setText(QString::fromStdString(GetRes("Кол-во неотправленных документов в ОФД: ") +
                                            std::to_string(count) + "\r\n" +
                                            GetRes("Проверьте настройки соединения с Интернет")));
  else
    lblInfo->setText(ResText("Все документы успешно отправлены в ОФД\r\nНажмите \"Далее\""));
}

void TfmOFDExchangeState::Next() {
  Controller().NextPageClass = PageClass<TfmFinalMessage>();
}
