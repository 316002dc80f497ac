#pragma once
// The form idioms every dialog and page shares: modal results, default and
// cancel buttons, the owner window, the Tag property, handlers that never let
// an exception into Qt's event loop, and message boxes through one hook.

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

class QAbstractButton;
class QTreeWidget;

namespace velkor::ui {

// The results ShowModal gives, as the forms of the system number them.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

// The caption of the driver's message boxes.
inline constexpr const char* kProductName = "Ostvel";

// Raised by a handler to end silently.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// Runs the dialog modally (its own event loop, the main-thread queue pumped
// meanwhile) and returns its result: the mr value it was closed with, mrCancel
// when it was rejected or closed by its window.
int ShowModal(QDialog& Dialog);
// The button closes the dialog with the result.
void SetModalResult(QAbstractButton* Button, int Result);
// Enter clicks Default, Escape clicks Cancel (either may be null).
void SetDefaultButtons(QDialog& Dialog, QAbstractButton* Default, QAbstractButton* Cancel);

// The window of this process with that id (QWidget::winId), or nullptr for 0
// and for an id nobody knows.
QWidget* FindWindow(uintptr_t ParentWnd);
// Makes the window of ParentWnd the dialog's owner; without one the dialog
// has no owner and is centred on the screen.
void SetOwnerWindow(QDialog& Dialog, uintptr_t ParentWnd);
// The id of the application's active window, 0 when none is active.
uintptr_t ActiveWindowId();

// The Tag property of a control (0 when never set).
int Tag(const QObject* Object);
void SetTag(QObject* Object, int Value);

// Runs a handler's body: EAbort ends it silently, any other exception is
// shown in the error box.
void RunHandler(const std::function<void()>& Body);
// Connects a signal to a handler that runs through RunHandler.
template <class Sender, class Signal, class Handler>
QMetaObject::Connection OnEvent(Sender* S, Signal Sig, QObject* Context, Handler H) {
  return QObject::connect(S, Sig, Context, [H = std::move(H)]() { RunHandler(H); });
}

// A message box as a form asks for it.
struct TMessageRequest {
  QWidget* Parent = nullptr;
  QString Text;
  QString Caption;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
  // The button Enter presses; NoButton leaves Qt's choice.
  QMessageBox::StandardButton DefaultButton = QMessageBox::NoButton;
};
// Answers message boxes in place of the user (tests): returns the mr value of
// the button "pressed". An empty hook shows the real box.
using TMessageBoxHook = std::function<int(const TMessageRequest&)>;
void SetMessageBoxHook(TMessageBoxHook Hook);
// Shows the box modally and returns the mr value of the button pressed.
int MessageBox(const TMessageRequest& Request);
// The error box: the program's title as its caption (the product name
// until a program sets one), the error icon.
void ShowErrorBox(const QString& Text, QWidget* Parent = nullptr);
// The title a program's error boxes carry; empty: the product name. Each copy
// of this layer keeps its own, so the driver's dialogs inside a host keep
// the product name.
void SetProgramTitle(const QString& Title);
QString ProgramTitle();

// A label that runs a handler when clicked (links of the about box).
class TLinkLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;
};

// A list view in report style with the given columns: whole rows picked one
// at a time, read-only, headers that neither sort nor move, the last column
// taking the rest; the selected row stays marked while another control has
// the focus.
void MakeReportList(QTreeWidget* List, const QStringList& Columns);

// The drop-downs and spin boxes (date and time edits too) under Root take
// the mouse wheel only while they have the focus, which the wheel no longer
// gives them; otherwise the wheel goes on to what holds them, so a scroll box
// scrolls. Controls made after the call need another.
void WheelOnlyWhenFocused(QWidget* Root);

}  // namespace velkor::ui
