/*
 * Keeps the process's one shared driver object and wraps its calls. The driver works through
 * properties: a helper sets the numbers and the value on the object, makes the call, checks the
 * code and then reads the result, so another operation must not come between these steps. Driver()
 * creates the object on first use, and FreeDriver drops it together with the record of changed
 * settings. Table access first maps the table number for the connected model, and the registration
 * calls are repeated while the device is busy.
 */
#include "wizard/untDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "platform/com/ComObj.h"
#include "platform/com/HResult.h"

using velkor::client::TVelkor;

namespace {

constexpr int kResultTableNotDefined = 93;
constexpr int kResultPrinting = 80;
constexpr int kResultBufferFull = 75;

std::unique_ptr<TVelkor>& SharedDriver() {
  static std::unique_ptr<TVelkor> object;
  return object;
}

// A setting the wizard changes for its own work: the value it works with,
// and the user's value it replaced.
struct TWorkingValue {
  // Empty until the wizard first changes the setting; WithUserSettings leaves such a setting
  // alone.
  std::optional<int32_t> User;
  int32_t Working = 0;
};

struct TWorkingValues {
  TWorkingValue Timeout;
  TWorkingValue TCPConnectionTimeout;
};

TWorkingValues& WorkingValues() {
  static TWorkingValues values;
  return values;
}

void SetWorking(TWorkingValue& V, int32_t Value, int32_t (TVelkor::*Get)(),
                void (TVelkor::*Set)(int32_t)) {
  TVelkor& d = Driver();
  // Read only before the first change: a second call would otherwise save the wizard's own value
  // as the user's.
  if (!V.User) V.User = (d.*Get)();
  V.Working = Value;
  (d.*Set)(Value);
}

// The window stays live while the device is waited for.
void BusyPause(int Ms) {
  // Only the application's own thread may run its event loop here; a worker, or a process without
  // an application, simply sleeps.
  if (QCoreApplication::instance() != nullptr &&
      QThread::currentThread() == QCoreApplication::instance()->thread()) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < Ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents,
                                      Ms - static_cast<int>(clock.elapsed()));
      // processEvents returns as soon as no event is left, so without this sleep the loop would
      // spin until Ms has passed.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

template <class Call>
void RepeatWhileBusy(Call Member) {
  QElapsedTimer clock;
  clock.start();
  int code = Member();
  // The limit is tested between calls, so Member runs at least once and a call under way is not
  // cut short. When time runs out, the busy code itself is raised below.
  while ((code == kResultPrinting || code == kResultBufferFull) && clock.elapsed() < kBusyLimitMs) {
    BusyPause(kBusyPauseMs);
    code = Member();
  }
  CheckResult(code);
}

}  // namespace

ComPtr<IVelkor49> CreateVelkorObject() {
  ComPtr<IDispatch> object = CreateOleObject("Addin.Velkor");
  ComPtr<IVelkor49> intf;
  OleCheck(object->QueryInterface(IID_IVelkor49, intf.PutVoid()));
  return intf;
}

TVelkorDevice::TVelkorDevice() : TVelkor(CreateVelkorObject()) {}

void TVelkorDevice::Check(int ResultCode) {
  // The description is read from this object, not from the shared driver, so an error on a
  // separate connection gets its own text.
  if (ResultCode == 0) return;
  RaiseError(ResultCode, fmt::format("{}, {}", ResultCode, Get_ResultCodeDescription()));
}

TVelkor* DriverObject() {
  return SharedDriver().get();
}

void InitDriver() {
  if (SharedDriver()) return;
  auto object = std::make_unique<TVelkor>(CreateVelkorObject());
  // Set before the object is shared: if this throws, the shared pointer stays empty and the next
  // call starts afresh.
  object->Set_OFDExchangeSuspended(VARIANT_TRUE);
  SharedDriver() = std::move(object);
}

void FreeDriver() {
  SharedDriver().reset();
  // The saved values belong to the freed object; kept, they would be taken for the user's settings
  // of the next one.
  WorkingValues() = {};
}

TVelkor& Driver() {
  InitDriver();
  return *SharedDriver();
}

void SetWorkingTimeout(int32_t Ms) {
  SetWorking(WorkingValues().Timeout, Ms, &TVelkor::Get_Timeout, &TVelkor::Set_Timeout);
}

void SetWorkingTCPConnectionTimeout(int32_t Ms) {
  SetWorking(WorkingValues().TCPConnectionTimeout, Ms, &TVelkor::Get_TCPConnectionTimeout,
             &TVelkor::Set_TCPConnectionTimeout);
}

void WithUserSettings(const std::function<void()>& Body) {
  TVelkor& d = Driver();
  TWorkingValues& v = WorkingValues();
  const std::pair<TWorkingValue*, std::pair<int32_t (TVelkor::*)(), void (TVelkor::*)(int32_t)>>
      values[] = {
          {&v.Timeout, {&TVelkor::Get_Timeout, &TVelkor::Set_Timeout}},
          {&v.TCPConnectionTimeout,
           {&TVelkor::Get_TCPConnectionTimeout, &TVelkor::Set_TCPConnectionTimeout}},
      };
  // Example: the user's timeout is 10000 and the wizard works with 500. Body sees 10000 and
  // changes it to 3000; afterwards User holds 3000 and the driver is back at 500.
  for (const auto& [value, access] : values)
    if (value->User) (d.*access.second)(*value->User);
  // What the dialog leaves is the user's now; the wizard goes on with its own.
  const auto back = [&] {
    for (const auto& [value, access] : values) {
      if (!value->User) continue;
      // Read before the working value is written over it, or the user's change would be lost.
      value->User = (d.*access.first)();
      (d.*access.second)(value->Working);
    }
  };
  try {
    Body();
  } catch (...) {
    // The settings are put back when Body fails too, and its exception then goes on to the caller.
    back();
    throw;
  }
  back();
}

void CheckResult(int Code) {
  if (Code == 0) return;
  // The description is asked for without passing Code, so a check belongs right after the call it
  // checks, before the driver is used again.
  RaiseError(
      Code, GetRes("Ошибка ") + std::to_string(Code) + ", " + Driver().Get_ResultCodeDescription());
}

bool CapVazuRovo() {
  TVelkor& d = Driver();
  d.Set_ModelParamNumber(28);
  d.ReadModelParamValue();
  try {
    // The value comes as text ("False"): read as a Boolean, not compared.
    return d.Get_ModelParamValue().AsBool();
  } catch (const std::exception&) {
    // A value that cannot be read as a Boolean counts as no.
    return false;
  }
}

bool IsVazuRovo() {
  CheckResult(Driver().GetDeviceMetrics());
  return CapVazuRovo();
}

bool IsModel19() {
  CheckResult(Driver().GetDeviceMetrics());
  return Driver().Get_UModel() == 19;
}

int CorrectTableNumber(int Table) {
  int param = 0;
  // These three tables have a number that depends on the model, and the driver gives it as a model
  // parameter. Other numbers pass unchanged and cost no call.
  switch (Table) {
    case 18:
      param = 72;
      break;
    case 19:
      param = 73;
      break;
    case 24:
      param = 75;
      break;
    default:
      return Table;
  }
  TVelkor& d = Driver();
  d.Set_ModelParamNumber(param);
  CheckResult(d.ReadModelParamValue());
  return d.Get_ModelParamValue().AsInteger();
}

namespace {

int ReadTableField(int Table, int Row, int Field) {
  // Done before the properties are set, as it may make a driver call of its own and raise.
  const int table = CorrectTableNumber(Table);
  TVelkor& d = Driver();
  d.Set_TableNumber(table);
  d.Set_RowNumber(Row);
  d.Set_FieldNumber(Field);
  // Returned unchecked, so the Def readers can tell a missing table from a real failure.
  return d.ReadTable();
}

}  // namespace

std::string ReadTableStr(int Table, int Row, int Field) {
  CheckResult(ReadTableField(Table, Row, Field));
  return Driver().Get_ValueOfFieldString();
}

int ReadTableInt(int Table, int Row, int Field) {
  CheckResult(ReadTableField(Table, Row, Field));
  return Driver().Get_ValueOfFieldInteger();
}

std::string ReadTableStrDef(int Table, int Row, int Field) {
  const int code = ReadTableField(Table, Row, Field);
  // Only a table the device lacks gives the default; other errors are still raised.
  if (code == kResultTableNotDefined) return {};
  CheckResult(code);
  return Driver().Get_ValueOfFieldString();
}

int ReadTableIntDef(int Table, int Row, int Field) {
  const int code = ReadTableField(Table, Row, Field);
  if (code == kResultTableNotDefined) return 0;
  CheckResult(code);
  return Driver().Get_ValueOfFieldInteger();
}

void WriteTableStr(int Table, int Row, int Field, const std::string& Text) {
  const int table = CorrectTableNumber(Table);
  TVelkor& d = Driver();
  d.Set_TableNumber(table);
  d.Set_RowNumber(Row);
  d.Set_FieldNumber(Field);
  d.Set_ValueOfFieldString(Text);
  CheckResult(d.WriteTable());
}

void WriteTableInt(int Table, int Row, int Field, int Value) {
  const int table = CorrectTableNumber(Table);
  TVelkor& d = Driver();
  d.Set_TableNumber(table);
  d.Set_RowNumber(Row);
  d.Set_FieldNumber(Field);
  // Needs the table and field numbers set above; the field's type then decides which value
  // property WriteTable is given.
  CheckResult(d.GetFieldStruct());
  if (d.Get_FieldType() != VARIANT_FALSE)
    d.Set_ValueOfFieldString(std::to_string(Value));
  else
    d.Set_ValueOfFieldInteger(Value);
  CheckResult(d.WriteTable());
}

void WriteTableIntRow1(int Table, int Field, int Value) {
  const int table = CorrectTableNumber(Table);
  TVelkor& d = Driver();
  d.Set_TableNumber(table);
  d.Set_RowNumber(1);
  d.Set_FieldNumber(Field);
  // Written as an integer without asking for the field's type, so this suits integer fields only.
  d.Set_ValueOfFieldInteger(Value);
  CheckResult(d.WriteTable());
}

namespace {

// Where the driver itself reads the FFD version.
enum class TFFDField { Table10Field4, Table10Field29, Table17Field17 };

TFFDField FFDField() {
  CheckResult(Driver().GetDeviceMetrics());
  const int model = Driver().Get_UModel();
  if (model == 19) return TFFDField::Table10Field4;
  // Model 152 is kept out of this branch and uses table 17 like the models not named here.
  if (IsModelType2(model) && model != 152) return TFFDField::Table10Field29;
  return TFFDField::Table17Field17;
}

}  // namespace

int GetFFDVersion() {
  switch (FFDField()) {
    case TFFDField::Table10Field4:
      return ReadTableInt(10, 1, 4);
    case TFFDField::Table10Field29:
      return ReadTableInt(10, 1, 29);
    case TFFDField::Table17Field17:
      break;
  }
  return ReadTableInt(17, 1, 17);
}

void SetFFDVersion(int V, const std::function<void()>& VersionWritten) {
  const auto written = [&VersionWritten] {
    if (VersionWritten) VersionWritten();
  };
  switch (FFDField()) {
    case TFFDField::Table10Field4:
      WriteTableInt(10, 1, 4, V);
      written();
      return;
    case TFFDField::Table10Field29:
      // This field holds 0 for version 1; other versions are written as they are.
      WriteTableInt(10, 1, 29, V == 1 ? 0 : V);
      written();
      return;
    case TFFDField::Table17Field17:
      break;
  }
  WriteTableInt(17, 1, 17, V);
  // Called between the two writes: the caller learns that the version is stored even if the next
  // write fails.
  written();
  if (V > 0) WriteTableInt(17, 1, 3, 2);
}

void SendTagStr(int Tag, const std::string& Text) {
  TVelkor& d = Driver();
  d.Set_TagNumber(Tag);
  d.Set_TagValueStr(Text);
  d.Set_TagType(7);
  SendTag();
}

void SendTagByte(int Tag, int Value) {
  TVelkor& d = Driver();
  d.Set_TagNumber(Tag);
  d.Set_TagValueInt(Value);
  d.Set_TagType(0);
  SendTag();
}

void SendTag() {
  // The tag's number, value and type stay set on the shared driver, so a repeat sends the same
  // tag. Set them before the call.
  RepeatWhileBusy([] { return Driver().FNSendTag(); });
}

void BeginRegistrationReport() {
  RepeatWhileBusy([] { return Driver().FNBeginRegistrationReport(); });
}

void BuildRegistrationReport() {
  RepeatWhileBusy([] { return Driver().FNBuildRegistrationReport(); });
}

void BuildReregistrationReport() {
  RepeatWhileBusy([] { return Driver().FNBuildReregistrationReport(); });
}

namespace {

constexpr int kBaudrateCodes[] = {2400,  4800,   9600,   19200,  38400,
                                  57600, 115200, 230400, 460800, 921600};

}  // namespace

int TVelkorBaudrate::BaudrateToCode(int ABaudrate) {
  for (int i = 0; i < static_cast<int>(std::size(kBaudrateCodes)); ++i)
    if (kBaudrateCodes[i] == ABaudrate) return i;
  // Code 6 is 115200, the same fallback CodeToBaudrate uses. A listed rate gives its index: 19200
  // is 3.
  return 6;
}

int TVelkorBaudrate::CodeToBaudrate(int ACode) {
  if (ACode < 0 || ACode >= static_cast<int>(std::size(kBaudrateCodes))) return 115200;
  return kBaudrateCodes[ACode];
}
