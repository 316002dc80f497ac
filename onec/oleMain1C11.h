#pragma once
// The add-in object of 1C's equipment interface 1.1 (Addin.Velkor1C11): the
// device settings come by name through SetParameter before Open; every
// member logs its call, hands it to the interface 1.1 driver object and logs
// the result. GetDescription answers constants and SetLang picks the
// library's translation language; neither makes the driver object.

#include <exception>
#include <memory>
#include <string>

#include "automation/ActiveXControl1C.h"
#include "foundation/untLogger.h"
#include "onec/AddinInterfaces.h"
#include "onec/Driver1Cst11.h"

class TVelkor1C11 final : public TActiveXControl1C<TVelkor1C11, IVelkor1C11> {
 public:
  TVelkor1C11();
  // Frees the logger, then the driver object, then the base.
  ~TVelkor1C11() override;

  // Both made on first use.
  TLogger& GetLogger();
  TDriver1Cst11& GetDriver();
  bool HasDriver() const { return FDriver != nullptr; }

  HRESULT MemberFailed(std::exception_ptr E);

 protected:
  bool IsSecretParam(const std::string& Method, uint32_t Index, const OleVariant* Elements,
                     uint32_t Count) override;

 public:
#include "onec/IVelkor1C11.inc"

 private:
  std::unique_ptr<TLogger> FLogger;
  std::unique_ptr<TDriver1Cst11> FDriver;
};

// The maker's page that GetDescription names for downloads.
inline constexpr const char* kVelkorDownloadURL = "https://korvath.ru/downloads/ostvel";

// True once the class factory of TVelkor1C11 is in the library's class table.
bool Velkor1C11ClassRegistered();
