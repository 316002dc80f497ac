#pragma once
// The add-in object of 1C's equipment interface 2.2 (Addin.Velkor1C22): the
// members of 1.7 with the documents of 2.2; every member logs its call, hands
// it to the interface 2.2 driver object and logs the result. The driver
// object's marking-code session is not offered. GetDescription answers
// constants and SetLang picks the library's translation language; neither
// makes the driver object.

#include "onec/AddinInterfaces.h"
#include "onec/AddinObject.h"
#include "onec/Driver1Cst22.h"

class TVelkor1C22 final : public TAddinObject<TVelkor1C22, IVelkor1C22, TDriver1Cst22> {
 public:
  TVelkor1C22();

#include "onec/IVelkor1C22.inc"
};

// True once the class factory of TVelkor1C22 is in the library's class table.
bool Velkor1C22ClassRegistered();
