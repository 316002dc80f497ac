#pragma once
// The main of a benchmark program whose forms need an application, on no
// display.

#include <QApplication>
#include <cstdlib>

#include "link/tests/BareLine.h"

inline int RunOffscreenBenchmarks(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // The offscreen platform's notes on raising a window are no results.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  return linkbench::RunBenchmarks(argc, argv);
}
