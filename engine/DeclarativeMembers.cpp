// The declarative receipt member: the renderer comes from the services
// subsystem through its factory.

#include "engine/FiscalPrinter.h"
#include "services/base/SbpClient.h"

namespace {

TDeclarativeCheckFactory& DeclarativeCheckFactory() {
  static TDeclarativeCheckFactory factory = nullptr;
  return factory;
}

}  // namespace

TDeclarativeCheckFactory GetDeclarativeCheckFactory() {
  return DeclarativeCheckFactory();
}

void SetDeclarativeCheckFactory(TDeclarativeCheckFactory Factory) {
  DeclarativeCheckFactory() = Factory;
}

int32_t TFiscalPrinter::RenderDeclarativeDocument() {
  ClearResult();
  const TDeclarativeCheckFactory factory = GetDeclarativeCheckFactory();
  if (factory == nullptr) return NotSupported();
  std::unique_ptr<IDeclarativeDocument> renderer;
  int32_t code = Guarded([&] {
    renderer = factory(*this);
    return 0;
  });
  if (code != 0) return code;
  if (!renderer) return NotSupported();
  renderer->SetIsCorrection(false);
  std::string output = DeclarativeOutput;
  std::string text;
  code = renderer->Render(DeclarativeInput, output, text);
  renderer.reset();
  DeclarativeOutput = output;
  // The reads after a closed receipt leave their own results, which the
  // answer does not depend on.
  if (code == 0) return ClearResult();
  ResultCode = code;
  ResultCodeDescription = text;
  return code;
}

TTessalClient& TFiscalPrinter::GetTessalClient() {
  return *FTessalClient;
}
