// Velprobe: the engineer's test bench of the driver, a page for every group
// of its functions.

#include "testapp/VelprobeMain.h"

int main(int argc, char** argv) {
  return RunVelprobe(argc, argv);
}
