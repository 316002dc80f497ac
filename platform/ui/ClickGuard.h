#pragma once
// A click counts once: input that waited in the queue while a call blocked a
// window is dropped before its buttons come back, and a press within the
// double-click interval of the last one (the second half of a double click
// that already acted) is dropped too. The interval is measured on the
// events' own timestamps, so it holds however long the call took. A key that
// presses a button (Space or Select on a focused one, Return or Enter on a
// focused or default one) or a shortcut is a press like a click, on the same
// clock, and a held key presses once: its repeats reach no button, whether
// the window system flags them as repeats or not. A hold is the program's,
// not a window's: a box or a dialog that goes holds it too, from the later of
// the press that closed it and the moment it went (the window manager's
// close is a press the program never sees), so the window beneath never
// takes the press after.

class QWidget;

namespace velkor::ui {

// Starts watching the mouse and the keys for the process (once; the forms
// call it when they are made, so the press that starts a call is seen).
void WatchInput();
// After a call or a page change of Form's window: the mouse and key input
// queued for that window is taken and dropped, and no window of the program
// takes a press of any kind within the double-click interval of the last
// press or release.
void SettleInput(QWidget* Form);

}  // namespace velkor::ui
