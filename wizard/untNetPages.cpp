/*
 * Builds the address controls the network pages share and carries their values between the edits
 * and the device's tables. TAddressEdits::Build comes first, since the other methods use the
 * pointers it fills. Reading turns table fields into dotted text through TableIP; writing turns
 * the text back into numbers through IPOctets. In row 1 of table 16 the address takes fields 3 to
 * 6, the gateway 7 to 10, the mask 11 to 14 and the DNS 15 to 18.
 */
#include "wizard/untNetPages.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStringList>

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/ui/BaseForm.h"
#include "platform/ui/Forms.h"
#include "wizard/untDataPages.h"
#include "wizard/untDriver.h"

namespace {

constexpr int kLabelX = 30;
constexpr int kEditX = 200;
constexpr int kEditWidth = 200;
constexpr int kRowStep = 32;

}  // namespace

QLineEdit* IPEdit(QWidget* Parent, const char* Name) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  // The alternatives cover 250-255, 200-249, 100-199 and 0-99 without a leading zero, so neither
  // "256" nor "007" matches.
  const QString octet = "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])";
  // The dots and octets as far as typed: an address half typed is
  // Intermediate, never Acceptable, and Next refuses it.
  const QRegularExpression re("^" + octet + "(\\." + octet + "){3}$");
  e->setValidator(new QRegularExpressionValidator(re, e));
  return e;
}

// "10.0.0" splits into three parts and is refused by the count; "10.0.0." splits into four and is
// refused for its empty last part.
std::array<int, 4> IPOctets(const QLineEdit* Edit) {
  const std::string text = EditText(Edit);
  const QStringList parts = Edit->text().split('.');
  if (parts.size() != 4) throw EConvertError("'" + text + "' is not a valid IP address");
  std::array<int, 4> r{};
  for (int i = 0; i < 4; ++i) {
    r[static_cast<size_t>(i)] = StrToInt(parts[i].toStdString());
    if (r[static_cast<size_t>(i)] < 0 || r[static_cast<size_t>(i)] > 255 || parts[i].isEmpty())
      throw EConvertError("'" + text + "' is not a valid IP address");
  }
  return r;
}

// Each octet is a field of its own, so an address costs four reads: First = 7 reads fields 7, 8, 9
// and 10.
std::string TableIP(int Table, int First) {
  std::string s;
  for (int field = First; field < First + 4; ++field) {
    if (field != First) s += '.';
    s += std::to_string(ReadTableInt(Table, 1, field));
  }
  return s;
}

int PortValue(const QLineEdit* Edit) {
  return StrToInt(EditText(Edit));
}

void ShowCentredMessage(const std::string& Text) {
  velkor::ui::TMessageRequest request;
  request.Parent = nullptr;
  request.Text = QString::fromStdString(GetRes(Text));
  request.Caption = QString::fromStdString(GetRes("Внимание!"));
  request.Icon = QMessageBox::Information;
  velkor::ui::MessageBox(request);
}

// The controls are children of Area, which deletes them; the struct only points to them. With Top
// = 10 and the check box, the address rows start at 42, 74, 106 and 138 and the port at 170;
// without it everything moves up by 32.
void TAddressEdits::Build(QWidget* Area, int Top, bool WithDHCP) {
  int y = Top;
  if (WithDHCP) {
    chkDHCP = new QCheckBox(ResText("Использовать DHCP"), Area);
    chkDHCP->setObjectName("chkDHCP");
    chkDHCP->setChecked(true);
    chkDHCP->setGeometry(kEditX, y, 250, 24);
    y += kRowStep;
  }
  auto row = [&](QLineEdit*& Edit, QLabel*& Label, const char* Name, const char* LabelName,
                 const char* Caption) {
    Edit = IPEdit(Area, Name);
    Label = FormLabel(Area, LabelName, Caption, Edit);
    Label->setGeometry(kLabelX, y + 2, kEditX - kLabelX - 8, 22);
    Edit->setGeometry(kEditX, y, kEditWidth, 24);
    y += kRowStep;
  };
  row(ipStatic, lbl1, "ipStatic", "lbl1", "IP адрес:");
  row(ipMask, lbl2, "ipMask", "lbl2", "Маска:");
  row(ipGateway, lbl3, "ipGateway", "lbl3", "Шлюз:");
  row(ipDNS, lbl4, "ipDNS", "lbl4", "DNS:");
  edtTCPPort = new QLineEdit(Area);
  edtTCPPort->setObjectName("edtTCPPort");
  // The empty text is Acceptable here, so a missing port shows up only when PortValue converts it.
  edtTCPPort->setValidator(
      new QRegularExpressionValidator(QRegularExpression("^[0-9]{0,5}$"), edtTCPPort));
  lblTCPPort = FormLabel(Area, "lblTCPPort", "Порт:", edtTCPPort);
  lblTCPPort->setGeometry(kLabelX, y + 2, kEditX - kLabelX - 8, 22);
  edtTCPPort->setGeometry(kEditX, y, 100, 24);
}

void TAddressEdits::UpdateControls() {
  // Pages built without the check box leave chkDHCP null and always count as manual. The port edit
  // is not switched here.
  const bool manual = chkDHCP == nullptr || !chkDHCP->isChecked();
  for (QLineEdit* e : {ipStatic, ipMask, ipGateway, ipDNS}) EnableEdit(e, manual);
  for (QLabel* l : {lbl1, lbl2, lbl3, lbl4}) l->setEnabled(manual);
}

// The table keeps the gateway before the mask, while the page shows the mask first; match the
// fields by number, not by row.
void TAddressEdits::ReadWired() {
  SetEditText(ipStatic, TableIP(16, 3));
  SetEditText(ipGateway, TableIP(16, 7));
  SetEditText(ipMask, TableIP(16, 11));
  SetEditText(ipDNS, TableIP(16, 15));
  SetEditText(edtTCPPort, std::to_string(ReadTableInt(21, 1, 4)));
}

void TAddressEdits::CheckWired() const {
  for (const QLineEdit* e : {ipStatic, ipGateway, ipMask, ipDNS}) IPOctets(e);
}

void TAddressEdits::WriteWiredStatic() {
  // Every address converted first: a half-typed one writes none of its
  // octets, nor those of the others.
  const std::array<int, 4> ip = IPOctets(ipStatic);
  const std::array<int, 4> gateway = IPOctets(ipGateway);
  const std::array<int, 4> mask = IPOctets(ipMask);
  const std::array<int, 4> dns = IPOctets(ipDNS);
  // Device writes start here, one field at a time, so an exception from one leaves the earlier
  // fields written.
  WriteTableInt(16, 1, 1, 1);
  auto octets = [](int First, const std::array<int, 4>& V) {
    for (int k = 0; k < 4; ++k) WriteTableInt(16, 1, First + k, V[static_cast<size_t>(k)]);
  };
  octets(3, ip);
  octets(7, gateway);
  octets(11, mask);
  // The DNS the page shows is the DNS the device keeps.
  octets(15, dns);
}
