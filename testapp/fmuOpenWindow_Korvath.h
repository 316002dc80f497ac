#pragma once
// The start-up window: the maker, the program, its version, and each step of
// the start-up as it is posted on the event bus's channel "create". It stays
// on top until a modal window (a box of the start-up) shows: then it goes.

#include <QWidget>

class QLabel;

class TfmOpenWindowKorvath : public QWidget {
 public:
  explicit TfmOpenWindowKorvath(QWidget* Parent = nullptr);
  ~TfmOpenWindowKorvath() override;

  bool eventFilter(QObject* Watched, QEvent* Event) override;

  QLabel* lblVendor;
  QLabel* lblTitle;
  QLabel* lblVersion;
  QLabel* lblEvent;
};
