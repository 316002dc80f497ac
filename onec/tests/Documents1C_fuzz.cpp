// Any text as each document of interfaces 1.7 and 2.2 that the device reads
// besides the receipt package: corrections, registration parameters, the
// cashier of a shift, the session parameters and the marking codes.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "onec/ControlMark.h"
#include "onec/Devices1C.h"
#include "onec/Documents1C.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  // The first byte chooses the document, the rest is its text.
  const std::string text(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  static TDevice1C device(nullptr);
  try {
    switch (Data[0] % 8) {
      case 0: {
        TCheckCorrectionParamsRec r;
        TDevice1C::ParseCheckCorrection(text, r);
        break;
      }
      case 1: {
        TCheckCorrectionParamsRec22 r;
        TDevice1C::ParseCheckCorrection22(text, r);
        break;
      }
      case 2: {
        TFiscalParametersRec r;
        TDevice1C::ParseFiscalParameters(text, r);
        break;
      }
      case 3: {
        TFiscalParametersRec22 r;
        device.ParseFiscalParameters22(text, r);
        break;
      }
      case 4: {
        TInputParametersRec r;
        TDevice1C::ParseInputParameters(text, r);
        break;
      }
      case 5: {
        TSessionRegParametersRec r;
        TDevice1C::ParseSessionRegParameters(text, r);
        break;
      }
      case 6: {
        TControlMarks marks;
        marks.Load(text);
        TCheckResults results;
        for (const auto& m : marks) results.Add(m->GUID, true, m->State, false, m->MarkingCode);
        results.GetXML();
        break;
      }
      default:
        TDevice1C::ParseTaxSystem(text);
        break;
    }
  } catch (const std::exception&) {
  }
  return 0;
}
