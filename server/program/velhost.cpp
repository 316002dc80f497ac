// Velhost: shares the serial ports of this computer among the drivers of this
// and other computers.

#include "server/VelhostMain.h"

int main(int argc, char** argv) {
  return RunVelhost(argc, argv);
}
