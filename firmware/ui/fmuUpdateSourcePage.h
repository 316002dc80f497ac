#pragma once
// What the four update-source pages share: the check and update buttons, the
// output memo, and the timer that follows an update once it has started.

#include <string>

#include "foundation/DriverTypes.h"
#include "settings/ui/ParamPage.h"

class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;
class TfmFirmwareUpdate;

class TfmUpdateSourcePage : public TParamPage {
 public:
  explicit TfmUpdateSourcePage(QWidget* Parent = nullptr);

  // The host page whose update method an update uses.
  TfmFirmwareUpdate* FParentPage = nullptr;

  QPushButton* btnCheckConnection;
  QPushButton* btnUpdateFirmware;
  QPlainTextEdit* Memo;
  QTimer* Timer;

 protected:
  // The page's own controls go above the buttons.
  // A label and its edit, one under the other, below the controls added so
  // far; the edit is returned. Without an edit name only the label is made.
  QLineEdit* AddEdit(const char* LabelName, const char* Caption, const char* EditName);
  void AddRow(QWidget* Widget);
  void AddRow(QLayout* Row);
  virtual void CheckForUpdate() = 0;
  // Only the pages whose check can find an image.
  virtual void UpdateFirmware() {}

  struct TDeviceInfo {
    TDateTime FirmwareDate = 0;
    bool WithKeys = true;
    std::string Serial;
  };
  // The device's status, then its key status and serial number when asked;
  // the driver is disconnected afterwards, also when a step fails.
  TDeviceInfo ReadDevice(bool KeyStatus, bool Serial);
  // The check of the two Quenda pages, against Host and Port.
  void QuendaCheck(const std::string& Host, int32_t Port);
  void AddLine(const std::string& Line);
  // Raises "Ошибка ККТ: code, description" when Res is not 0.
  void CheckDevice(int32_t Res);
  // Table 23, row 1, field 11 without "-".
  bool ReadKeyStatus(bool Tested);
  // The file, checked and copied, to the driver with the host's method; then
  // the timer follows it. Raises "Ошибка: " and the reason.
  void StartUpdate(const std::string& FileName);
  int32_t UpdateMethod() const;
  static std::string DateText(TDateTime Date);
  static const char* YesNo(bool Value);

 private:
  void btnCheckConnectionClick();
  void btnUpdateFirmwareClick();
  void TimerTimer();

  QVBoxLayout* FLayout;
  int FRows = 0;
};
