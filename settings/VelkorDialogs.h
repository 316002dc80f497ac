#pragma once
// The driver's road to its dialogs: the one COM class of libvelkor-ui.so,
// called by member name through IDispatch, so that this library never links
// the GUI toolkit.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Guid.h"

struct IUnknown;

inline constexpr CLSID CLSID_VelkorDialogs =
    velkor::com::MakeGUID("{F78230FF-DDDA-406D-B7A3-EB81C6D8D049}");
inline constexpr IID IID_IVelkorDialogs =
    velkor::com::MakeGUID("{06DDB39E-7A85-4344-AFF9-3657FB043264}");
inline constexpr const char* kVelkorDialogsProgID = "Addin.VelkorDialogs";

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
