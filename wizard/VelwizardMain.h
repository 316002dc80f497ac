#pragma once
// The wizard's start: the application, the main-thread queue pumped by its
// event loop, the process log, the main window and the reason-codes dialog.

// The program's exit status: 0 after a normal end.
int RunVelwizard(int argc, char** argv);
