#pragma once
// The page "Операционные регистры": the listing of all operation registers,
// stoppable, with the three counters the device keeps as two 16-bit halves
// joined into one number.

#include <array>
#include <cstdint>

#include "testapp/untListing.h"
#include "testapp/untPages.h"

class QPlainTextEdit;
class QPushButton;

class TfmWorkTotalizer : public TPage {
 public:
  explicit TfmWorkTotalizer(QWidget* Parent = nullptr);

  QPlainTextEdit* Memo;
  QPushButton* btnReadAll;
  QPushButton* btnStop;

 private:
  void btnReadAllClick();
  void btnStopClick();

  TListing FListing;
  // The lower halves of the paired counters, within one listing.
  std::array<uint16_t, 3> FLowHalves{};
};
