#pragma once
// The add-in object of 1C's equipment interface 1.0 (Addin.Velkor1C): every
// member logs its call, hands it to the interface 1.0 driver object and logs
// the result; 1C reaches the same members by name through the add-in
// interfaces of the base class. The device settings come as a 1C values
// array to Open, DeviceTest and LoadLogo.

#include "onec/AddinInterfaces.h"
#include "onec/AddinObject.h"
#include "onec/Driver1Cst.h"

class TVelkor1C final : public TAddinObject<TVelkor1C, IVelkor1C, TDriver1Cst> {
 public:
  TVelkor1C();

  // The base's initialisation, then PayType4 0.
  void Initialize() override;

#include "onec/IVelkor1C.inc"

 private:
  // The fourth payment amount handed to every CloseCheck.
  double FPayType4 = 0;
};

// True once the class factory of TVelkor1C is in the library's class table.
bool Velkor1CClassRegistered();
