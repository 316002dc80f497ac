/*
 * Shows three yes-or-no settings of the driver as check boxes. UpdatePage copies them from the
 * driver to the boxes and UpdateObject copies them back; nothing is written in between, so a tick
 * has no effect until UpdateObject runs.
 */
#include "settings/ui/fmuReportParams.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "settings/ui/PageControls.h"

// Only builds the controls; the driver is not needed until the first UpdatePage.
TfmReportParams::TfmReportParams(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmReportParams");
  setWindowTitle(ResText("Отчеты"));

  // The first letter of the caption is a Latin C, as the driver always showed it.
  chbPrintJournalBeforeZReport =
      PageCheckBox(this, "chbPrintJournalBeforeZReport",
                   "Cнимать отчет контрольной ленты перед снятием Z-отчета");
  chkAutoOpenSession =
      PageCheckBox(this, "chkAutoOpenSession", "Автоматически открывать смену при открытии чека");
  chkCorrectDateTimeOnOpenSession =
      PageCheckBox(this, "chkCorrectDateTimeOnOpenSession",
                   "Автоматически синхронизировать дату и время в ККТ с ПК при открытии смены");

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(8, 8, 8, 8);
  for (QCheckBox* box :
       {chbPrintJournalBeforeZReport, chkAutoOpenSession, chkCorrectDateTimeOnOpenSession})
    page->addWidget(box);
  // The stretch takes the spare height, so the boxes stay together at the top.
  page->addStretch();
  SetPageSize(this, 460, 120);
}

// Each box is paired with one property, and UpdateObject must keep the same pairs. A new setting
// needs a line in both methods and a place in the layout list.
void TfmReportParams::UpdatePage() {
  IVelkor49& driver = *Driver();
  ReadBox(driver, &IVelkor49::Get_PrintJournalBeforeZReport, chbPrintJournalBeforeZReport);
  ReadBox(driver, &IVelkor49::Get_AutoOpenSession, chkAutoOpenSession);
  ReadBox(driver, &IVelkor49::Get_CorrectDateTimeOnOpenSession, chkCorrectDateTimeOnOpenSession);
}

void TfmReportParams::UpdateObject() {
  IVelkor49& driver = *Driver();
  WriteBox(driver, &IVelkor49::Set_PrintJournalBeforeZReport, chbPrintJournalBeforeZReport);
  WriteBox(driver, &IVelkor49::Set_AutoOpenSession, chkAutoOpenSession);
  WriteBox(driver, &IVelkor49::Set_CorrectDateTimeOnOpenSession, chkCorrectDateTimeOnOpenSession);
}
