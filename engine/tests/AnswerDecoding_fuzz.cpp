// libFuzzer harness of the answer decoders. The first bytes choose the
// command code and the engine state the decoders read (model variants,
// field structure, sub-command, formats, code page); the rest is the answer
// payload. The summ factor and the device flags are preset, so no decoder
// ever sends a command. One pseudo-code gives the payload to the font-file
// reader instead.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/FiscalPrinter.h"
#include "foundation/DriverError.h"

namespace {

// No command has this code: the payload is a font file.
constexpr uint16_t kFontFile = 0xFE00;

// Every code the dispatch knows, and a few it does not.
const std::vector<uint16_t>& Codes() {
  static const std::vector<uint16_t> codes = [] {
    std::vector<uint16_t> c;
    for (int i = 0; i < 256; ++i) c.push_back(static_cast<uint16_t>(i));
    const uint16_t fn[] = {0xFF01, 0xFF02, 0xFF03, 0xFF04, 0xFF06, 0xFF09, 0xFF0A, 0xFF0B,
                           0xFF0E, 0xFF1A, 0xFF30, 0xFF31, 0xFF32, 0xFF34, 0xFF36, 0xFF38,
                           0xFF39, 0xFF3A, 0xFF3B, 0xFF3C, 0xFF3E, 0xFF3F, 0xFF40, 0xFF43,
                           0xFF45, 0xFF4A, 0xFF4C, 0xFF51, 0xFF52, 0xFF53, 0xFF61, 0xFF63,
                           0xFF65, 0xFF67, 0xFF68, 0xFF69, 0xFF70, 0xFF71, 0xFF72, 0xFF74,
                           0xFF75, 0xFF76, 0xFF77, 0xFF78, 0xFF79, 0xFF05, 0xFFFF, kFontFile};
    c.insert(c.end(), std::begin(fn), std::end(fn));
    return c;
  }();
  return codes;
}

constexpr int32_t kFECodes[] = {0x09, 0x0B, 0x0C, 0x0F, 0xEC, 0xF2, 0xF4, 0xF4FF, 0x03};
constexpr int32_t kRegisters[] = {241, 4228, 4361, 0};

class TFuzzPrinter : public TFiscalPrinter {
 public:
  using TFiscalPrinter::FECode;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TFuzzPrinter* P = new TFuzzPrinter();
  if (Size < 6) return 0;
  const auto& codes = Codes();
  const uint16_t code = codes[(Data[0] | (Data[1] << 8)) % codes.size()];
  const uint8_t flags = Data[2];
  const uint8_t size = Data[3];
  const uint8_t sel = Data[4];
  const uint8_t sel2 = Data[5];

  TFuzzPrinter& p = *P;
  p.FSummFactor = (flags & 0x01) ? 100 : 1;
  p.FECRFlagsValid = true;
  p.TranslationEnabled = false;
  p.GetPrinterModelRef().SetCapSKNO(flags & 0x02);
  p.GetPrinterModelRef().SetCapVazuRovo(flags & 0x04);
  p.GetPrinterModelRef().SetCapInnLeadingZeros(flags & 0x08);
  p.GetPrinterModelRef().SetCapRnmLeadingZeros(flags & 0x08);
  p.FieldType = flags & 0x10;
  p.FReadErrorDescription = flags & 0x20;
  p.FCheckEJConnStatus = flags & 0x40;
  p.TableNumber = (flags & 0x80) ? 2 : sel2;
  p.FieldSize = (sel & 0x80) ? -static_cast<int32_t>(size) : size;
  p.FECode = kFECodes[sel % std::size(kFECodes)];
  p.OperationType = (sel & 0x10) ? 16 : (sel & 0x20 ? 1 : sel2);
  p.RequestType = (sel >> 2) & 0x03;
  p.CheckType = (sel & 0x40) ? 5 : 1;
  p.PrintBufferFormat = sel2 % 4;
  p.CodePage = sel2 % 7;
  p.RegisterNumber = kRegisters[sel2 % std::size(kRegisters)];
  p.TagNumber = (sel2 & 1) ? 0xFFFF : 1;

  const std::string payload(reinterpret_cast<const char*>(Data + 6), Size - 6);
  try {
    if (code == kFontFile) {
      const TFiscalPrinter::TFontFile font = TFiscalPrinter::ParseFontFile(payload);
      // Every glyph byte comes from the file, after its nine-byte head.
      size_t bytes = 9;
      for (const auto& glyph : font.Glyphs) bytes += 1 + glyph.Data.size();
      if (bytes > payload.size()) __builtin_trap();
      return 0;
    }
    p.DecodeAnswer(code, payload);
  } catch (const EDriverError&) {
  } catch (const EConvertError&) {
  }
  return 0;
}
