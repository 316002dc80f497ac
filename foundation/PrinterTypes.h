#pragma once
// Records of the device commands that several members fill.

#include <cstdint>
#include <string>

// One block of the device's data buffer (DDh).
struct TBlockData {
  uint32_t Password = 0;
  uint8_t BlockType = 0;
  uint8_t BlockNumber = 0;
  std::string BlockData;  // up to 64 bytes
};

// A two-dimensional symbol drawn by the device from its data buffer (DEh).
struct T2DBarcode {
  uint32_t Password = 0;
  uint8_t BarcodeType = 0;
  uint16_t DataLength = 0;
  uint8_t BlockNumber = 0;
  uint8_t Parameter1 = 0;
  uint8_t Parameter2 = 0;
  uint8_t Parameter3 = 0;
  uint8_t Parameter4 = 0;
  uint8_t Parameter5 = 0;
  uint8_t Alignment = 0;
};
