/*
 * Adds settings by name, additional actions and a settings table to the 1.0 object. The current
 * device doubles as the store for settings: SetParameter writes to it, and Open or DeviceTest
 * assigns it to a newly added device before using that one. The host therefore sends its settings
 * first and opens afterwards. Once Open succeeds, the new device is current, and later
 * SetParameter calls change that device. The table and the name helpers also serve the later
 * interfaces, which reuse the static methods.
 */
#include "onec/Driver1Cst11.h"

#include <fmt/format.h>

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"

#ifndef VELKOR_DEFAULT_OPERATOR_PASSWORD
// A fallback used only when the macro is not already defined; here it supplies the default shown
// for UserPassword.
#define VELKOR_DEFAULT_OPERATOR_PASSWORD 1
#endif
#ifndef VELKOR_DEFAULT_SYS_PASSWORD
#define VELKOR_DEFAULT_SYS_PASSWORD 30
#endif

namespace {

// The position is the baud rate index. BaudRateToStr and the loop in AddLinkItems both have the
// last index 9 written in, so a change in length must be made there too.
constexpr const char* kBaudRates[] = {"2400",  "4800",   "9600",   "19200",  "38400",
                                      "57600", "115200", "230400", "460800", "921600"};

}  // namespace

TDriver1Cst11::TDriver1Cst11(ComPtr<IVelkor49> ADriver)
    : TDriver1Cst(std::move(ADriver), "TDriver1Cst11") {
  CreateParamList();
}

TDriver1Cst11::~TDriver1Cst11() = default;

TLogger& TDriver1Cst11::GetLogger() {
  // Made on first use and kept for the life of the object.
  if (!FLogger11) FLogger11 = std::make_unique<TLogger>("TDriver1Cst11");
  return *FLogger11;
}

// ValuesArray is ignored, as the settings have already arrived through SetParameter. Unlike Open
// of the 1.0 object, this one does not clear an earlier error.
VARIANT_BOOL TDriver1Cst11::Open(IDispatch* ValuesArray, std::string& DeviceID) {
  (void)ValuesArray;
  GetLogger().Debug("Open " + DeviceID);
  return OnNewDevice(true, nullptr, [&](TDevice1C& d) {
    // Must run before SelectDevice: until then GetDevice still gives the device that holds the
    // settings, afterwards it would give d itself.
    d.Assign(*GetDevice());
    d.Open2();
    DeviceID = d.GetName();
    SelectDevice(DeviceID);
  });
}

VARIANT_BOOL TDriver1Cst11::DeviceTest(IDispatch* ValuesArray, std::string& AdditionalDescription,
                                       std::string& DemoModeIsActivated) {
  GetLogger().Debug("DeviceTest");
  return OnNewDevice(false, &AdditionalDescription, [&](TDevice1C& d) {
    // The test runs on a copy of the current settings, so the device holding them is not the one
    // tested and freed.
    d.Assign(*GetDevice());
    d.DeviceTest2(ValuesArray, AdditionalDescription, DemoModeIsActivated);
  });
}

VARIANT_BOOL TDriver1Cst11::GetParameters(std::string& TableParameters) {
  TableParameters = FParamList.ToString();
  return VARIANT_TRUE;
}

VARIANT_BOOL TDriver1Cst11::SetParameter(const std::string& Name, const OleVariant& Value) {
  // Writes straight to the current device. If Close has freed it, GetDevice adds a new one and the
  // setting goes there.
  return Run(false, [&] { GetDevice()->SetParam(Name, Value); });
}

VARIANT_BOOL TDriver1Cst11::GetAdditionalActions(std::string& TableActions) {
  return Run(false, [&] { TableActions = FAdditionalActions.ToString(); });
}

VARIANT_BOOL TDriver1Cst11::DoAdditionalAction(const std::string& ActionName) {
  return Run(false, [&] {
    // A name with no action runs nothing and still gives true. The action runs on the current
    // device itself, not on a temporary one.
    if (TAdditionalAction* action = FAdditionalActions.ItemByName(ActionName))
      action->Execute(*GetDevice());
  });
}

VARIANT_BOOL TDriver1Cst11::GetLineLength(const std::string& DeviceID, int32_t& LineLength) {
  return Run(false, [&] {
    SelectDevice(DeviceID);
    // GetDevice returns the device just selected. An unknown ID raises -9 before this line, so
    // LineLength then keeps the caller's value.
    LineLength = GetDevice()->GetLineLength();
  });
}

VARIANT_BOOL TDriver1Cst11::PrintBarCode(const std::string& DeviceID,
                                         const std::string& BarcodeType,
                                         const std::string& Barcode) {
  // The error state is not cleared first, so an older error remains readable after a successful
  // print.
  return Run(false, [&] {
    SelectDevice(DeviceID);
    GetDevice()->PrintBarCode(BarcodeType, Barcode);
  });
}

std::string TDriver1Cst11::BaudRateToStr(int32_t Index) {
  // Guards the array access below: index 6 gives "115200", while -1 or 10 raises -9.
  if (Index < 0 || Index > 9)
    RaiseError(-9, fmt::format("{} \"Baudrate\"", GetRes("Некорректное значение параметра")));
  return kBaudRates[Index];
}

std::string TDriver1Cst11::ConnectionTypeToStr(int32_t ConnectionType) {
  switch (ConnectionType) {
    case 0:
      return "Локально";
    case 1:
      return "TCP (Velhost)";
    case 2:
      return "DCOM (Velhost)";
    case 3:
      return "Escape";
    case 5:
      return "Эмулятор";
    case 6:
      return "TCP socket";
    // Type 4 has no name and ends here like an unknown number.
    default:
      RaiseError(-9,
                 fmt::format("{} \"ConnectionType\"", GetRes("Некорректное значение параметра")));
  }
}

void TDriver1Cst11::AddLinkItems(TParamList1CItems& Items, const std::string& TimeoutDefault) {
  auto item = &TParamList1C::AddItem;
  TParamList1CItem& type = item(Items, "ConnectionType", "Тип подключения", "Number", "0");
  // These are exactly the types ConnectionTypeToStr can name; adding 4 would make it raise while
  // the table is being built.
  for (int32_t t : {0, 1, 2, 3, 5, 6})
    type.AddChoiceListItem(ConnectionTypeToStr(t), std::to_string(t));
  TParamList1CItem& protocol = item(Items, "ProtocolType", "Тип протокола", "Number", "0");
  protocol.AddChoiceListItem(GetRes("Стандартный"), "0");
  protocol.AddChoiceListItem(GetRes("Протокол ККТ 2.0"), "1");
  TParamList1CItem& port = item(Items, "Port", "Порт", "Number", "1");
  // The choices run from COM1 to COM256, each with its bare number as the value, so the default
  // "1" stands for COM1.
  for (int32_t n = 1; n <= 256; ++n)
    port.AddChoiceListItem("COM" + std::to_string(n), std::to_string(n));
  TParamList1CItem& baud = item(Items, "Baudrate", "Скорость", "Number", "115200");
  // The value is the speed itself and not its index, which is why the default above is "115200"
  // and not "6".
  for (int32_t i = 0; i <= 9; ++i) baud.AddChoiceListItem(BaudRateToStr(i), BaudRateToStr(i));
  // The default is the caller's: CreateParamList passes "1000", the later interfaces "3000".
  item(Items, "Timeout", "Таймаут", "Number", TimeoutDefault);
  item(Items, "ComputerName", "Имя компьютера", "String", "");
  item(Items, "IPAddress", "IP адрес", "String", "");
  item(Items, "TCPPort", "TCP порт", "Number", "211");
}

void TDriver1Cst11::AddPayNameItems(TParamList1CItems& Items) {
  TParamList1C::AddItem(Items, "PayName1", "Тип безнал. оплаты 1", "String", GetRes("ПЛАТ.КАРТОЙ"));
  TParamList1C::AddItem(Items, "PayName2", "Тип безнал. оплаты 2", "String", GetRes("КРЕДИТОМ"));
  TParamList1C::AddItem(Items, "PayName3", "Тип безнал. оплаты 3", "String",
                        GetRes("СЕРТИФИКАТОМ"));
}

// Called once from the constructor, before the host can ask for the table. The defaults are text
// for the host to show; none is applied to a device here.
void TDriver1Cst11::CreateParamList() {
  auto item = &TParamList1C::AddItem;
  AddLinkItems(FParamList.AddPage("Параметры связи"), "1000");

  TParamList1CItems& device = FParamList.AddPage("Параметры устройства");
  item(device, "UserPassword", "Пароль пользователя", "Number",
       std::to_string(VELKOR_DEFAULT_OPERATOR_PASSWORD));
  item(device, "AdminPassword", "Пароль администратора", "Number",
       std::to_string(VELKOR_DEFAULT_SYS_PASSWORD));
  // The default is "False" here, while the table of the later interfaces offers "True" for the
  // same name.
  item(device, "CloseSession", "Закрывать смену", "Boolean", "False");
  item(device, "BufferStrings", "Буферизировать строки", "Boolean", "True");
  item(device, "BarcodeFirstLine", "Номер линии для загрузки QR Code", "Number", "1");
  item(device, "QRCodeHeight", "Высота QR Code, точек", "Number", "200");

  TParamList1CItems& taxes = FParamList.AddPage("Налоговые ставки и типы оплат");
  // Makes Tax1 to Tax4, each with the default "0".
  for (int32_t i = 1; i <= 4; ++i)
    item(taxes, "Tax" + std::to_string(i), "Ставка " + std::to_string(i), "Number", "0");
  AddPayNameItems(taxes);

  TParamList1CItems& log = FParamList.AddPage("Настройка лога");
  item(log, "EnableLog", "Вести лог", "Boolean", "False");
}
