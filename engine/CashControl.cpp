// Payment members: the check codes the device computes over loaded text
// blocks, the fast-payment gateway members (not carried out here), and the
// cash-control link of the event export, which the services subsystem brings.

#include <fmt/format.h>

#include <string>

#include "engine/FiscalPrinter.h"
#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextEncoding.h"

namespace {

// The one slot for the whole process. It is returned by reference so that the setter can assign
// through it, and it holds null until a factory is set.
TCashControlFactory& CashControlFactory() {
  static TCashControlFactory factory = nullptr;
  return factory;
}

// Marked noreturn so that functions with a result may end in this call without a return statement.
[[noreturn]] void RaiseNotSupported() {
  RaiseError(E_NOTSUPPORTED, GetRes(SNotSupported));
}

}  // namespace

TCashControlFactory GetCashControlFactory() {
  return CashControlFactory();
}

void SetCashControlFactory(TCashControlFactory Factory) {
  CashControlFactory() = Factory;
}

// --- Check codes of the text-block buffer ---

int32_t TFiscalPrinter::MasterPayClearBuffer() {
  return Guarded([&] { return Send(Code(0xD8) + FPassw()); });
}

int32_t TFiscalPrinter::MasterPayAddTextBlock() {
  return Guarded([&] {
    // The number is sent as one byte; without this check 256 would overwrite block 0.
    if (TextBlockNumber < 0 || TextBlockNumber > 255) {
      RaiseError(E_INVALIDPARAM,
                 fmt::format("{} TextBlockNumber ({}).", GetRes("Неверное значение свойства"),
                             TextBlockNumber));
    }
    const std::string text = UnicodeToAnsi(TextBlock, CP_ACP);
    // Measured after the conversion, because the limit of 255 concerns the bytes sent: a Cyrillic
    // letter takes two bytes in UTF-8 but one in a single-byte code page.
    if (text.size() >= 256) {
      RaiseError(E_INVALIDPARAM,
                 fmt::format("{} {}", GetRes("Неверное значение свойства"), "TextBlock."));
    }
    return Send(Code(0xD9) + FPassw() + Code(static_cast<uint8_t>(TextBlockNumber)) + text);
  });
}

int32_t TFiscalPrinter::MasterPayCreateMac() {
  return Guarded([&] {
    // The mask keeps the low byte of the block number.
    return Send(Code(0xDA) + FPassw() + Code(static_cast<uint8_t>(TextBlockNumber & 0xFF)));
  });
}

// --- Fast-payment gateway ---

int32_t TFiscalPrinter::TessalSetParam() {
  // The old result is cleared first, so that the clearing cannot wipe out what NotSupported
  // reports. The other gateway members that clear the result keep the same order.
  ClearResult();
  return NotSupported();
}
int32_t TFiscalPrinter::TessalReadParam() {
  ClearResult();
  return NotSupported();
}
int32_t TFiscalPrinter::TessalCreatePayData() {
  ClearResult();
  return NotSupported();
}
int32_t TFiscalPrinter::TessalGetPayStatus() {
  ClearResult();
  return NotSupported();
}
int32_t TFiscalPrinter::TessalCancel() {
  ClearResult();
  return NotSupported();
}
int32_t TFiscalPrinter::TessalRefund() {
  ClearResult();
  return NotSupported();
}
int32_t TFiscalPrinter::TessalCreateCashRegisterCode() {
  return NotSupported();
}
int32_t TFiscalPrinter::TessalCreatePayDataByCode() {
  return NotSupported();
}
int32_t TFiscalPrinter::ShowPayParams() {
  // The result type is written out because the body has no return from which to deduce it, and
  // Guarded needs an int32_t.
  return Guarded([]() -> int32_t { RaiseNotSupported(); });
}
int32_t TFiscalPrinter::PayMobile() {
  return Guarded([]() -> int32_t { RaiseNotSupported(); });
}

// --- Cash-control link ---

ICashControl& TFiscalPrinter::GetCashControl() {
  // The link is created at the first use and then belongs to this printer. When the factory gives
  // nothing, FCashControl stays null and the next call tries again.
  if (!FCashControl) {
    TCashControlFactory factory = GetCashControlFactory();
    if (factory == nullptr) RaiseNotSupported();
    FCashControl = factory(*this);
    if (!FCashControl) RaiseNotSupported();
  }
  return *FCashControl;
}

ICashControl* TFiscalPrinter::CashControlIfAvailable() {
  // For callers that can do without the link: no registered factory gives null instead of an
  // error. A registered factory that yields nothing still raises, through GetCashControl. The
  // pointer stays the printer's property.
  if (!FCashControl && GetCashControlFactory() == nullptr) return nullptr;
  return &GetCashControl();
}

void TFiscalPrinter::CashControlHook(bool Before, uint16_t Code) {
  // Tests FCashControl and does not call GetCashControl, so that sending a command never creates
  // the link or raises because there is none.
  if (FPluginHookDepth > 0 || !FCashControl) return;
  // A command the hook sends has hooks of its own, inside this one.
  try {
    // A link that fails to say whether it is enabled is treated as disabled, without a log entry.
    if (!FCashControl->GetEnabled()) return;
  } catch (...) {
    return;
  }
  // Errors of the link are logged and go no further, so that a fault in the event export cannot
  // fail the device command it accompanies.
  try {
    if (Before)
      FCashControl->BeforeCommand(Code);
    else
      FCashControl->AfterCommand(Code);
  } catch (const std::exception& E) {
    GetLogger().Error(std::string("CashControl: ") + E.what());
  } catch (...) {
    GetLogger().Error("CashControl");
  }
}

bool TFiscalPrinter::Get_CashControlEnabled() {
  // The property members from here on pass straight to the link and keep no copy in the printer.
  // Even a read creates the link at its first use, and raises when no factory is set. They do not
  // run under Guarded, so the error reaches the caller as an exception.
  return GetCashControl().GetEnabled();
}
void TFiscalPrinter::Set_CashControlEnabled(bool Value) {
  GetCashControl().SetEnabled(Value);
}
std::string TFiscalPrinter::Get_CashControlPort() {
  return GetCashControl().GetPort();
}
void TFiscalPrinter::Set_CashControlPort(const std::string& Value) {
  GetCashControl().SetPort(Value);
}
std::string TFiscalPrinter::Get_CashControlHost() {
  return GetCashControl().GetHost();
}
void TFiscalPrinter::Set_CashControlHost(const std::string& Value) {
  GetCashControl().SetHost(Value);
}
bool TFiscalPrinter::Get_CashControlUseTCP() {
  return GetCashControl().GetUseTCP();
}
void TFiscalPrinter::Set_CashControlUseTCP(bool Value) {
  GetCashControl().SetUseTCP(Value);
}
uint32_t TFiscalPrinter::GetProtocol() {
  return GetCashControl().GetProtocol();
}
void TFiscalPrinter::SetProtocol(uint32_t Value) {
  GetCashControl().SetProtocol(Value);
}
int32_t TFiscalPrinter::GetccHeaderLineCount() {
  return GetCashControl().GetccHeaderLineCount();
}
void TFiscalPrinter::SetccHeaderLineCount(int32_t Value) {
  GetCashControl().SetccHeaderLineCount(Value);
}
bool TFiscalPrinter::GetccUseTextAsWareName() {
  return GetCashControl().GetccUseTextAsWareName();
}
void TFiscalPrinter::SetccUseTextAsWareName(bool Value) {
  GetCashControl().SetccUseTextAsWareName(Value);
}
int32_t TFiscalPrinter::GetccWareNameLineNumber() {
  return GetCashControl().GetccWareNameLineNumber();
}
void TFiscalPrinter::SetccWareNameLineNumber(int32_t Value) {
  GetCashControl().SetccWareNameLineNumber(Value);
}
std::string TFiscalPrinter::GetPosControlReceiptSeparator() {
  return GetCashControl().GetPosControlReceiptSeparator();
}
void TFiscalPrinter::SetPosControlReceiptSeparator(const std::string& Value) {
  GetCashControl().SetPosControlReceiptSeparator(Value);
}
std::string TFiscalPrinter::GetCashControlProtocols() {
  return GetCashControl().GetProtocolNames();
}

int32_t TFiscalPrinter::CashControlOpen() {
  return Guarded([&] {
    // An error in Open skips ClearResult, so success is reported only after the link has really
    // opened. Closing and loading work the same way.
    GetCashControl().Open();
    return ClearResult();
  });
}
int32_t TFiscalPrinter::CashControlClose() {
  return Guarded([&] {
    GetCashControl().Close();
    return ClearResult();
  });
}
int32_t TFiscalPrinter::CashControlLoadParams() {
  return Guarded([&] {
    GetCashControl().LoadParams();
    return ClearResult();
  });
}
int32_t TFiscalPrinter::LoadCashControlParams() {
  return Guarded([&] {
    // Does what CashControlLoadParams does, but under the global lock.
    GlobalLock();
    try {
      // Inside the try because GetCashControl can raise too, and the lock must be released on that
      // path as well before the error goes on.
      GetCashControl().LoadParams();
    } catch (...) {
      GlobalUnlock();
      throw;
    }
    // Released before ClearResult, so that the lock covers only the loading.
    GlobalUnlock();
    return ClearResult();
  });
}
