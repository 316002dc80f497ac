/*
 * Diverts the given URL schemes to a slot that lists each URL as text.
 */
#include "platform/ui/testing/UrlRecorder.h"

#include <QDesktopServices>

namespace velkor::ui::testing {

TUrlRecorder::TUrlRecorder(const QStringList& Schemes) : FSchemes(Schemes) {
  // Qt finds the slot by this string at run time, so rename both together.
  for (const QString& s : FSchemes) QDesktopServices::setUrlHandler(s, this, "Open");
}

TUrlRecorder::~TUrlRecorder() {
  for (const QString& s : FSchemes) QDesktopServices::unsetUrlHandler(s);
}

void TUrlRecorder::Open(const QUrl& Url) {
  Urls.push_back(Url.toString());
}

}  // namespace velkor::ui::testing
