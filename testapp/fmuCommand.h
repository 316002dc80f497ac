#pragma once
// The page "Команда": one raw command typed in hexadecimal and its raw
// answer, the survey of the one-byte codes the device does not support, and
// a ping through the device.

#include "testapp/untPages.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TfmCommand : public TPage {
 public:
  explicit TfmCommand(QWidget* Parent = nullptr);

  QLineEdit* edtTxData;
  QLineEdit* edtRxData;
  QPushButton* btnSend;
  QLineEdit* edtURL;
  QPushButton* TntBitBtn1;
  QLineEdit* edtPingResult;
  QLineEdit* edtPingTime;
  QPlainTextEdit* memOut;
  QPushButton* btnSupportedCommands;

 private:
  void btnSendClick();
  void btnSupportedCommandsClick();
  void TntBitBtn1Click();
};
