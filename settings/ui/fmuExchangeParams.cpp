/*
 * Carries values between the dialog's controls and the driver's properties and runs four device
 * operations: link check, read, set and protocol switch. Each operation does its work inside
 * RunOnLink, which closes the link again even after an error, and puts the device's answer into
 * one result line. The driver's properties are shared state: they hold the settings the link is
 * opened with and also the values meant for the device, so the order of writing them, connecting
 * and putting them back matters. TKeepTimeout guards the time-out through each operation.
 */
#include "settings/ui/fmuExchangeParams.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#include "foundation/LangUtils.h"
#include "platform/com/HResult.h"
#include "platform/ui/Forms.h"
#include "settings/ui/FormControls.h"
#include "settings/ui/ParamPageGrid.h"
#include "settings/ui/UiText.h"
#include "settings/ui/fmuSelectTCPPortDlg.h"

// Named: the folder's sources are compiled in batches.
namespace xdlg {

// The device's interfaces and the port numbers it knows them by.
struct TInterface {
  const char* Name;
  // Kept as the list item's data, because position and number differ: TCP stands at index 4 but
  // carries 128.
  int32_t Port;
};
constexpr TInterface kInterfaces[] = {
    {"RS-232", 0}, {"Bluetooth", 1}, {"USB", 2}, {"Wi-Fi", 3}, {"TCP", 128}};
// Must equal the number in the TCP row above: the item data is compared with it to choose between
// the serial fields and the TCP port.
constexpr int32_t kTCPInterface = 128;

// The least time-out UpdateObject accepts: 999 raises, 1000 passes.
constexpr int32_t kMinTimeout = 1000;

// The line of that index; none for an index the list does not have.
void SelectIndex(QComboBox* Box, int32_t Index) {
  // Index -1 clears a combo box. With the two protocols listed, 1 selects the second and 2 leaves
  // nothing selected.
  Box->setCurrentIndex(Index >= 0 && Index < Box->count() ? Index : -1);
}

// Cuts control characters as well as spaces, since anything up to U+0020 counts; leading ones
// stay.
QString TrimRight(QString Text) {
  while (!Text.isEmpty() && Text.back() <= QChar(' ')) Text.chop(1);
  return Text;
}

// Runs Step even when an earlier one raised; the first error is kept for
// the end of the operation.
void Always(std::exception_ptr& Error, const std::function<void()>& Step) {
  try {
    Step();
  } catch (...) {
    // Later errors are dropped, so a failed closing call cannot hide the error that came before
    // it.
    if (!Error) Error = std::current_exception();
  }
}

// The device part of an operation, then the link closed in the operation's
// order whatever happened; the first error raised on the way goes on.
enum class TClose { UnlockFirst, DisconnectFirst };
// Body may leave the link unopened and return normally; both closing calls are made all the same.
// OnError runs only when Body raised, and before the closing, so it can still put driver
// properties back. The codes the closing calls leave in res are not looked at; only a failed call
// counts as an error.
void RunOnLink(IVelkor49& Driver, TClose Order, const std::function<void()>& Body,
               const std::function<void()>& OnError = {}) {
  std::exception_ptr error;
  Always(error, Body);
  if (error && OnError) Always(error, OnError);
  int32_t res = 0;
  const std::function<void()> unlock = [&] { OleCheck(Driver.UnlockPort(&res)); };
  const std::function<void()> disconnect = [&] { OleCheck(Driver.Disconnect(&res)); };
  Always(error, Order == TClose::UnlockFirst ? unlock : disconnect);
  Always(error, Order == TClose::UnlockFirst ? disconnect : unlock);
  // Raised last, when both closing calls have been tried.
  if (error) std::rethrow_exception(error);
}

// Locks the port and connects: the result of the first that fails, or 0.
int32_t OpenLink(IVelkor49& Driver) {
  // A refusal by the port or the device comes back as a code, while a failed driver call raises.
  // When Connect refuses, the port stays locked here: the caller must run this inside RunOnLink,
  // which unlocks it.
  int32_t res = 0;
  OleCheck(Driver.LockPort(&res));
  if (res == 0) OleCheck(Driver.Connect(&res));
  return res;
}

// The driver's byte time-out of the link is its own: what an operation puts
// into the property for the device comes back when the operation ends.
class TKeepTimeout {
 public:
  // If the reading raises, the object never exists and its destructor does not run, so no unread
  // value is written back.
  explicit TKeepTimeout(IVelkor49& Driver) : FDriver(Driver) {
    OleCheck(FDriver.Get_Timeout(&FValue));
  }
  // A destructor must not raise, so the result is not checked.
  ~TKeepTimeout() { FDriver.Set_Timeout(FValue); }
  // A copy would write the old value back a second time, at the end of its own life.
  TKeepTimeout(const TKeepTimeout&) = delete;
  TKeepTimeout& operator=(const TKeepTimeout&) = delete;
  int32_t Value() const { return FValue; }

 private:
  IVelkor49& FDriver;
  int32_t FValue = 0;
};

}  // namespace xdlg

TfmExchangeParams::TfmExchangeParams(QWidget* Owner, IVelkor49* Driver)
    : TBaseForm(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FDriver(Driver) {
  setObjectName("fmExchangeParams");
  setWindowTitle(ResText("Установка параметров обмена"));
  setFixedSize(361, 357);

  constexpr int kLeft = 8, kEditLeft = 128, kWidth = 345, kEditWidth = 225;
  cbPortNumber = PlacedList(this, "cbPortNumber", {kEditLeft, 8, kEditWidth, 21});
  lbl1 = PlacedLabel(this, "lbl1", "Интерфейс:", {kLeft, 10, 115, 17}, cbPortNumber);
  cbBaudRate = PlacedList(this, "cbBaudRate", {kEditLeft, 36, kEditWidth, 21});
  lblBaudRate = PlacedLabel(this, "lblBaudRate", "Скорость:", {kLeft, 38, 115, 17}, cbBaudRate);
  edtTimeout = PlacedEdit(this, "edtTimeout", {kEditLeft, 64, kEditWidth, 21});
  edtTimeout->setMaxLength(10);
  lblTimeout = PlacedLabel(this, "lblTimeout", "Таймаут:", {kLeft, 66, 115, 17}, edtTimeout);
  edtTCPPort = PlacedEdit(this, "edtTCPPort", {kEditLeft, 92, kEditWidth - 24, 21});
  lblTCPPort = PlacedLabel(this, "lblTCPPort", "Порт TCP (код):", {kLeft, 94, 115, 17}, edtTCPPort);
  btnSelectPort =
      PlacedButton(this, "btnSelectPort", "...", {kEditLeft + kEditWidth - 21, 92, 21, 21});
  btnSelectPort->setToolTip(ResText("Выбрать из списка..."));
  btnCheckConnection =
      PlacedButton(this, "btnCheckConnection", "Проверка связи", {kLeft, 124, kWidth, 25});
  btnReadExchangeParams = PlacedButton(this, "btnReadExchangeParams", "Прочитать параметры обмена",
                                       {kLeft, 156, kWidth, 25});
  btnSetExchangeParams = PlacedButton(this, "btnSetExchangeParams", "Установить параметры обмена",
                                      {kLeft, 188, kWidth, 25});
  TntBevel1 = new QFrame(this);
  TntBevel1->setObjectName("TntBevel1");
  TntBevel1->setFrameShape(QFrame::HLine);
  TntBevel1->setFrameShadow(QFrame::Sunken);
  TntBevel1->setGeometry(kLeft, 220, kWidth, 2);
  cbProtocolType = PlacedList(this, "cbProtocolType", {kEditLeft, 230, kEditWidth, 21});
  lblProtocolType = PlacedLabel(this, "lblProtocolType", "Протокол обмена:", {kLeft, 232, 115, 17},
                                cbProtocolType);
  btnChangeProtocol = PlacedButton(this, "btnChangeProtocol", "Переключить протокол обмена",
                                   {kLeft, 260, kWidth, 25});
  btnChangeProtocol->setToolTip(ResText("Переключение протокола нижнего уровня") + "\n" +
                                ResText("(для моделей ФР, поддерживающих обмен") + "\n" +
                                ResText("по протоколу ККТ 2.0)"));
  edtResult = PlacedEdit(this, "edtResult", {kLeft, 292, kWidth, 21});
  edtResult->setReadOnly(true);
  btnOk = PlacedButton(this, "btnOk", "Закрыть", {kLeft + kWidth - 75, 324, 75, 25});

  for (const xdlg::TInterface& i : xdlg::kInterfaces) cbPortNumber->addItem(i.Name, i.Port);
  cbBaudRate->addItems(BaudRateItems());
  cbProtocolType->addItem(ResText("Стандартный"));
  cbProtocolType->addItem(ResText("Протокол ККТ 2.0"));

  using velkor::ui::OnEvent;
  // The activated signal comes from a user's choice only. Setting the index in code does not send
  // it, which is why UpdatePage calls the handler itself.
  OnEvent(cbPortNumber, &QComboBox::activated, this, [this] { cbPortNumberChange(); });
  OnEvent(btnSelectPort, &QPushButton::clicked, this, [this] { btnSelectPortClick(); });
  OnEvent(btnCheckConnection, &QPushButton::clicked, this, [this] { btnCheckConnectionClick(); });
  OnEvent(btnReadExchangeParams, &QPushButton::clicked, this,
          [this] { btnReadExchangeParamsClick(); });
  OnEvent(btnSetExchangeParams, &QPushButton::clicked, this,
          [this] { btnSetExchangeParamsClick(); });
  OnEvent(btnChangeProtocol, &QPushButton::clicked, this, [this] { btnChangeProtocolClick(); });
  OnEvent(btnOk, &QPushButton::clicked, this, [this] { close(); });
}

void TfmExchangeParams::showEvent(QShowEvent* Event) {
  TBaseForm::showEvent(Event);
  velkor::ui::CentreFrameOver(*this, parentWidget());
  // Made anew at each showing and dropped at hiding; it holds a reference to this form and must
  // not outlive it.
  FPlacer = std::make_unique<velkor::ui::TFramePlacer>(
      *this, [this] { velkor::ui::CentreFrameOver(*this, parentWidget()); });
}

void TfmExchangeParams::hideEvent(QHideEvent* Event) {
  FPlacer.reset();
  TBaseForm::hideEvent(Event);
}

void TfmExchangeParams::UpdatePage() {
  int32_t value = 0;
  OleCheck(Driver().Get_BaudRate(&value));
  xdlg::SelectIndex(cbBaudRate, value);
  OleCheck(Driver().Get_PortNumber(&value));
  // findData gives -1 for a number the list does not have. Nothing is selected then, and
  // SelectedPort raises until the user picks an interface.
  cbPortNumber->setCurrentIndex(cbPortNumber->findData(value));
  OleCheck(Driver().Get_Timeout(&value));
  ShowInt(edtTimeout, value);
  OleCheck(Driver().Get_TCPPort(&value));
  ShowInt(edtTCPPort, value);
  OleCheck(Driver().Get_ProtocolType(&value));
  xdlg::SelectIndex(cbProtocolType, value);
  // A reopened dialog greys what the interface shown does not use.
  cbPortNumberChange();
}

int32_t TfmExchangeParams::SelectedPort() const {
  const int index = cbPortNumber->currentIndex();
  if (index < 0)
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return cbPortNumber->itemData(index).toInt();
}

void TfmExchangeParams::UpdateObject() {
  // TCP has no timeout of its own: its edit is greyed and not read. The
  // driver still wants one of 1000 or more for a set, whose timeout byte
  // the device ignores for TCP; every operation puts the old one back.
  const bool tcp = cbPortNumber->currentData().toInt() == xdlg::kTCPInterface;
  int32_t timeout = 0;
  if (tcp) {
    OleCheck(Driver().Get_Timeout(&timeout));
    // A driver value of 500 becomes 1000 here, and 3000 stays as it is.
    timeout = std::max(timeout, xdlg::kMinTimeout);
  } else {
    timeout = EditInt(edtTimeout);
    if (timeout < xdlg::kMinTimeout)
      throw std::runtime_error(GetRes("Некорректное значение таймаута (<1000)"));
  }
  // The position in the list is itself the driver's speed code, so the items' order must not
  // change.
  OleCheck(Driver().Set_BaudRate(cbBaudRate->currentIndex()));
  OleCheck(Driver().Set_PortNumber(SelectedPort()));
  OleCheck(Driver().Set_Timeout(timeout));
  OleCheck(Driver().Set_TCPPort(EditInt(edtTCPPort)));
}

void TfmExchangeParams::UpdateResult() {
  int32_t code = 0;
  OleCheck(Driver().Get_ResultCode(&code));
  if (code == 0) {
    edtResult->setText(ResText("Результат: Успешно"));
    return;
  }
  std::string description;
  OleCheck(Driver().Get_ResultCodeDescription(&description));
  // The description goes in last: a "%d" inside the device's own text is then not mistaken for the
  // place of the code.
  edtResult->setText(ResText("Результат: Ошибка (%d, %s)")
                         .replace("%d", QString::number(code))
                         .replace("%s", Q(description)));
}

void TfmExchangeParams::cbPortNumberChange() {
  // With nothing selected the data is empty and converts to 0, so the serial fields are the ones
  // enabled.
  const bool tcp = cbPortNumber->currentData().toInt() == xdlg::kTCPInterface;
  edtTCPPort->setEnabled(tcp);
  cbBaudRate->setEnabled(!tcp);
  edtTimeout->setEnabled(!tcp);
}

void TfmExchangeParams::btnSelectPortClick() {
  int port = 0;
  if (ShowSelectTCPPortDlg(port)) ShowInt(edtTCPPort, port);
}

void TfmExchangeParams::btnCheckConnectionClick() {
  // Locals are destroyed in reverse order, so the time-out is put back before the buttons' guard
  // ends.
  TButtonsOff off(*this);
  xdlg::TKeepTimeout timeout(Driver());
  UpdateObject();
  xdlg::RunOnLink(Driver(), xdlg::TClose::UnlockFirst, [this] {
    // A refusal ends the body only; RunOnLink still closes. The result is read before that, so the
    // closing calls cannot affect the text shown.
    if (xdlg::OpenLink(Driver()) != 0) return UpdateResult();
    std::string description, serial;
    OleCheck(Driver().Get_UDescription(&description));
    OleCheck(Driver().Get_SerialNumber(&serial));
    edtResult->setText(xdlg::TrimRight(Q(description)) + " № " + Q(serial));
  });
}

void TfmExchangeParams::btnReadExchangeParamsClick() {
  TButtonsOff off(*this);
  xdlg::TKeepTimeout timeout(Driver());
  // Also the check that an interface is chosen: SelectedPort raises here, before the port is
  // locked.
  OleCheck(Driver().Set_PortNumber(SelectedPort()));
  xdlg::RunOnLink(Driver(), xdlg::TClose::DisconnectFirst, [this] {
    int32_t res = xdlg::OpenLink(Driver());
    if (res == 0) {
      OleCheck(Driver().Set_PortNumber(SelectedPort()));
      OleCheck(Driver().GetExchangeParam(&res));
    }
    // Only a successful read refreshes the controls. The time-out edit then shows the device's
    // value, while the guard gives the driver its own one back on leaving.
    if (res == 0) UpdatePage();
    UpdateResult();
  });
}

void TfmExchangeParams::btnSetExchangeParamsClick() {
  TButtonsOff off(*this);
  xdlg::TKeepTimeout timeout(Driver());
  // The speed and TCP port to connect with, saved before UpdateObject overwrites them with the
  // values chosen for the device.
  int32_t baudRate = 0, tcpPort = 0;
  OleCheck(Driver().Get_BaudRate(&baudRate));
  OleCheck(Driver().Get_TCPPort(&tcpPort));
  // Checks the values before anything is sent; the link itself is opened
  // with the driver's own.
  UpdateObject();
  // Used in three places: before the link is opened, after a refused set, and as OnError when the
  // body raises. The interface number is not among the values it puts back.
  const auto restore = [&] {
    OleCheck(Driver().Set_BaudRate(baudRate));
    OleCheck(Driver().Set_TCPPort(tcpPort));
    OleCheck(Driver().Set_Timeout(timeout.Value()));
  };
  // With speed index 6 in the driver and 4 chosen, the check above has written 4; this puts 6 back
  // for Connect, and 4 is written again once the link is open. After a successful set the driver
  // keeps 4, and only the time-out returns to its old value.
  restore();
  xdlg::RunOnLink(
      Driver(), xdlg::TClose::DisconnectFirst,
      [&] {
        int32_t res = xdlg::OpenLink(Driver());
        if (res == 0) {
          OleCheck(Driver().Set_PortNumber(SelectedPort()));
          UpdateObject();
          OleCheck(Driver().SetExchangeParam(&res));
          // A refused set leaves the device as it was: so are the driver's
          // values and the speed shown.
          if (res != 0) {
            restore();
            xdlg::SelectIndex(cbBaudRate, baudRate);
          }
        }
        UpdateResult();
      },
      restore);
}

void TfmExchangeParams::btnChangeProtocolClick() {
  TButtonsOff off(*this);
  xdlg::TKeepTimeout timeout(Driver());
  xdlg::RunOnLink(Driver(), xdlg::TClose::DisconnectFirst, [this] {
    int32_t res = xdlg::OpenLink(Driver());
    if (res == 0) {
      // Written after connecting, so the link is opened with the protocol type the driver had
      // before. Index 0 is the standard protocol and 1 is ККТ 2.0.
      OleCheck(Driver().Set_ProtocolType(cbProtocolType->currentIndex()));
      OleCheck(Driver().ChangeProtocol(&res));
    }
    UpdateResult();
  });
}
