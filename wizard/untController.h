#pragma once
// The wizard's state for the whole run: the page Next goes to, what the pages
// collect for later pages, and the main window's navigation as the pages
// call it.

#include <string>

#include "wizard/untRegParams.h"
#include "wizard/untWizardPage.h"

class TfmMain;

class TController {
 public:
  // The class of the page Next goes to: set by every page's Next, by the main
  // window's show and by Home.
  TWizardPageClass NextPageClass;
  TWizardPage* CurrentPage = nullptr;
  // The work type "Настройка связи с ОФД" was chosen.
  bool IsOFDSettingMode = false;
  // The device's address and TCP port for the link check; DHCP chosen.
  std::string IP;
  bool DHCP = false;
  int TCPPort = 0;
  // The connected device's description and factory serial number.
  std::string KKTName;
  std::string KKTSN;
  // The client is a legal entity.
  bool Yur = false;
  bool IsRNDIS = false;
  // 0 Ethernet, 1 WiFi, 2 RNDIS.
  int NetType = 0;
  // The device is connected by serial port (not by TCP).
  bool IsComConnection = false;
  TRegParams RegParams;
  bool Q8Mode = false;

  // As a click on Next or Back, only while that button is enabled.
  void Next();
  void Prev();
  // NextPageClass := the work-type page, then page 0 is shown (and is the
  // current page).
  void Home();
  void EnableNext(bool AEnable);
  void EnablePrev(bool AEnable);
  void EnableHome(bool AEnable);
  void EnableSettings(bool AEnable);
  // The first page of that class or of one derived from it; nullptr when none.
  TWizardPage* FindPageByClass(const TWizardPageClass& APage);
  template <class T>
  T* FindPage() {
    return dynamic_cast<T*>(FindPageByClass(PageClass<T>()));
  }
  // The texts, sets and choices of RegParams back to "not chosen"; the
  // other fields keep their values.
  void ClearRegParams();

  // The main window the operations act on (set while it exists).
  void SetMainForm(TfmMain* AForm) { FMain = AForm; }
  TfmMain* MainForm() const { return FMain; }

 private:
  TfmMain* FMain = nullptr;
};

// The one controller of the process, made on first use, never freed.
TController& Controller();
