#pragma once
// What the barcode pages share: the cut after printing, the line across the
// whole printing width that shows where the paper ends, and the data file of
// a two-dimensional symbol loaded into the device's data buffer.

#include <string>

class QLineEdit;
class QWidget;

namespace untBarcodeSteps {

// Ten lines fed on the receipt ribbon, then a partial cut.
void CutPaper();
// A line of dots 10 dots high across the font's printing width, printed as
// one free dot line (PrintLine).
void PrintMaxWidthLine();
// Ten 40-byte lines of dots loaded into the picture memory from line 1 and
// printed (after a 100 ms pause).
void PrintMaxWidthGraphics();

// The open dialog, starting in the program's folder; on confirmation Data
// holds the whole file and Status tells its length. False when cancelled.
bool OpenDataFile(QWidget* Owner, std::string& Data, QLineEdit* Status);
// Data in 64-byte blocks of type 0 from block 0 (the last may be shorter;
// no data sends nothing), each as hexadecimal text.
void LoadDataBlocks(const std::string& Data);

}  // namespace untBarcodeSteps
