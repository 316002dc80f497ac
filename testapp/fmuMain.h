#pragma once
// The test bench's one window: the list of the function groups, the site
// panel that shows the tabbed page of the selected group, the info panel with
// the result, bytes, time and operator of the last driver call, and the
// operator password. Its inputs and geometry are kept in the registry.

#include <QLineEdit>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/FramePlace.h"
#include "testapp/untPages.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class QSplitter;
class TfmTabbedPage;

// The operator password edit: digits only, and whatever is pasted into it
// (by key, menu, middle button or drop) is checked first.
class TPasswordEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  // Raises for a text that may not be pasted; the edit stays as it is.
  std::function<void(const QString& Text)> OnPasteCheck;
  std::function<void()> OnExit;
  // The paste item of the edit's context menu.
  static QAction* PasteAction(QMenu& Menu);

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  void CheckedPaste(const QString& Text);
};

// The registry key of the window's stored settings (HKEY_CURRENT_USER).
inline constexpr const char* kSettingsKey = "\\SOFTWARE\\Korvath\\Ostvel\\TestApp";

class TfmMain : public QWidget {
 public:
  // Builds the window and runs the start-up; Args are the program's
  // arguments ("-su" first shows the authorisation tab). When the driver is
  // missing the start-up stops after telling the user (DriverMissing()).
  explicit TfmMain(const std::vector<std::string>& Args = {}, QWidget* Parent = nullptr);
  ~TfmMain() override;

  void ListBoxClick();
  void btnPropertiesClick();
  void btnCloseClick();
  void miShowPropertiesClick();
  void miExitClick();
  void miRussianClick();
  void miEnglishClick();
  // Stores Lang for the next start and says so in both languages.
  void SwitchLanguage(const std::string& Lang);
  void btnAboutClick();
  void miMailtoClick();
  void edtPasswordChange();
  void edtPasswordExit();
  // The info panel: cleared before a page's driver call, filled after it.
  void PageChanged(QObject* Sender, TChangeType ChangeType);

  void LoadSettings();
  void SaveSettings();
  void FitToWorkArea();
  void UpdateCaption();
  // Raises when Text may not go into the password edit.
  static void CheckPastedPassword(const QString& Text);

  TPages& Pages() { return *FPages; }
  TPage* CurrentPage() const { return FCurrentPage; }
  int GroupCount() const;
  TfmTabbedPage* Group(int Index) const;
  void ShowPage(TPage* Page);
  void SelectTab(int Index);
  int ActiveTabIndex() const;

  QMenuBar* MainMenu;
  QMenu* miFile;
  QAction* miShowProperties;
  QAction* miExit;
  QMenu* miLanguage;
  QAction* miRussian;
  QAction* miEnglish;
  QMenu* miHelp;
  QAction* miAbout;
  QAction* miMailto;
  QWidget* pnlMain;
  QSplitter* Splitter;
  QListWidget* ListBox;
  QWidget* pnlSite;
  QWidget* pnlInfo;
  QLabel* lblResult;
  QLineEdit* edtResult;
  QLabel* lblInput;
  QLineEdit* edtInput;
  QLabel* lblOutput;
  QLineEdit* edtOutput;
  QLabel* lblTime;
  QLineEdit* edtTime;
  QLabel* lblOperator;
  QLineEdit* edtOperator;
  QLabel* lblPassword;
  TPasswordEdit* edtPassword;
  QPushButton* btnProperties;
  QPushButton* btnClose;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void BuildForm();
  void FormCreate();
  void CreatePages();
  TfmTabbedPage* AddGroup(const std::string& Caption);
  void AddTab(TfmTabbedPage* Group, TPage* Page);
  void UpdateLanguageMenu();
  // The width the group list needs to show its longest entry whole.
  int ListWidthNeed() const;
  void UpdateListWidth();
  void GrowToPage();
  // The largest size whose frame fits the work area of the window's screen.
  QSize ScreenRoom() const;
  void LockChanged(TPage* Sender, bool Locked);

  std::vector<std::string> FArgs;
  std::unique_ptr<TPages> FPages;
  std::vector<TfmTabbedPage*> FGroups;
  TPage* FCurrentPage = nullptr;
  uint32_t FStartTick = 0;
  // The stored size is being applied: pages do not grow the window.
  bool FKeepSize = false;
  // The frame's place, applied again whenever the window manager gives the
  // frame other extents, until the user acts on the window.
  void PlaceFrame();
  QPoint FFramePlace;
  bool FCentred = false;  // a first start: centred, not at a stored place
  std::unique_ptr<velkor::ui::TFramePlacer> FPlacer;
};
