#include "testapp/untPrintFlags.h"

#include <QCheckBox>

#include "testapp/untDriver.h"

namespace {
VARIANT_BOOL Flag(const QCheckBox* Box) {
  return Box->isChecked() ? VARIANT_TRUE : VARIANT_FALSE;
}
}  // namespace

void TPrintFlags::Write() const {
  TDriver& d = Driver();
  if (ReceiptRibbon != nullptr) d.Set_UseReceiptRibbon(Flag(ReceiptRibbon));
  if (JournalRibbon != nullptr) d.Set_UseJournalRibbon(Flag(JournalRibbon));
  if (SlipDocument != nullptr) d.Set_UseSlipDocument(Flag(SlipDocument));
  if (CarryStrings != nullptr) d.Set_CarryStrings(Flag(CarryStrings));
  if (DelayedPrint != nullptr) d.Set_DelayedPrint(Flag(DelayedPrint));
  if (SlipCheck != nullptr) d.Set_UseSlipCheck(Flag(SlipCheck));
}
