#pragma once
// What the device network pages share: the address edits (four dotted
// numbers 0 to 255), their octets and texts, the port edit, and the
// messages shown in the middle of the screen.

#include <array>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QWidget;

// An edit that takes only "n.n.n.n" with each n 0 to 255.
QLineEdit* IPEdit(QWidget* Parent, const char* Name);
// The four octets of a complete address; EConvertError otherwise.
std::array<int, 4> IPOctets(const QLineEdit* Edit);
// "%d.%d.%d.%d" of four fields of a table's row 1, the first in First.
std::string TableIP(int Table, int First);
// The port edit's number; EConvertError when it is empty.
int PortValue(const QLineEdit* Edit);
// An information box without a parent: the middle of the screen.
void ShowCentredMessage(const std::string& Text);

// The address edits and their labels as the Ethernet, RNDIS and WiFi pages
// lay them out, with the port edit below.
struct TAddressEdits {
  QCheckBox* chkDHCP = nullptr;
  QLineEdit* ipStatic = nullptr;
  QLineEdit* ipMask = nullptr;
  QLineEdit* ipGateway = nullptr;
  QLineEdit* ipDNS = nullptr;
  QLabel* lbl1 = nullptr;
  QLabel* lbl2 = nullptr;
  QLabel* lbl3 = nullptr;
  QLabel* lbl4 = nullptr;
  QLabel* lblTCPPort = nullptr;
  QLineEdit* edtTCPPort = nullptr;

  // The edits from Top down; WithDHCP adds the check box above them.
  void Build(QWidget* Area, int Top, bool WithDHCP);
  // The address edits and their labels enabled exactly without DHCP.
  void UpdateControls();
  // The edits from table 16 fields 3 to 18 and table 21 field 4.
  void ReadWired();
  // Each address converted: EConvertError for one not complete.
  void CheckWired() const;
  // Table 16 field 1 := 1 and fields 3 to 18 from the edits, all octets
  // checked before the first write.
  void WriteWiredStatic();
};
