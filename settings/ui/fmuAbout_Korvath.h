#pragma once
// The about box of the driver and the sharing server: the maker, the program
// name, the caller's version lines, the web site and the support address.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ui/BaseForm.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
namespace velkor::ui {
class TLinkLabel;
}

class TfmAboutKorvath : public TBaseForm {
 public:
  explicit TfmAboutKorvath(QWidget* Parent = nullptr);

  void lblURLClick();
  void lblSupportMailClick();

  QLabel* lblLogo;
  QLabel* NameLabel;
  QLabel* lblname;
  QPlainTextEdit* memVersion;
  QLabel* lblWebSite;
  velkor::ui::TLinkLabel* lblURL;
  QLabel* lblSupport;
  velkor::ui::TLinkLabel* lblSupportMail;
  QFrame* Bevel2;
  QPushButton* btnOK;
};

// The web and support addresses and the firm line this build shows.
std::string AboutWebAddress();
std::string AboutSupportAddress();
std::string AboutFirmLine();

// Shows the box modally over the window ParentWnd (a winId of this process;
// 0 or unknown: no owner, centred) with the program name and the lines, one
// per memo line, and frees it when it closes.
void ShowAboutBox_Korvath(uintptr_t ParentWnd, const std::string& AName,
                          const std::vector<std::string>& ALines);
