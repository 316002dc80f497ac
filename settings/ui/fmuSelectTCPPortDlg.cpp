/*
 * Shows a modal list of TCP ports and hands the chosen one back to the caller. The constructor
 * fills the list from DeviceTCPPorts, and Select stores the selected line's port and closes with
 * mrOk. ShowSelectTCPPortDlg takes the stored port only after that result, so cancelling leaves
 * the caller's variable untouched.
 */
#include "settings/ui/fmuSelectTCPPortDlg.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "foundation/untUtil.h"
#include "platform/ui/Forms.h"

TfmSelectTCPPortDlg::TfmSelectTCPPortDlg(QWidget* Parent)
    : TBaseForm(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("fmSelectTCPPortDlg");
  setWindowTitle(ResText("TCP порт"));
  setFixedSize(289, 329);

  auto* lblPorts = new QLabel(ResText("Выберите один из возможных номеров портов TCP:"), this);
  lblPorts->setObjectName("lblPorts");
  lblPorts->setWordWrap(true);
  lblPorts->setGeometry(8, 6, 273, 34);
  lstPorts = new QListWidget(this);
  lstPorts->setObjectName("lstPorts");
  lstPorts->setGeometry(8, 44, 273, 237);
  lstPorts->setSelectionMode(QAbstractItemView::SingleSelection);
  lblPorts->setBuddy(lstPorts);
  btnCancel = FormButton(this, "btnCancel", "ОК");
  btnCancel->setGeometry(120, 293, 75, 25);
  btnOk = FormButton(this, "btnOk", "Отмена");
  btnOk->setGeometry(206, 293, 75, 25);
  // "ОК" closes only with a port chosen; "Отмена" always closes.
  velkor::ui::SetModalResult(btnOk, velkor::ui::mrCancel);
  // The accepting button, btnCancel, is passed before the closing one, btnOk: the order follows
  // the captions and not the names.
  velkor::ui::SetDefaultButtons(*this, btnCancel, btnOk);

  using velkor::ui::OnEvent;
  OnEvent(btnCancel, &QPushButton::clicked, this, [this] { Select(); });
  OnEvent(lstPorts, &QListWidget::itemDoubleClicked, this, [this] { Select(); });

  FillPortNumbers();
  // Row 0 exists only once the list is filled; with no ports nothing is selected, and Select does
  // nothing.
  lstPorts->setCurrentRow(0);
}

void TfmSelectTCPPortDlg::FillPortNumbers() {
  lstPorts->clear();
  for (const uint16_t port : DeviceTCPPorts()) {
    auto* item = new QListWidgetItem(QString::number(port), lstPorts);
    // The number is kept beside the text, so Select need not parse the caption.
    item->setData(Qt::UserRole, port);
  }
}

void TfmSelectTCPPortDlg::Select() {
  const QList<QListWidgetItem*> selected = lstPorts->selectedItems();
  if (selected.isEmpty()) return;
  FPortNumber = selected.front()->data(Qt::UserRole).toInt();
  done(velkor::ui::mrOk);
}

bool ShowSelectTCPPortDlg(int& Port) {
  TfmSelectTCPPortDlg dialog;
  if (velkor::ui::ShowModal(dialog) != velkor::ui::mrOk) return false;
  Port = dialog.PortNumber();
  return true;
}
