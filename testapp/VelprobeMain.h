#pragma once
// The test bench's start: the application, the main-thread queue pumped by
// its event loop, the process log, the main window.

#include <string>

// The program's title, in the user's language.
std::string VelprobeTitle();
// The maker's name, ": " and the title: the application's title.
std::string VelprobeApplicationTitle();

// The program's exit status: 0 after a normal end, 1 when the driver is
// missing.
int RunVelprobe(int argc, char** argv);
