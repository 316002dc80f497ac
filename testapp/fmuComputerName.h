#pragma once
// The choice of a computer by its host name: the names this computer knows
// from its hosts file, or one typed in. No network browsing.

#include <string>
#include <vector>

#include "foundation/ui/BaseForm.h"

class QLineEdit;
class QListWidget;
class QPushButton;

inline constexpr const char* kHostsFile = "/etc/hosts";

// The host names of a hosts file in the order they first appear, each once
// (compared without case). The file is untrusted text: comments, lines that
// are not an address followed by valid names, and lines too long to be a
// name's are passed over; at most the first megabyte is read. A missing or
// unreadable file gives no names.
std::vector<std::string> ReadHostNames(const std::string& Path = kHostsFile);

class TfmComputerName : public TBaseForm {
 public:
  explicit TfmComputerName(QWidget* Parent = nullptr, const std::string& HostsPath = kHostsFile);

  // The typed name without surrounding blanks.
  std::string ComputerName() const;

  QListWidget* lbComputers;
  QLineEdit* edtComputerName;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  void UpdateButtons();
};

struct TComputerChoice {
  bool Confirmed = false;
  std::string Name;
};

// Modal over Parent's window, centred on the screen, the name empty at the
// start; Confirmed only when the user took a name with OK.
TComputerChoice ShowComputerName(QWidget* Parent);
