#pragma once
// The program's start: the registration switches, the headless mode without
// a display, the window, SIGTERM and SIGINT through a self-pipe, and the end
// of a server that COM started once its last client has gone.

// The program's exit status: 0 after a normal end, 1 when it could not start.
int RunVelhost(int argc, char** argv);
