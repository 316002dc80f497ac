// Velwizard: the operator's registration wizard, from the device search to
// the registration report.

#include "wizard/VelwizardMain.h"

int main(int argc, char** argv) {
  return RunVelwizard(argc, argv);
}
