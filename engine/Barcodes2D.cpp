// Two-dimensional symbols drawn by the device from its data buffer: 64-byte
// blocks (DDh), then the print command (DEh); without the device's buffer a
// QR code is drawn as graphics by the driver.

#include <fmt/format.h>

#include <string>

#include "engine/Code128.h"
#include "engine/DocumentText.h"
#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/PasswordMask.h"
#include "foundation/untUtil.h"

namespace {

// The most data one load command carries; a shorter block is sent as it is, without padding.
constexpr size_t kBlockSize = 64;
// Block numbers are one byte: more blocks would wrap onto block 0.
constexpr size_t kMaxBlocks = 256;
// Counts every sending of the print command, the first one included.
constexpr int kPrintAttempts = 5;

std::string Password(uint32_t Value) {
  return Int64ToECRS(Value, 4);
}

// The print record of the barcode properties (their low bytes).
T2DBarcode Barcode2D(TFiscalPrinter& P, uint16_t DataLength, uint8_t BlockNumber) {
  // DataLength and BlockNumber are passed in, since the two callers get them from different
  // places: from the properties, or from the data just loaded.
  T2DBarcode r;
  r.Password = static_cast<uint32_t>(P.FPassword);
  r.BarcodeType = static_cast<uint8_t>(P.Get_BarcodeType());
  r.DataLength = DataLength;
  r.BlockNumber = BlockNumber;
  r.Parameter1 = static_cast<uint8_t>(P.BarcodeParameter1);
  r.Parameter2 = static_cast<uint8_t>(P.BarcodeParameter2);
  r.Parameter3 = static_cast<uint8_t>(P.BarcodeParameter3);
  r.Parameter4 = static_cast<uint8_t>(P.BarcodeParameter4);
  r.Parameter5 = static_cast<uint8_t>(P.BarcodeParameter5);
  r.Alignment = P.Get2DBarcodeAlignment();
  return r;
}

}  // namespace

int32_t TFiscalPrinter::LoadBlockData() {
  return Guarded([&] {
    TBlockData block;
    block.Password = static_cast<uint32_t>(FPassword);
    block.BlockType = static_cast<uint8_t>(BlockType);
    block.BlockNumber = static_cast<uint8_t>(BlockNumber);
    // Text that is not hexadecimal all through would load a block the
    // caller never gave.
    if (!TryHexToStr(BlockDataHex, block.BlockData)) InvalidProp("BlockDataHex");
    // The record above already holds narrowed values, but nothing is sent until the full
    // properties have passed here.
    CheckIntProp(BlockType, 0, 255, "BlockType");
    CheckIntProp(BlockNumber, 0, 255, "BlockNumber");
    // The limit applies to the decoded bytes: 64 of them are 128 hexadecimal digits.
    if (block.BlockData.size() > kBlockSize) InvalidProp("BlockDataHex");
    return IntLoadBlockData(block);
  });
}

int32_t TFiscalPrinter::IntLoadBlockData(const TBlockData& Data) {
  return Send(Code(0xDD) + Password(Data.Password) + Code(Data.BlockType) + Code(Data.BlockNumber) +
              Data.BlockData);
}

int32_t TFiscalPrinter::LoadBarcodeData(int ABlockType, const std::string& Data,
                                        const char* Property) {
  GetLogger().Debug(fmt::format("Load data to buffer (BlockType = {}) : ", ABlockType) +
                    MaskedHex(Data, SecretDataMask(Data.size())));
  // 256 blocks of 64 bytes make 16384 bytes at most. Property is the name the error reports, so
  // the caller passes the property its data came from.
  if (Data.size() > kMaxBlocks * kBlockSize) InvalidProp(Property);
  // Rounded up: 65 bytes make two blocks, the second with one byte. Empty data makes none, and 0
  // is returned without sending anything.
  const size_t blocks = (Data.size() + kBlockSize - 1) / kBlockSize;
  for (size_t k = 0; k < blocks; ++k) {
    TBlockData block;
    block.Password = static_cast<uint32_t>(FPassword);
    block.BlockType = static_cast<uint8_t>(ABlockType);
    block.BlockNumber = static_cast<uint8_t>(k);
    block.BlockData = Data.substr(k * kBlockSize, kBlockSize);
    const int32_t r = IntLoadBlockData(block);
    // The first failure ends the loading; blocks already sent are not taken back.
    if (r != 0) return r;
  }
  return 0;
}

uint8_t TFiscalPrinter::Get2DBarcodeAlignment() {
  // The device's own codes: 0 left, 1 centre, 2 right. An alignment the driver does not know is
  // printed centred.
  switch (GetBarcodeRender().BarcodeAlignment) {
    case baLeft:
      return 0;
    case baRight:
      return 2;
    default:
      return 1;
  }
}

int32_t TFiscalPrinter::Print2DBarcode() {
  return Guarded([&] {
    CheckIntProp(Get_BarcodeType(), 0, 255, "BarcodeType");
    CheckIntProp(BarcodeStartBlockNumber, 0, 255, "BarcodeStartBlockNumber");
    // Gathered into an array so that the loop can name the wrong property, counting from 1 as the
    // names do.
    const int32_t params[] = {BarcodeParameter1, BarcodeParameter2, BarcodeParameter3,
                              BarcodeParameter4, BarcodeParameter5};
    for (int i = 0; i < 5; ++i)
      CheckIntProp(params[i], 0, 255, fmt::format("BarcodeParameter{}", i + 1));
    CheckIntProp(BarcodeDataLength, 0, 65535, "BarcodeDataLength");
    return IntPrint2DBarcode(Barcode2D(*this, static_cast<uint16_t>(BarcodeDataLength),
                                       static_cast<uint8_t>(BarcodeStartBlockNumber)));
  });
}

int32_t TFiscalPrinter::IntPrint2DBarcode(const T2DBarcode& Data) {
  uint8_t type = Data.BarcodeType;
  // The delay travels as bit 0x40 of the type byte: type 3 goes out as 0x43. It is set here so
  // that both ways of printing obey DelayedPrint.
  if (DelayedPrint) type |= 0x40;
  return Send(Code(0xDE) + Password(Data.Password) + Code(type) + Int64ToECRS(Data.DataLength, 2) +
              Code(Data.BlockNumber) + Code(Data.Parameter1) + Code(Data.Parameter2) +
              Code(Data.Parameter3) + Code(Data.Parameter4) + Code(Data.Parameter5) +
              Code(Data.Alignment));
}

int32_t TFiscalPrinter::LoadAndPrint2DBarcode() {
  return Guarded([&] {
    GetLogger().Debug("LoadAndPrint2DBarcode");
    TPrinterModel& model = GetPrinterModel();
    // Either capability is enough to let the device draw the symbol.
    if (model.GetCap2DBarcode() || model.GetCapFN()) {
      const std::string& data = BarCode;  // UTF-8 already
      int32_t r = LoadBarcodeData(0, data, "BarCode");
      if (r != 0) return r;
      // The size fits a word because LoadBarcodeData has refused more than 16384 bytes. The start
      // block is 0, where that loading begins, whatever BarcodeStartBlockNumber holds.
      const T2DBarcode barcode = Barcode2D(*this, static_cast<uint16_t>(data.size()), 0);
      // Only a busy answer is tried again, and only the print command is repeated, not the
      // loading. If the device stays busy for all attempts, the busy code is returned.
      for (int attempt = 1; attempt <= kPrintAttempts; ++attempt) {
        r = IntPrint2DBarcode(barcode);
        if (!velkor::IsBusy(r)) break;
        velkor::PauseMs(velkor::kBusyPauseMs);
      }
      return r;
    }
    GetLogger().Debug("2d barcode is not supported");
    // The driver's own drawing is made as a QR code whatever type was chosen, and the property
    // keeps that type afterwards.
    Set_BarcodeType(bcQRCode);
    FirstLineNumber = BarcodeFirstLine == 0 ? 1 : BarcodeFirstLine;
    return PrintBarcodeGraph();
  });
}
