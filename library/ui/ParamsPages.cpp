#include "library/ui/ParamsPages.h"

#include "firmware/ui/fmuFirmwareUpdate.h"
#include "services/ui/fmuDBReceiptFile.h"

std::vector<TPageClass> AdditionalParamsPages() {
  return {
      PageClass<TfmDBReceiptFile>(),
      PageClass<TfmFirmwareUpdate>(),
  };
}
