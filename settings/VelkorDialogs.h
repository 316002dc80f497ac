#pragma once
// The driver's road to its dialogs: the one COM class of libvelkor-ui.so,
// called by member name through IDispatch, so that this library never links
// the GUI toolkit.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Guid.h"

struct IUnknown;
class EOleSysError;

inline constexpr CLSID CLSID_VelkorDialogs =
    velkor::com::MakeGUID("{F78230FF-DDDA-406D-B7A3-EB81C6D8D049}");
inline constexpr IID IID_IVelkorDialogs =
    velkor::com::MakeGUID("{06DDB39E-7A85-4344-AFF9-3657FB043264}");
inline constexpr const char* kVelkorDialogsProgID = "Addin.VelkorDialogs";
// The driver's settings property page, a page class of the dialog library.
inline constexpr CLSID CLSID_VelkorPropertyPage =
    velkor::com::MakeGUID("{7C651975-7F0C-44CD-8DAE-93A46DF7AEE2}");

// Shows the modal about box over the calling thread's active window with the
// product name and the lines; returns when it is closed. Raises EOleSysError
// when the dialog library is not registered or the dialog cannot be shown
// (no display, a thread that is not the GUI thread), with its description.
void ShowAboutBoxDlg(const std::string& AName, const std::vector<std::string>& ALines);

// Shows the modal table editor over the driver's table writer (an
// ITableWriter), owned by the window ParentWnd of this process (0 or
// unknown: none, centred); returns when it is closed. Raises as
// ShowAboutBoxDlg does.
void ShowTablesDlg(IUnknown* Writer, uint64_t ParentWnd);

// What a dialog that reads the driver's values before it shows gives back:
// 0, or the code and text of the error that ended it before it showed.
struct TDialogResult {
  int32_t Code = 0;
  std::string Text;
};

// Shows the modal additional-settings dialog over the driver (its IVelkor49),
// owned by the window ParentWnd; returns when it is closed. Raises as
// ShowAboutBoxDlg does.
TDialogResult ShowAdditionalParamsDlg(IUnknown* Driver, uint64_t ParentWnd);

// The driver error (-16) for a failure of the dialog library: not the
// connection's, so the caller keeps its port driver.
[[noreturn]] void RaiseDialogLibraryError(const EOleSysError& E);
