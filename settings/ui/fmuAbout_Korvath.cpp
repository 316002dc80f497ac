/*
 * Builds a modal box with a program name, version lines, a web link and a support link.
 * ShowAboutBox_Korvath creates the form on the stack, puts the caller's name and lines into
 * controls the constructor has already laid out, and returns once the box closes. The address
 * functions feed both the link captions and the click handlers, so the text shown and the target
 * opened come from one place.
 */
#include "settings/ui/fmuAbout_Korvath.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/LangUtils.h"
#include "platform/ui/Forms.h"

#ifndef VELKOR_ABOUT_WEB_ADDRESS
// A build may define any of these three macros itself, and the value here then drops out. Each is
// returned as a std::string, so a replacement must be a string literal or something that converts
// to one.
#define VELKOR_ABOUT_WEB_ADDRESS "https://korvath.example/"
#endif
#ifndef VELKOR_ABOUT_SUPPORT_ADDRESS
#define VELKOR_ABOUT_SUPPORT_ADDRESS "support@korvath.example"
#endif
#ifndef VELKOR_ABOUT_FIRM_LINE
#define VELKOR_ABOUT_FIRM_LINE "Korvath, 2026"
#endif

namespace {

// Takes the size in pixels rather than points, to match a form whose own size is fixed in pixels.
// The hint guides Qt to a similar face when Family is not installed.
QFont PixelFont(const QString& Family, int Pixels, bool Bold, QFont::StyleHint Hint) {
  QFont font(Family);
  font.setPixelSize(Pixels);
  font.setBold(Bold);
  font.setStyleHint(Hint);
  return font;
}

QLabel* CentredLabel(QWidget* Parent, const char* Name, const QString& Text, int Pixels) {
  auto* label = new QLabel(Text, Parent);
  label->setObjectName(Name);
  label->setAlignment(Qt::AlignHCenter);
  label->setFont(PixelFont("Arial", Pixels, true, QFont::SansSerif));
  return label;
}

velkor::ui::TLinkLabel* LinkLabel(QWidget* Parent, const char* Name, const QString& Text,
                                  bool Underline) {
  auto* label = new velkor::ui::TLinkLabel(Text, Parent);
  label->setObjectName(Name);
  // Works on a copy of the palette and sets it back, since palette() returns a const reference.
  // Only the text colour changes.
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::blue);
  label->setPalette(palette);
  QFont font = label->font();
  font.setUnderline(Underline);
  label->setFont(font);
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

QLabel* PlainLabel(QWidget* Parent, const char* Name, const QString& Text) {
  auto* label = new QLabel(Text, Parent);
  label->setObjectName(Name);
  return label;
}

}  // namespace

std::string AboutWebAddress() {
  return VELKOR_ABOUT_WEB_ADDRESS;
}
std::string AboutSupportAddress() {
  return VELKOR_ABOUT_SUPPORT_ADDRESS;
}
std::string AboutFirmLine() {
  return VELKOR_ABOUT_FIRM_LINE;
}

// With CustomizeWindowHint the title bar gets just the parts listed after it: title, system menu
// and close button. The controls are children of the form, which deletes them with itself.
TfmAboutKorvath::TfmAboutKorvath(QWidget* Parent)
    : TBaseForm(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName("fmAboutKorvath");
  setWindowTitle(ResText("О программе"));
  setFixedSize(451, 284);

  lblLogo = CentredLabel(this, "lblLogo", QStringLiteral("Korvath"), 21);
  NameLabel = CentredLabel(this, "NameLabel", ResText("Название программы"), 21);
  lblname = CentredLabel(this, "lblname", QString::fromStdString(AboutFirmLine()), 13);
  memVersion = new QPlainTextEdit(this);
  memVersion->setObjectName("memVersion");
  memVersion->setReadOnly(true);
  memVersion->setFrameShape(QFrame::NoFrame);
  memVersion->setFont(PixelFont("Courier New", 12, false, QFont::TypeWriter));
  // Keeps clicks and the Tab key from moving the focus into the read-only text, so it stays with
  // the OK button.
  memVersion->setFocusPolicy(Qt::NoFocus);
  lblWebSite = PlainLabel(this, "lblWebSite", ResText("Web-сайт:"));
  lblURL = LinkLabel(this, "lblURL", QString::fromStdString(AboutWebAddress()), true);
  lblSupport = PlainLabel(this, "lblSupport", ResText("Тех. поддержка:"));
  lblSupportMail =
      LinkLabel(this, "lblSupportMail", QString::fromStdString(AboutSupportAddress()), false);
  Bevel2 = new QFrame(this);
  Bevel2->setObjectName("Bevel2");
  Bevel2->setFrameShape(QFrame::HLine);
  Bevel2->setFrameShadow(QFrame::Sunken);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName("btnOK");
  btnOK->setFixedSize(75, 25);

  auto* links = new QGridLayout();
  links->addWidget(lblWebSite, 0, 0);
  links->addWidget(lblURL, 0, 1);
  links->addWidget(lblSupport, 1, 0);
  links->addWidget(lblSupportMail, 1, 1);
  links->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(btnOK);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(lblLogo);
  layout->addWidget(NameLabel);
  layout->addWidget(lblname);
  // The memo holds the only stretch factor in this layout, so it takes the height the other rows
  // leave free.
  layout->addWidget(memVersion, 1);
  layout->addLayout(links);
  layout->addWidget(Bevel2);
  layout->addLayout(buttons);

  // The callbacks capture this without a guard; the labels are children of the form and go when it
  // does.
  lblURL->OnClick = [this] { lblURLClick(); };
  lblSupportMail->OnClick = [this] { lblSupportMailClick(); };
  velkor::ui::SetModalResult(btnOK, velkor::ui::mrOk);
  // OK is passed for both button roles, as the box has no separate cancel button.
  velkor::ui::SetDefaultButtons(*this, btnOK, btnOK);
  btnOK->setFocus();
}

// A failing open is ignored; the address goes to the desktop as one URL,
// never through a shell.
void TfmAboutKorvath::lblURLClick() {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(AboutWebAddress())));
}

void TfmAboutKorvath::lblSupportMailClick() {
  QDesktopServices::openUrl(
      QUrl(QStringLiteral("mailto:") + QString::fromStdString(AboutSupportAddress())));
}

void ShowAboutBox_Korvath(uintptr_t ParentWnd, const std::string& AName,
                          const std::vector<std::string>& ALines) {
  TfmAboutKorvath form;
  velkor::ui::SetOwnerWindow(form, ParentWnd);
  form.NameLabel->setText(QString::fromStdString(AName));
  // Each append starts a new paragraph, so no empty line trails the text. An empty ALines leaves
  // the memo blank.
  for (const std::string& line : ALines)
    form.memVersion->appendPlainText(QString::fromStdString(line));
  velkor::ui::ShowModal(form);
}
