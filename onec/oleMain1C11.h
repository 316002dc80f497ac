#pragma once
// The add-in object of 1C's equipment interface 1.1 (Addin.Velkor1C11): the
// device settings come by name through SetParameter before Open; every
// member logs its call, hands it to the interface 1.1 driver object and logs
// the result. GetDescription answers constants and SetLang picks the
// library's translation language; neither makes the driver object.

#include "onec/AddinInterfaces.h"
#include "onec/AddinObject.h"
#include "onec/Driver1Cst11.h"

class TVelkor1C11 final : public TAddinObject<TVelkor1C11, IVelkor1C11, TDriver1Cst11> {
 public:
  TVelkor1C11();

#include "onec/IVelkor1C11.inc"
};

// True once the class factory of TVelkor1C11 is in the library's class table.
bool Velkor1C11ClassRegistered();
