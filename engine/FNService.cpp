// Service commands (FEh) of the register: ping, loader version, fonts; the
// loader and firmware images for the SD card; payment through the register;
// the FN's encryption of outside data; and small printing helpers.

#include <string>

#include "engine/AnswerFields.h"
#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "foundation/FileUtils.h"
#include "foundation/PasswordMask.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextEncoding.h"

using namespace velkor::answer;

namespace {

constexpr uint8_t kPing = 0xF2;
constexpr uint8_t kLoaderVersion = 0xEC;
constexpr uint8_t kFontHash = 0x09;
constexpr uint8_t kFontSymbol = 0x03;

// SD-card images: the kinds with a minimum size, and the blocks they travel in.
constexpr int32_t kLoaderImage = 0;
constexpr int32_t kFirmwareImage = 1;
constexpr size_t kLoaderMinSize = 0x7000;
constexpr size_t kFirmwareMinSize = 0x78000;
constexpr size_t kSDBlockSize = 128;
// Block numbers are two bytes: a further block would overwrite block 0.
constexpr size_t kMaxSDBlocks = 0x10000;
// 255 glyphs, each sent in one command of less than 64 KiB.
constexpr uint64_t kMaxFontFileSize = 255 * 0x10000;

// The longest payment identifier the device takes.
constexpr size_t kMaxIdPayment = 255;
// From this many bytes the data no longer fits one frame of protocol 1 and
// goes through the device's data buffer.
constexpr size_t kPiotFrameLimit = 250;
constexpr int kPiotBlockType = 1;

[[noreturn]] void Fail(const std::string& Text) {
  RaiseError(E_UNKNOWN, Text);
}

// The data goes through the FN in a secret exchange: no dump shows it.
int32_t PiotData(TFiscalPrinter& P, uint8_t SubCode) {
  TSecretExchange secret;
  return P.Guarded([&] {
    const std::string data = HexToStr(P.InputDataHex);
    const std::string head = FNHead(SubCode) + P.FPassw();
    if (data.size() < kPiotFrameLimit || P.Get_ProtocolType() != 0) return P.Send(head + data);
    P.Check(P.LoadBarcodeData(kPiotBlockType, data, "InputDataHex"));
    return P.Send(head);
  });
}

}  // namespace

int32_t TFiscalPrinter::Ping() {
  return Guarded([&] {
    FECode = kPing;
    return Send(ServiceHead(kPing) + velkor::answer::AnsiBytes(URL));
  });
}

int32_t TFiscalPrinter::ReadLoaderVersion() {
  return Guarded([&] {
    FECode = kLoaderVersion;
    return Send(ServiceCommand(kLoaderVersion));
  });
}

int32_t TFiscalPrinter::ReadFontHash() {
  return Guarded([&] {
    FECode = kFontHash;
    return Send(ServiceCommand(kFontHash));
  });
}

int32_t TFiscalPrinter::LoadFontSymbol() {
  return Guarded([&] {
    const auto width = static_cast<uint16_t>(SymbolWidth);
    const auto height = static_cast<uint16_t>(SymbolHeight);
    const size_t size = (width + 7u) / 8u * height;
    FECode = kFontSymbol;
    return Send(ServiceHead(kFontSymbol) + Code(static_cast<uint8_t>(SymbolCode)) +
                Int64ToECRS(width, 2) + Int64ToECRS(height, 2) +
                velkor::answer::AnsiBytes(BlockData).substr(0, size));
  });
}

TFiscalPrinter::TFontFile TFiscalPrinter::ParseFontFile(const std::string& Data) {
  // "SPF", a byte not used, the glyph count, width and height in dots; then
  // each glyph's code and its rows.
  constexpr size_t kHeaderSize = 9;
  if (Data.size() < kHeaderSize || Data.compare(0, 3, "SPF") != 0) Fail("Invalid SPF file format");
  const uint8_t count = Byte(Data, 4);
  if (count == 0) Fail("Invalid SPF file format (symbol count = 0)");
  TFontFile font;
  font.Width = static_cast<int32_t>(LE(Data, 5, 2));
  font.Height = static_cast<int32_t>(LE(Data, 7, 2));
  const size_t size = (static_cast<size_t>(font.Width) + 7) / 8 * static_cast<size_t>(font.Height);
  size_t at = kHeaderSize;
  for (int i = 0; i < count && at < Data.size(); ++i) {
    TFontGlyph glyph;
    glyph.Code = Byte(Data, at);
    glyph.Data = Bytes(Data, at + 1, size);
    at += 1 + glyph.Data.size();
    font.Glyphs.push_back(std::move(glyph));
  }
  return font;
}

int32_t TFiscalPrinter::LoadFont() {
  return Guarded([&] {
    const TFontFile font = ParseFontFile(ReadFileData(FileName, kMaxFontFileSize));
    SymbolWidth = font.Width;
    SymbolHeight = font.Height;
    for (const TFontGlyph& glyph : font.Glyphs) {
      SymbolCode = glyph.Code;
      BlockData = AnsiText(glyph.Data);
      const int32_t r = LoadFontSymbol();
      if (r != 0) return r;
    }
    return ClearResult();
  });
}

int32_t TFiscalPrinter::LoadBlockOnSDCard() {
  return Guarded([&] {
    return Send(FNHead(0x4E) + FPassw() + Code(static_cast<uint8_t>(FileType)) +
                Int64ToECRS(static_cast<uint16_t>(BlockNumber), 2) +
                velkor::answer::AnsiBytes(BlockData).substr(0, kSDBlockSize));
  });
}

int32_t TFiscalPrinter::LoadFileOnSDCard() {
  return Guarded([&] {
    // Refused before a byte is read: a FIFO or a device would hold the call.
    std::string data;
    if (!ReadRegularFile(FileName, 0, kMaxSDBlocks * kSDBlockSize, data))
      Fail("Invalid file size");
    size_t minimum = 0;
    if (FileType == kLoaderImage) minimum = kLoaderMinSize;
    if (FileType == kFirmwareImage) minimum = kFirmwareMinSize;
    if (data.size() < minimum) Fail("Invalid file size");
    // An image larger than its minimum ends with an empty block.
    const bool endMark = minimum > 0 && data.size() > minimum;
    const size_t blocks = (data.size() + kSDBlockSize - 1) / kSDBlockSize;
    if (blocks + (endMark ? 1 : 0) > kMaxSDBlocks) Fail("Invalid file size");
    BlockNumber = 0;
    for (size_t k = 0; k < blocks; ++k) {
      BlockData = AnsiText(data.substr(k * kSDBlockSize, kSDBlockSize));
      const int32_t r = LoadBlockOnSDCard();
      if (r != 0) return r;
      ++BlockNumber;
    }
    if (!endMark) return ClearResult();
    BlockData.clear();
    return LoadBlockOnSDCard();
  });
}

int32_t TFiscalPrinter::OnlinePay() {
  return Guarded([&] {
    CheckIntProp(OPSystem, 0, 255, "OPSystem");
    CheckIntProp(OPTransactionType, 0, 255, "OPTransactionType");
    CheckIntProp(OPBarcodeInputType, 0, 255, "OPBarcodeInputType");
    const std::string summ = GetSumm1();
    return Send(FNHead(0x50) + Code(static_cast<uint8_t>(OPSystem)) +
                Code(static_cast<uint8_t>(OPTransactionType)) +
                Code(static_cast<uint8_t>(OPBarcodeInputType)) + summ +
                velkor::answer::AnsiBytes(OPIdPayment).substr(0, kMaxIdPayment) + Code(0));
  });
}

int32_t TFiscalPrinter::OPGetLastStatus() {
  return Guarded([&] { return Send(FNHead(0x51)); });
}

int32_t TFiscalPrinter::OPGetLastRequisite() {
  return Guarded([&] {
    CheckIntProp(OPRequisiteNumber, 0, 255, "OPRequisiteNumber");
    return Send(FNHead(0x52) + Code(static_cast<uint8_t>(OPRequisiteNumber)));
  });
}

int32_t TFiscalPrinter::GenerateMonoToken() {
  return Guarded([&] { return Send(FNHead(0x53)); });
}

int32_t TFiscalPrinter::FNPiotEncryptData() {
  return PiotData(*this, 0x78);
}

int32_t TFiscalPrinter::FNPiotDecryptData() {
  return PiotData(*this, 0x79);
}

int32_t TFiscalPrinter::PrintText(const std::string& Text, bool Wrap) {
  struct TRestore {
    TFiscalPrinter& P;
    std::string Text;
    ~TRestore() { P.StringForPrinting = Text; }
  } restore{*this, StringForPrinting};
  StringForPrinting = Text;
  return Wrap ? PrintStringWithWrap() : PrintString();
}

int32_t TFiscalPrinter::ReadPrintUserRequisite(int32_t& Value) {
  Value = 0;
  return Guarded([&] {
    if (IsModelType2(GetPrinterModel().ModelID)) return 0;
    struct TRestore {
      TFiscalPrinter& P;
      int32_t Password;
      ~TRestore() { P.FPassword = Password; }
    } restore{*this, FPassword};
    FPassword = SysAdminPassword;
    Value = ReadTableInt(17, 1, 12);
    return ClearResult();
  });
}
