/*
 * Offers four print commands in two groups: trailer, end of document and cliche in the first, a
 * document title in the second. Each button has a handler that writes whatever properties its
 * command needs and then calls the driver. Only the title brings something back, a document
 * number, which is shown in a read-only field. The handlers share no state of the page beyond the
 * controls they read.
 */
#include "testapp/fmuPrintHeader.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

using untPageControls::Box;
using untPageControls::Button;
using untPageControls::Group;
using untPageControls::Spin;
using velkor::ui::OnEvent;

TfmPrintHeader::TfmPrintHeader(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmPrintHeader");
  setWindowTitle(ResText("Клише"));

  gbCliche = Group(this, "gbCliche", "Клише и рекламный текст");
  btnPrintTrailer = Button(gbCliche, "btnPrintTrailer", "Печать рекламного текста", "PrintTrailer");
  btnFinishDocument = Button(gbCliche, "btnFinishDocument", "Конец документа", "FinishDocument");
  chkFinishDocumentMode =
      Box(gbCliche, "chkFinishDocumentMode", "С рекламным текстом", true, "FinishDocumentMode");
  btnPrintCliche = Button(gbCliche, "btnPrintCliche", "Печать клише", "PrintCliche");
  // The grid is created with the group as its parent, so it becomes that group's layout. The mode
  // box sits beside the button for the end of the document, the only command that reads it.
  auto* cliche = new QGridLayout(gbCliche);
  cliche->addWidget(btnPrintTrailer, 0, 0);
  cliche->addWidget(btnFinishDocument, 1, 0);
  cliche->addWidget(chkFinishDocumentMode, 1, 1, Qt::AlignLeft);
  cliche->addWidget(btnPrintCliche, 2, 0);
  cliche->setColumnStretch(1, 1);

  gbDocumentTitle = Group(this, "gbDocumentTitle", "Заголовок документа");
  seDocumentNumber = Spin(gbDocumentTitle, "seDocumentNumber", 0, "DocumentNumber");
  edtDocumentName = untPageControls::Edit(gbDocumentTitle, "edtDocumentName", 4096, "DocumentName");
  edtDocumentName->setText(ResText("Заголовок документа"));
  edtOpenDocumentNumber =
      untPageControls::Edit(gbDocumentTitle, "edtOpenDocumentNumber", 4096, "OpenDocumentNumber");
  edtOpenDocumentNumber->setReadOnly(true);
  // Being read-only does not by itself make the field look different, so its background is given
  // the window's colour. The change is made on a copy of the palette and set back, which leaves
  // the other colours as they were.
  QPalette grey = edtOpenDocumentNumber->palette();
  grey.setColor(QPalette::Base, grey.color(QPalette::Window));
  edtOpenDocumentNumber->setPalette(grey);
  btnPrintDocumentTitle =
      Button(gbDocumentTitle, "btnPrintDocumentTitle", "Печать заголовка", "PrintDocumentTitle");
  auto* title = new QGridLayout(gbDocumentTitle);
  title->addWidget(
      FormLabel(gbDocumentTitle, "lblDocumentNumber", "Номер документа:", seDocumentNumber), 0, 0);
  title->addWidget(seDocumentNumber, 0, 1);
  title->addWidget(FormLabel(gbDocumentTitle, "lblDocumentName", "Заголовок:", edtDocumentName), 1,
                   0);
  title->addWidget(edtDocumentName, 1, 1);
  title->addWidget(
      FormLabel(gbDocumentTitle, "lblOpenDocumentNumber", "Сквозной номер:", edtOpenDocumentNumber),
      2, 0);
  title->addWidget(edtOpenDocumentNumber, 2, 1);
  title->addWidget(btnPrintDocumentTitle, 3, 1, Qt::AlignRight);
  title->setColumnStretch(1, 1);

  // The stretch at the end takes the spare height and keeps both groups at the top of the page.
  auto* page = new QVBoxLayout(this);
  page->addWidget(gbCliche);
  page->addWidget(gbDocumentTitle);
  page->addStretch();

  OnEvent(btnPrintTrailer, &QPushButton::clicked, this, [this] { btnPrintTrailerClick(); });
  OnEvent(btnFinishDocument, &QPushButton::clicked, this, [this] { btnFinishDocumentClick(); });
  OnEvent(btnPrintCliche, &QPushButton::clicked, this, [this] { btnPrintClicheClick(); });
  OnEvent(btnPrintDocumentTitle, &QPushButton::clicked, this,
          [this] { btnPrintDocumentTitleClick(); });
}

// Takes nothing from the page: no property is written before the command.
void TfmPrintHeader::btnPrintTrailerClick() {
  TButtonsOff off(*this);
  Driver().PrintTrailer();
}

void TfmPrintHeader::btnFinishDocumentClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // The mode has to be set before FinishDocument, which has no argument to carry it. It is written
  // on each click, so the box as it stands now decides, not an earlier choice.
  d.Set_FinishDocumentMode(chkFinishDocumentMode->isChecked() ? fdmTrailerEnabled
                                                              : fdmTrailerDisabled);
  d.FinishDocument();
}

void TfmPrintHeader::btnPrintClicheClick() {
  TButtonsOff off(*this);
  Driver().PrintCliche();
}

// Sends the number and the title, prints, and then shows the number that the driver reports for
// the document.
void TfmPrintHeader::btnPrintDocumentTitleClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_DocumentNumber(seDocumentNumber->value());
  d.Set_DocumentName(edtDocumentName->text().toStdString());
  // The number is read only after a result of 0. On any other result the field is emptied, so a
  // number from an earlier title does not stay on view as if it belonged to this one.
  if (d.PrintDocumentTitle() == 0)
    edtOpenDocumentNumber->setText(QString::number(d.Get_OpenDocumentNumber()));
  else
    edtOpenDocumentNumber->clear();
}
