/*
 * Carries the ticks of a printing page's boxes into the driver and builds the picture pages' set
 * of boxes. A page keeps the returned struct and calls Write before printing. The struct holds
 * bare pointers, so the boxes must outlive it.
 */
#include "testapp/untPrintFlags.h"

#include <QCheckBox>

#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

namespace {
VARIANT_BOOL Flag(const QCheckBox* Box) {
  return Box->isChecked() ? VARIANT_TRUE : VARIANT_FALSE;
}
}  // namespace

void TPrintFlags::Write() const {
  TDriver& d = Driver();
  // A null box means no call, so this property is not touched by Write.
  if (ReceiptRibbon != nullptr) d.Set_UseReceiptRibbon(Flag(ReceiptRibbon));
  if (JournalRibbon != nullptr) d.Set_UseJournalRibbon(Flag(JournalRibbon));
  if (SlipDocument != nullptr) d.Set_UseSlipDocument(Flag(SlipDocument));
  if (CarryStrings != nullptr) d.Set_CarryStrings(Flag(CarryStrings));
  if (DelayedPrint != nullptr) d.Set_DelayedPrint(Flag(DelayedPrint));
  if (SlipCheck != nullptr) d.Set_UseSlipCheck(Flag(SlipCheck));
}

TPrintFlags PictureFlagBoxes(QWidget* Parent) {
  using untPageControls::Box;
  // CarryStrings stays null here, so Write passes it over.
  TPrintFlags f;
  f.ReceiptRibbon = Box(Parent, "chbReceiptRibbon", "Чековая лента", true);
  f.JournalRibbon = Box(Parent, "chbJournalRibbon", "Контрольная лента", true);
  f.SlipDocument = Box(Parent, "chbSlipDocument", "ПД", true);
  f.DelayedPrint = Box(Parent, "chbDelayedPrint", "Отложенная печать", false);
  f.SlipCheck = Box(Parent, "chbSlipCheck", "Слип-чек", false);
  return f;
}
