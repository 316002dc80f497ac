#pragma once
// The Qt application that the forms run in. Inside a library the host's
// QApplication is used, on its thread; without one, one is made on first use
// on the calling thread and kept for the life of the process, with the C
// locale the host had put back afterwards.

#include <functional>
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

// The language of Qt's own texts (the buttons of the message boxes, the file
// dialogs): "RU", "EN", any case. Qt's translations of it, as installed with
// Qt, go into the running application at once when called on its thread,
// else when UiApplication hands it out; each copy of this layer (a program's,
// the dialogs library's in the same host) installs its own once. A language
// Qt has no translations for, English among them, keeps Qt's English.
void SetQtLanguage(const std::string& Language);
// The same, the language asked of Source when a window first needs Qt's
// texts rather than now: a library loaded early reads the user's language
// only when it shows its first dialog.
void SetQtLanguageSource(std::function<std::string()> Source);

}  // namespace velkor::ui
