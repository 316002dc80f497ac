#pragma once
// A click counts once: input that waited in the queue while a call blocked a
// window is dropped before its buttons come back, and a press within the
// double-click interval of the last one (the second half of a double click
// that already acted) is dropped too. The interval is measured on the
// events' own timestamps, so it holds however long the call took.

class QWidget;

namespace velkor::ui {

// Starts watching the mouse for the process (once; the forms call it when
// they are made, so the click that starts a call is seen).
void WatchInput();
// After a call or a page change of Form's window: the mouse and key input
// queued for that window is taken and dropped, and the window takes no press
// within the double-click interval of the last mouse event.
void SettleInput(QWidget* Form);

}  // namespace velkor::ui
