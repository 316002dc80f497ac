/*
 * Lists the page classes that a settings window is built from. Each entry wraps one form class
 * through PageClass, and the caller passes the vector on to its window. The function keeps no
 * state, so the property page and the modal dialog each get their own copy of the same list.
 */
#include "library/ui/ParamsPages.h"

#include "firmware/ui/fmuFirmwareUpdate.h"
#include "services/ui/fmuDBReceiptFile.h"
#include "settings/ui/fmuAuthKey.h"
#include "settings/ui/fmuBarcode.h"
#include "settings/ui/fmuCommandRetry.h"
#include "settings/ui/fmuCutParams.h"
#include "settings/ui/fmuErrorDescriptionParams.h"
#include "settings/ui/fmuLanguageParams.h"
#include "settings/ui/fmuLockParams.h"
#include "settings/ui/fmuLogParams.h"
#include "settings/ui/fmuOFDParams.h"
#include "settings/ui/fmuPPP.h"
#include "settings/ui/fmuReportParams.h"
#include "settings/ui/fmuSaveSettingsParams.h"
#include "settings/ui/fmuSearchParams.h"
#include "settings/ui/fmuStatusCommandPage.h"
#include "settings/ui/fmuTimeouts.h"
#include "settings/ui/fmuTranslation.h"
#include "settings/ui/fmuVelrelayParams.h"
#include "settings/ui/fmuWaitConnectionParams.h"

std::vector<TPageClass> AdditionalParamsPages() {
  // The position of an entry is its page index, counted from 0, while the numbers alongside count
  // from 1: index 2 opens TfmTimeouts, page 03. Moving or inserting an entry makes an index that
  // is already stored open a different page.
  return {
      PageClass<TfmLogParams>(),               // 01
      PageClass<TfmLockParams>(),              // 02
      PageClass<TfmTimeouts>(),                // 03
      PageClass<TfmCommandRetry>(),            // 04
      PageClass<TfmCutParams>(),               // 05
      PageClass<TfmWaitConnectionParams>(),    // 06
      PageClass<TfmStatusCommandPage>(),       // 07
      PageClass<TfmSaveSettingsParams>(),      // 08
      PageClass<TfmReportParams>(),            // 09
      PageClass<TfmTranslation>(),             // 10
      PageClass<TfmBarcode>(),                 // 11
      PageClass<TfmLanguageParams>(),          // 12
      PageClass<TfmSearchParams>(),            // 13
      PageClass<TfmErrorDescriptionParams>(),  // 14
      PageClass<TfmDBReceiptFile>(),           // 15
      PageClass<TfmOFDParams>(),               // 16
      PageClass<TfmVelrelayParams>(),          // 17
      PageClass<TfmFirmwareUpdate>(),          // 18
      PageClass<TfmAuthKey>(),                 // 19
      PageClass<TfmPPP>(),                     // 20
  };
}
