#pragma once
// The add-in object of 1C's equipment interface 1.0 (Addin.Velkor1C): every
// member logs its call, hands it to the interface 1.0 driver object and logs
// the result; 1C reaches the same members by name through the add-in
// interfaces of the base class. The device settings come as a 1C values
// array to Open, DeviceTest and LoadLogo.

#include <exception>
#include <memory>
#include <string>

#include "automation/ActiveXControl1C.h"
#include "foundation/untLogger.h"
#include "onec/AddinInterfaces.h"
#include "onec/Driver1Cst.h"

class TVelkor1C final : public TActiveXControl1C<TVelkor1C, IVelkor1C> {
 public:
  TVelkor1C();
  // Frees the logger, then the driver object (its devices and its
  // automation object), then the base.
  ~TVelkor1C() override;

  void Initialize() override;

  // Both made on first use.
  TLogger& GetLogger();
  TDriver1Cst& GetDriver();

  HRESULT MemberFailed(std::exception_ptr E);

 protected:
  bool IsSecretParam(const std::string& Method, uint32_t Index, const OleVariant* Elements,
                     uint32_t Count) override;

 public:
#include "onec/IVelkor1C.inc"

 private:
  // The fourth payment amount handed to every CloseCheck.
  double FPayType4 = 0;
  std::unique_ptr<TLogger> FLogger;
  std::unique_ptr<TDriver1Cst> FDriver;
};

// True once the class factory of TVelkor1C is in the library's class table.
bool Velkor1CClassRegistered();
