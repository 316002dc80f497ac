/*
 * Implements the COM object through which the driver opens its about box, table editor and
 * settings dialog. The member table describes the three methods for calls by name, and a
 * namespace-scope constant registers the class when the library loads. Each method first obtains
 * the UI application, then converts its arguments and runs its dialog. Exceptions end in
 * SafeCallException, which turns them into the returned HRESULT.
 */
#include "library/ui/VelkorDialogsClass.h"

#include <vector>

#include "foundation/DriverError.h"
#include "foundation/ResultCodes.h"
#include "library/ui/ParamsPages.h"
#include "platform/com/ComServer.h"
#include "platform/ui/Forms.h"
#include "platform/ui/UiApplication.h"
#include "settings/ui/TableManager.h"
#include "settings/ui/fmuAbout_Korvath.h"
#include "settings/ui/fmuParams.h"
#include "settings/ui/fmuTables.h"

using namespace velkor::com;

namespace {

constexpr TParamInfo kAboutBoxParams[] = {{"AName", VT_BSTR}, {"ALines", VT_ARRAY | VT_VARIANT}};

constexpr TParamInfo kShowTablesDlgParams[] = {
    {"AWriter", VT_UNKNOWN}, {"AParentWnd", VT_I8}, {"ADriverFileName", VT_BSTR}};

constexpr TParamInfo kShowAdditionalParamsParams[] = {{"ADriver", VT_UNKNOWN},
                                                      {"AParentWnd", VT_I8},
                                                      {"AErrorCode", VT_I4, PARAMFLAG_FOUT},
                                                      {"AErrorText", VT_BSTR, PARAMFLAG_FOUT}};

constexpr TMemberInfo kMembers[] = {
    Method<&IVelkorDialogs::AboutBox>("AboutBox", 1, VT_VOID, kAboutBoxParams),
    Method<&IVelkorDialogs::ShowTablesDlg>("ShowTablesDlg", 2, VT_VOID, kShowTablesDlgParams),
    Method<&IVelkorDialogs::ShowAdditionalParams>("ShowAdditionalParams", 3, VT_VOID,
                                                  kShowAdditionalParamsParams),
};

std::vector<std::string> Lines(const SafeArray* Array) {
  std::vector<std::string> lines;
  if (Array == nullptr) return lines;
  // The lower bound need not be 0 and the upper one is inclusive: bounds 0 and 1 give two lines,
  // and an upper bound below the lower gives none.
  for (int32_t i = Array->LBound(); i <= Array->UBound(); ++i) {
    OleVariant e;
    OleCheck(Array->GetElement(i, e));
    lines.push_back(e.AsString());
  }
  return lines;
}

class TVelkorDialogs final : public TAutoObject<TVelkorDialogs, IVelkorDialogs> {
 public:
  HRESULT AboutBox(const std::string& AName, SafeArray* ALines) override {
    try {
      // Checked before anything is shown: another thread, a missing display.
      velkor::ui::UiApplication();
      ShowAboutBox_Korvath(velkor::ui::ActiveWindowId(), AName, Lines(ALines));
      return S_OK;
    } catch (...) {
      return SafeCallException(std::current_exception(), kVelkorDialogsProgID);
    }
  }

  HRESULT ShowTablesDlg(IUnknown* AWriter, int64_t AParentWnd,
                        const std::string& ADriverFileName) override {
    try {
      velkor::ui::UiApplication();
      ComPtr<ITableWriter> writer;
      if (AWriter == nullptr) return E_POINTER;
      OleCheck(AWriter->QueryInterface(IID_ITableWriter, writer.PutVoid()));
      TTableManager manager(writer);
      manager.ParentWnd = static_cast<uint64_t>(AParentWnd);
      manager.DriverFileName = ADriverFileName;
      // When ReadTableDefs returns false no editor opens, and the call still returns S_OK.
      if (manager.ReadTableDefs()) ShowTablesDialog(manager);
      return S_OK;
    } catch (...) {
      return SafeCallException(std::current_exception(), kVelkorDialogsProgID);
    }
  }

  HRESULT ShowAdditionalParams(IUnknown* ADriver, int64_t AParentWnd, int32_t* AErrorCode,
                               std::string* AErrorText) override {
    try {
      velkor::ui::UiApplication();
      if (ADriver == nullptr) return E_POINTER;
      ComPtr<IVelkor49> driver;
      OleCheck(ADriver->QueryInterface(IID_IVelkor49, driver.PutVoid()));
      // The form gets a raw pointer. Since driver is declared first, it is released after the form
      // is destroyed.
      TfmParams form(driver.Get(), AdditionalParamsPages());
      velkor::ui::SetOwnerWindow(form, static_cast<uintptr_t>(AParentWnd));
      // EDriverError is caught first to keep its own code; other standard exceptions get
      // E_UNKNOWN. Both return S_OK because the out parameters carry the failure, and anything
      // else reaches the outer catch.
      try {
        form.UpdatePage();
      } catch (const EDriverError& e) {
        *AErrorCode = e.ErrorCode;
        *AErrorText = e.what();
        return S_OK;
      } catch (const std::exception& e) {
        *AErrorCode = E_UNKNOWN;
        *AErrorText = e.what();
        return S_OK;
      }
      velkor::ui::ShowModal(form);
      // Read after the dialog has closed, so a failed save is reported even when the user then
      // cancelled.
      if (const auto& failed = form.SaveError()) {
        *AErrorCode = failed->ErrorCode;
        *AErrorText = failed->WideMessage;
      }
      return S_OK;
    } catch (...) {
      return SafeCallException(std::current_exception(), kVelkorDialogsProgID);
    }
  }
};

const bool kRegistered = RegisterComClass<TVelkorDialogs>({.Clsid = CLSID_VelkorDialogs,
                                                           .ClassName = "VelkorDialogs",
                                                           .ProgID = kVelkorDialogsProgID,
                                                           .Description = "Velkor dialogs",
                                                           .ErrorIID = IID_IVelkorDialogs});

}  // namespace

TTypeInfo& IVelkorDialogs::TypeInfo() {
  // Built on first use, so it does not depend on the order in which other units initialise their
  // statics.
  static TTypeInfo info(IVelkorDialogs::iid, "IVelkorDialogs", kMembers, nullptr, "Velkor dialogs");
  return info;
}

bool VelkorDialogsRegistered() {
  return kRegistered;
}
