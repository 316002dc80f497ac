#pragma once
// Draws a barcode symbol encoded by zint into a picture that the engine loads
// into the device's graphics memory: scaled by the module width, checked
// against the print width, aligned, and linear symbols stretched to the
// requested height.

#include <string>

#include "foundation/Picture.h"

// ASymbology is a zint BARCODE_* value; AAlignment 0 centre, 1 left, 2 right
// (other values as left); AHeight the requested height in dots. An empty text
// leaves the picture as it was. Raises EDriverError -9 when the symbol is wider
// than APrintWidth or a size is out of range, and zint's error text as a plain
// exception; the picture is untouched on every failure.
void Draw2DBarcode(const std::string& AText, int ASymbology, TPicture& AImage, int AModuleWidth,
                   int APrintWidth, int AAlignment, int AHeight);
