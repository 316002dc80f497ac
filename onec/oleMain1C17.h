#pragma once
// The add-in object of 1C's equipment interface 1.7 (Addin.Velkor1C17), for
// cash registers with a fiscal storage: every member logs its call, hands it
// to the interface 1.7 driver object and logs the result. GetDescription
// answers constants and SetLang picks the library's translation language;
// neither makes the driver object.

#include "onec/AddinInterfaces.h"
#include "onec/AddinObject.h"
#include "onec/Driver1Cst17.h"

class TVelkor1C17 final : public TAddinObject<TVelkor1C17, IVelkor1C17, TDriver1Cst17> {
 public:
  TVelkor1C17();

#include "onec/IVelkor1C17.inc"
};

// True once the class factory of TVelkor1C17 is in the library's class table.
bool Velkor1C17ClassRegistered();
