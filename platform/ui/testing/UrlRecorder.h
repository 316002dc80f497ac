#pragma once
// Records the URLs the desktop is asked to open (QDesktopServices), in place
// of a browser or mail program.

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace velkor::ui::testing {

class TUrlRecorder : public QObject {
  Q_OBJECT

 public:
  // Takes the schemes' opening for its lifetime.
  explicit TUrlRecorder(const QStringList& Schemes);
  ~TUrlRecorder() override;

  QStringList Urls;

 public Q_SLOTS:
  void Open(const QUrl& Url);

 private:
  QStringList FSchemes;
};

}  // namespace velkor::ui::testing
