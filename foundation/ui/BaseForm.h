#pragma once
// The base of the driver's dialogs and pages: while a long driver call runs
// the form's buttons are disabled, and afterwards exactly those are enabled
// again, the focused one getting the focus back.

#include <QDialog>
#include <QPointer>
#include <QString>

class QKeyEvent;
class QLabel;
class QPushButton;
class QShowEvent;

// Acts on push and tool buttons only. Disabling marks an enabled button
// (Tag 1) and disables it; enabling enables only a marked button and clears
// the mark, so buttons disabled for other reasons stay disabled.
void EnableWinControl(QWidget* Control, bool Enable);
// The children of Container depth first, then Container itself when it is a
// button: the focused button is remembered in Focused when disabling, and
// gets the focus back when enabling.
void EnableControlsFocused(QWidget* Container, bool Enable, QPointer<QWidget>& Focused);

// A form's text in the process language.
QString ResText(const char* Text);
// A push button found by its control name, never the dialog's default.
QPushButton* FormButton(QWidget* Parent, const char* Name, const char* Text);
// A named label of a control (Buddy, when given, gets the focus of its mnemonic).
QLabel* FormLabel(QWidget* Parent, const char* Name, const char* Text, QWidget* Buddy = nullptr);

class TBaseForm;
// Disables the form's buttons for an action and enables them again on
// every way out.
struct TButtonsOff {
  explicit TButtonsOff(TBaseForm& F);
  ~TButtonsOff();
  TBaseForm& Form;
};

class TBaseForm : public QDialog {
 public:
  // A dialog; a page passes Qt::Widget to be laid into its host.
  explicit TBaseForm(QWidget* Parent = nullptr, Qt::WindowFlags Flags = Qt::Dialog);

  // Enabling first drops the input that came while the buttons were off.
  virtual void EnableButtons(bool Value);

 protected:
  // A form laid into another window (a page) passes Escape on to that
  // window instead of hiding itself; a form of its own closes as a dialog.
  void keyPressEvent(QKeyEvent* Event) override;
  // The drop-downs and spin boxes take the wheel only when focused: a wheel
  // meant to scroll never changes a value unseen.
  void showEvent(QShowEvent* Event) override;

  // The button that had the focus when the buttons were disabled.
  QPointer<QWidget> FActiveControl;
};
