#pragma once
// The line barcode renderer: draws a barcode text into one line of dots,
// packed into bytes for the device's dot-line command. Code 128 sets A, B and
// C are drawn here; the other linear symbologies come from zint.

#include <cstdint>
#include <string>

enum TBarcodeType : uint8_t {
  bcCode128A = 0,
  bcCode128B = 1,
  bcCode128C = 2,
  bcQRCode = 3,
  bcCode128Auto = 4,
  bcCode39 = 5,
  bcCode93 = 6,
  bcITF14 = 7,
  bcUPCA = 8,
  bcUPCE = 9,
  bcPDF417 = 10,
  bcAZTEC = 11,
  bc20f5Interleaved = 12,
};

// Any value may be stored: the engine passes the caller's value through and
// CreateBarcode refuses what it does not know. The automation property is
// typed by the same enumeration, declared once under the same guard.
#ifndef VELKOR_ENUM_TBarcodeAlignment
#define VELKOR_ENUM_TBarcodeAlignment
enum TBarcodeAlignment : int32_t { baCenter = 0, baLeft = 1, baRight = 2 };
#endif

// Dots packed in order, the first dot of each byte in its bit 7.
struct TBarcodeLine {
  std::string Data;
  uint32_t Size = 0;  // bits added

  void AddBits(bool Black, uint64_t Count);
};

class TBarcodeRender {
 public:
  std::string Data;        // the barcode text
  int32_t BarWidth = 2;    // dots per module
  int32_t PrintWidth = 0;  // available width in dots
  TBarcodeType BarcodeType = bcCode128A;
  TBarcodeAlignment BarcodeAlignment = baCenter;

  // Renders Data into BarcodeLine and BarcodeWidth. Raises EDriverError -9
  // for a type it cannot draw and for a barcode wider than PrintWidth, and a
  // plain exception for a negative BarWidth, an unknown alignment, a character
  // the set lacks and zint's encoding errors.
  void CreateBarcode();

  // The names of types 0 to 9, one a line (CR LF between them).
  static std::string GetBarcodeTypes();
  static std::string GetBarcodeName(int BarcodeType);

  const std::string& GetBarcodeLine() const { return FBarcodeLine; }
  int32_t GetBarcodeWidth() const { return FBarcodeWidth; }

 private:
  void EncodeCode128(int Set);
  void EncodeZint(int Symbology);

  std::string FLineData;      // one character a dot: 01h black, anything else white
  std::string FBarcodeLine;   // the packed dots
  int32_t FBarcodeWidth = 0;  // dots before alignment
};
