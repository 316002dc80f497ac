/*
 * Offers host names taken from a hosts file and returns the one the user picks or types.
 * ReadHostNames loads a bounded amount of text, cuts it into lines and hands them to LineNames,
 * which yields names only when the address and the names after it are well formed. The dialog
 * fills its list once, in the constructor. A chosen entry is copied into the edit, and the edit
 * alone decides what ComputerName returns and whether OK is enabled. ShowComputerName runs the
 * dialog and reads the name while the dialog still exists.
 */
#include "testapp/fmuComputerName.h"

#include <arpa/inet.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

#include "platform/ui/Forms.h"

namespace {

// Far more than any real hosts file; a larger one is read this far.
constexpr std::streamsize kMaxHostsBytes = 1 << 20;
// A line longer than this holds no name the edit could take.
constexpr size_t kMaxLineLength = 4096;
constexpr size_t kMaxNameLength = 253;
constexpr size_t kMaxLabelLength = 63;

// Text is a copy, so cutting the interface part leaves the caller's field whole. inet_pton must
// accept the entire remaining string, as IPv4 or as IPv6.
bool IsAddress(std::string Text) {
  // A link-local address may carry its interface: fe80::1%eth0.
  if (const size_t zone = Text.find('%'); zone != std::string::npos) Text.resize(zone);
  in_addr a4{};
  in6_addr a6{};
  return inet_pton(AF_INET, Text.c_str(), &a4) == 1 || inet_pton(AF_INET6, Text.c_str(), &a6) == 1;
}

// Letters, digits, hyphens and underscores in dot-separated labels, none
// empty, none starting or ending with a hyphen.
bool IsHostName(const std::string& Name) {
  if (Name.empty() || Name.size() > kMaxNameLength) return false;
  size_t start = 0;
  // The test is <= so that a trailing dot is seen as an empty last label: "host." comes back with
  // start 5 and size 5, length 0, and is refused. "host" leaves the loop with start 5 and size 4.
  while (start <= Name.size()) {
    size_t end = Name.find('.', start);
    if (end == std::string::npos) end = Name.size();
    const size_t length = end - start;
    if (length == 0 || length > kMaxLabelLength) return false;
    // Name[end - 1] relies on the zero-length check above.
    if (Name[start] == '-' || Name[end - 1] == '-') return false;
    for (size_t i = start; i < end; ++i) {
      // std::isalnum is undefined for negative values, which a plain char above 0x7F can be.
      const auto c = static_cast<unsigned char>(Name[i]);
      if (!std::isalnum(c) && c != '-' && c != '_') return false;
    }
    start = end + 1;
  }
  return true;
}

// The names of one line, or none when the line is not an address and names.
std::vector<std::string> LineNames(std::string Line) {
  if (const size_t hash = Line.find('#'); hash != std::string::npos) Line.resize(hash);
  std::vector<std::string> fields;
  std::string field;
  for (const char ch : Line) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!field.empty()) fields.push_back(std::move(field));
      // A moved-from string has no specified content, so it is cleared before the next field.
      field.clear();
      continue;
    }
    // Control bytes and anything outside ASCII: not a hosts line.
    if (c < 0x20 || c >= 0x7F) return {};
    field += ch;
  }
  // The last field has no blank after it to push it.
  if (!field.empty()) fields.push_back(std::move(field));
  if (fields.size() < 2 || !IsAddress(fields[0])) return {};
  if (!std::all_of(fields.begin() + 1, fields.end(), IsHostName)) return {};
  return {fields.begin() + 1, fields.end()};
}

std::string Lower(std::string Text) {
  for (char& c : Text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Text;
}

}  // namespace

std::vector<std::string> ReadHostNames(const std::string& Path) {
  std::ifstream file(Path, std::ios::binary);
  if (!file) return {};
  std::string text(static_cast<size_t>(kMaxHostsBytes), '\0');
  file.read(text.data(), kMaxHostsBytes);
  // A short read still reports its byte count, so the buffer shrinks to what really arrived.
  text.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
  // Cut at the limit: the last line may be a part of one.
  if (file.gcount() == kMaxHostsBytes && file.peek() != std::char_traits<char>::eof()) {
    // The cut goes back to the last line break, or drops everything when there is none. A file of
    // exactly the limit is kept whole, as peek finds nothing after it.
    const size_t last = text.rfind('\n');
    text.resize(last == std::string::npos ? 0 : last);
  }
  std::vector<std::string> names;
  std::set<std::string> seen;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // An overlong line is skipped whole. The lowered copy serves only the comparison, so the list
    // keeps the spelling met first: "PC" then "pc" lists "PC".
    if (end - start <= kMaxLineLength)
      for (std::string& name : LineNames(text.substr(start, end - start)))
        if (seen.insert(Lower(name)).second) names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

TfmComputerName::TfmComputerName(QWidget* Parent, const std::string& HostsPath)
    : TBaseForm(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("fmComputerName");
  setWindowTitle(ResText("Укажите имя компьютера"));

  lbComputers = new QListWidget(this);
  lbComputers->setObjectName("lbComputers");
  lbComputers->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const std::string& name : ReadHostNames(HostsPath))
    lbComputers->addItem(QString::fromStdString(name));
  auto* lblComputers = FormLabel(this, "lblComputers", "Компьютеры:", lbComputers);
  edtComputerName = new QLineEdit(this);
  edtComputerName->setObjectName("edtComputerName");
  edtComputerName->setMaxLength(4096);
  auto* lblComputerName = FormLabel(this, "lblComputerName", "Имя компьютера:", edtComputerName);
  btnOK = FormButton(this, "btnOK", "OK");
  btnCancel = FormButton(this, "btnCancel", "Отмена");
  velkor::ui::SetModalResult(btnOK, velkor::ui::mrOk);
  velkor::ui::SetModalResult(btnCancel, velkor::ui::mrCancel);
  velkor::ui::SetDefaultButtons(*this, btnOK, btnCancel);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblComputers);
  layout->addWidget(lbComputers, 1);
  layout->addWidget(lblComputerName);
  layout->addWidget(edtComputerName);
  layout->addLayout(buttons);
  setFixedSize(320, 360);

  using velkor::ui::OnEvent;
  // With no current item the typed text stays; a choice replaces it.
  OnEvent(lbComputers, &QListWidget::currentTextChanged, this, [this] {
    if (QListWidgetItem* item = lbComputers->currentItem()) edtComputerName->setText(item->text());
  });
  // Takes what the edit holds at that moment, under the same condition that enables OK.
  OnEvent(lbComputers, &QListWidget::itemDoubleClicked, this, [this] {
    if (!ComputerName().empty()) done(velkor::ui::mrOk);
  });
  OnEvent(edtComputerName, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  // The signal reports changes only, so the empty starting text needs this call to switch OK off.
  UpdateButtons();
  edtComputerName->setFocus();
}

// Trimming here makes a name of blanks count as empty for the OK button too.
std::string TfmComputerName::ComputerName() const {
  return edtComputerName->text().trimmed().toStdString();
}

void TfmComputerName::UpdateButtons() {
  btnOK->setEnabled(!ComputerName().empty());
}

TComputerChoice ShowComputerName(QWidget* Parent) {
  TfmComputerName dialog(Parent != nullptr ? Parent->window() : nullptr);
  QScreen* screen = Parent != nullptr ? Parent->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    QRect r = dialog.geometry();
    // The constructor has already fixed the size, so centring works before the dialog is shown: on
    // a free area of 1920 by 1080 at the origin, 320 by 360 lands at 800, 360.
    r.moveCenter(screen->availableGeometry().center());
    dialog.move(r.topLeft());
  }
  // Any other result returns the default choice: not confirmed, with an empty name.
  if (velkor::ui::ShowModal(dialog) != velkor::ui::mrOk) return {};
  return {true, dialog.ComputerName()};
}
