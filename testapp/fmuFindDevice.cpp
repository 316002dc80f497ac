/*
 * Lets the user look for a connected device and shows the outcome in the memo. A press of the
 * button runs the driver's search; on success the port and speed are read back from the same
 * driver object, so they are asked for only after the search has returned zero.
 */
#include "testapp/fmuFindDevice.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "link/ComPort.h"
#include "platform/ui/Forms.h"
#include "testapp/MemoReport.h"
#include "testapp/untDriver.h"

TfmFindDevice::TfmFindDevice(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmFindDevice");
  setWindowTitle(ResText("Поиск устройства"));
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetReportFont(Memo);
  btnRead = FormButton(this, "btnRead", "Поиск");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Memo, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnRead);
  layout->addLayout(buttons);
  velkor::ui::OnEvent(btnRead, &QPushButton::clicked, this, [this] { btnReadClick(); });
}

void TfmFindDevice::btnReadClick() {
  TButtonsOff off(*this);
  TMemoReport report(Memo);
  TDriver& d = Driver();
  if (d.FindDevice() != 0) {
    report.AddRaw(ResText("Устройство не найдено.").toStdString());
    return;
  }
  report.AddRaw(ResText("Устройство найдено.").toStdString());
  // The text from ResText is used as a printf format, so it must hold exactly two %d, the port
  // first and the speed second.
  const QByteArray format = ResText("Порт: COM%d, Скорость: %d").toUtf8();
  report.AddRaw(QString::asprintf(format.constData(), static_cast<int>(d.Get_ComNumber()),
                                  static_cast<int>(IntToBaudRate(d.Get_BaudRate())))
                    .toStdString());
}
