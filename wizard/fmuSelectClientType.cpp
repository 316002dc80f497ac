/*
 * Offers two client types in a list and records the choice in the controller as the flag Yur.
 * FormShow selects the first row each time the page appears, and both a double click and the
 * wizard's Next lead to the same Next, which goes on to TfmFFD.
 */
#include "wizard/fmuSelectClientType.h"

#include <QListWidget>

#include "foundation/ui/BaseForm.h"
#include "platform/ui/Forms.h"
#include "wizard/fmuFFD.h"
#include "wizard/untController.h"

namespace {

constexpr int kRowHeight = 30;

}  // namespace

TfmSelectClientType::TfmSelectClientType(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmSelectClientType");
  setWindowTitle(ResText("Выберите тип работы"));
  listBox = new QListWidget(this);
  listBox->setObjectName("listBox");
  listBox->setFrameShape(QFrame::NoFrame);
  QFont f = listBox->font();
  f.setPixelSize(15);
  listBox->setFont(f);
  // The order matters: Next takes row 0 as the legal entity.
  for (const char* text : {"Юридическое лицо", "Индивидуальный предприниматель"}) {
    auto* item = new QListWidgetItem(ResText(text), listBox);
    item->setSizeHint(QSize(0, kRowHeight));
  }
  // Two rows of 30 and 4 pixels to spare give a height of 64, which shows both without scrolling.
  listBox->setGeometry(200, 40, 330, 2 * kRowHeight + 4);
  velkor::ui::OnEvent(listBox, &QListWidget::itemDoubleClicked, this, [] { Controller().Next(); });
}

void TfmSelectClientType::FormShow() {
  listBox->setCurrentRow(0);
  listBox->setFocus();
}

void TfmSelectClientType::FormResize() {
  listBox->move((width() - listBox->width()) / 2, listBox->y());
}

void TfmSelectClientType::Next() {
  // Any row other than the first, or no row at all, gives false.
  Controller().Yur = listBox->currentRow() == 0;
  Controller().NextPageClass = PageClass<TfmFFD>();
}
