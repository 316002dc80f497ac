/*
 * Opens a cash drawer through the driver: the click handler passes the number from the box and
 * then makes the call.
 */
#include "testapp/fmuCashDrawer.h"

#include <QGridLayout>
#include <QPushButton>
#include <QSpinBox>

#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

TfmCashDrawer::TfmCashDrawer(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmCashDrawer");
  setWindowTitle(ResText("Денежный ящик"));
  seDrawer = untPageControls::Spin(this, "seDrawer", 0, "DrawerNumber");
  btnOpenDrawer =
      untPageControls::Button(this, "btnOpenDrawer", "Открыть денежный ящик", "OpenDrawer");
  auto* page = new QGridLayout(this);
  page->addWidget(FormLabel(this, "lblDrawer", "Номер денежного ящика:", seDrawer), 0, 0);
  page->addWidget(seDrawer, 0, 1);
  page->addWidget(btnOpenDrawer, 1, 1);
  // An empty column and an empty row take the spare space, so the controls stay together at the
  // top left.
  page->setColumnStretch(2, 1);
  page->setRowStretch(2, 1);
  velkor::ui::OnEvent(btnOpenDrawer, &QPushButton::clicked, this, [this] { btnOpenDrawerClick(); });
}

void TfmCashDrawer::btnOpenDrawerClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // OpenDrawer takes no argument, so the number must be set first.
  d.Set_DrawerNumber(seDrawer->value());
  d.OpenDrawer();
}
