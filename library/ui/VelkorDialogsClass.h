#pragma once
// The dialog library's one COM class: the driver's road to its dialogs,
// called by member name through IDispatch.

#include <cstdint>
#include <string>

#include "platform/com/Dispatch.h"
#include "platform/com/OleVariant.h"
#include "platform/com/TypeInfo.h"
#include "settings/VelkorDialogs.h"

struct IVelkorDialogs : IDispatch {
  static constexpr IID iid = IID_IVelkorDialogs;
  using Base = IDispatch;
  static velkor::com::TTypeInfo& TypeInfo();

  // The about box over the application's active window; ALines an array of
  // texts, one per memo line.
  virtual HRESULT AboutBox(const std::string& AName, SafeArray* ALines) = 0;
  // The table editor over the driver's ITableWriter (AWriter), owned by the
  // window AParentWnd (QWidget::winId; 0 or unknown: none); ADriverFileName
  // is the driver library's module file, named in the files it writes.
  virtual HRESULT ShowTablesDlg(IUnknown* AWriter, int64_t AParentWnd,
                                const std::string& ADriverFileName) = 0;
  // The additional-settings dialog over the driver (AParentWnd as above).
  // An error while the pages read their values ends it before it shows: its
  // result code (-8 for an error that has none) and text come back in
  // AErrorCode and AErrorText, 0 and "" otherwise.
  virtual HRESULT ShowAdditionalParams(IUnknown* ADriver, int64_t AParentWnd, int32_t* AErrorCode,
                                       std::string* AErrorText) = 0;

 protected:
  ~IVelkorDialogs() = default;
};

// Keeps the class's unit, with its factory, in the library.
bool VelkorDialogsRegistered();
