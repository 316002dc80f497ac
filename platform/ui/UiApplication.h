#pragma once
// The Qt application that the forms run in. Inside a library the host's
// QApplication is used, on its thread; without one, one is made on first use
// on the calling thread and kept for the life of the process, with the C
// locale the host had put back afterwards.

#include <string>

class QApplication;

namespace velkor::ui {

// False, with the reason, when Qt would find no display to show windows on:
// the X server named by DISPLAY does not answer, or the Wayland socket is
// missing. Platforms that need none (offscreen, minimal, vnc, ...) pass.
// Qt aborts the whole process without a display, so this is asked first.
bool DisplayAvailable(std::string* Why = nullptr);

// The application for the calling thread's forms. Raises EOleSysError:
// RPC_E_WRONG_THREAD from a thread other than the application's, E_FAIL when
// a Qt application without widgets runs or no display is available.
QApplication& UiApplication();

}  // namespace velkor::ui
