#pragma once
// What the command engine needs of units that later subsystems bring: the
// firmware updater, the automation object's newest interface. Each holder in
// the engine may be empty, and the engine then works without the unit.

#include <string>

// The automation object that owns the engine; the engine keeps it without a
// reference of its own.
struct IVelkor49;

// A firmware updater as the engine uses it.
class TFWUpdater {
 public:
  virtual ~TFWUpdater() = default;
  // True while an update runs; the engine refuses every command meanwhile.
  virtual bool GetStarted() = 0;
  // Asks a running update to stop and waits for its thread.
  virtual void Stop() = 0;
  virtual int GetStatus() = 0;
  virtual std::string GetStatusMessage() = 0;
};

class TPicture;

// Draws a barcode symbol of a zint symbology into a picture, scaled by the
// module width, aligned (0 centre, 1 left, 2 right) in the print width and
// stretched to the height; raises on an encoding error or a symbol wider than
// the print width. The settings subsystem brings it.
using TDraw2DBarcodeProc = void (*)(const std::string& AText, int ASymbology, TPicture& AImage,
                                    int AModuleWidth, int APrintWidth, int AAlignment,
                                    int AHeight);
// The drawing in use; nullptr until the library sets one.
TDraw2DBarcodeProc GetDraw2DBarcodeProc();
void SetDraw2DBarcodeProc(TDraw2DBarcodeProc Proc);
