/*
 * Asks for a COM port and a SOCKS option and hands both back through reference parameters. The
 * constructor fills the port list, ShowAddPPPDeviceDlg then moves the selection to the caller's
 * port, and the results are read from the controls after the modal loop ends, while the dialog
 * object still exists.
 */
#include "settings/ui/fmuAddPPPDevice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "platform/ui/Forms.h"

namespace {

constexpr int kPortCount = 255;

}  // namespace

TfmAddPPPDeviceDlg::TfmAddPPPDeviceDlg(QWidget* Parent)
    : TBaseForm(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("fmAddPPPDeviceDlg");
  setWindowTitle(ResText("Добавить"));
  setFixedSize(297, 153);

  auto* lblTitle = new QLabel(ResText("Выберите COM-порт устройства"), this);
  lblTitle->setObjectName("lblTitle");
  lblTitle->setGeometry(16, 12, 265, 17);
  auto* lblCOMPort = new QLabel(ResText("COM порт:"), this);
  lblCOMPort->setObjectName("lblCOMPort");
  lblCOMPort->setGeometry(16, 44, 81, 17);
  cbCOMPort = new QComboBox(this);
  cbCOMPort->setObjectName("cbCOMPort");
  cbCOMPort->setGeometry(104, 40, 177, 24);
  cbCOMPort->setMaxVisibleItems(16);
  lblCOMPort->setBuddy(cbCOMPort);
  chkSetupSocks = new QCheckBox(ResText("Настроить адрес SOCKS сервера"), this);
  chkSetupSocks->setObjectName("chkSetupSocks");
  chkSetupSocks->setGeometry(16, 76, 265, 20);
  chkSetupSocks->setChecked(true);
  btnOK = FormButton(this, "btnOK", "ОК");
  btnOK->setGeometry(120, 112, 75, 25);
  btnCancel = FormButton(this, "btnCancel", "Отмена");
  btnCancel->setGeometry(206, 112, 75, 25);
  velkor::ui::SetModalResult(btnOK, velkor::ui::mrOk);
  velkor::ui::SetModalResult(btnCancel, velkor::ui::mrCancel);
  velkor::ui::SetDefaultButtons(*this, btnOK, btnCancel);

  FillPortNumbers();
  cbCOMPort->setCurrentIndex(0);
}

// Stores the number as item data beside the caption, so callers need not parse the text or rely on
// the index, which is one less: COM7 sits at index 6.
void TfmAddPPPDeviceDlg::FillPortNumbers() {
  cbCOMPort->clear();
  for (int number = 1; number <= kPortCount; ++number)
    cbCOMPort->addItem(QStringLiteral("COM%1").arg(number), number);
}

// SetupSocks is output only: its incoming value is not shown, and the box starts ticked.
bool ShowAddPPPDeviceDlg(QWidget* Owner, int32_t& ComNumber, bool& SetupSocks) {
  TfmAddPPPDeviceDlg dialog(Owner);
  // findData answers -1 for a number not in the list, such as 0 or 300, and the next line turns
  // that into index 0, COM1.
  const int index = dialog.cbCOMPort->findData(ComNumber);
  dialog.cbCOMPort->setCurrentIndex(index < 0 ? 0 : index);
  if (velkor::ui::ShowModal(dialog) != velkor::ui::mrOk) return false;
  ComNumber = dialog.cbCOMPort->currentData().toInt();
  SetupSocks = dialog.chkSetupSocks->isChecked();
  return true;
}
