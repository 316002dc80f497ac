// The settings window with the additional-settings pages of every folder.
#include "library/ui/DriverPropertyPage.h"

#include "library/ui/ParamsPages.h"
#include "platform/ui/PropertyPage.h"
#include "settings/VelkorDialogs.h"
#include "settings/ui/fmuPropertyPage.h"

namespace {

class TfmDriverPropertyPage final : public TfmPropertyPage {
 public:
  // The page list comes from the same function the modal settings dialog uses, so both show the
  // same pages.
  TfmDriverPropertyPage() : TfmPropertyPage(AdditionalParamsPages()) {}
};

}  // namespace

bool DriverPropertyPageRegistered() {
  // Function-local static: the first call registers, and later calls return the stored result.
  static const bool registered = velkor::ui::RegisterPropertyPage<TfmDriverPropertyPage>(
      {.Clsid = CLSID_VelkorPropertyPage,
       .ClassName = "VelkorPropertyPage",
       .Description = "Ostvel property page"});
  return registered;
}
