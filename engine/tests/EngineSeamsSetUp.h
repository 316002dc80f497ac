#pragma once
// The seams the library fills when it loads, filled for the tests, which
// link the engine alone: the marking-code servers the engine finds and the
// two-dimensional barcodes it draws.

#include "engine/EngineSeams.h"
#include "firmware/FWUpdater.h"
#include "settings/BarcodeHelper.h"

namespace enginetest {

[[maybe_unused]] inline const bool kKMServersSet =
    (SetServerKMParamsProc(&GetServerKMParams), true);
[[maybe_unused]] inline const bool kDrawingSet = (SetDraw2DBarcodeProc(&Draw2DBarcode), true);

}  // namespace enginetest
