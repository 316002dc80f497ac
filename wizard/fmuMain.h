#pragma once
// The wizard's one window: the caption of the page shown above it, the page
// area, and below Home, Back, Next and the driver's settings. All pages are
// made at the start in the order of the flow and kept until the end.

#include <QString>
#include <memory>

#include "foundation/ui/BaseForm.h"
#include "platform/ui/FramePlace.h"
#include "wizard/untWizardPage.h"

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

class TfmMain : public TBaseForm {
 public:
  explicit TfmMain(QWidget* Parent = nullptr);
  ~TfmMain() override;

  // As a click on the button, only while it is enabled.
  void Next();
  void Prev();
  void Home();
  void EnableNext(bool AEnable);
  void EnablePrev(bool AEnable);
  void EnableHome(bool AEnable);
  void EnableSettings(bool AEnable);
  // Shows page Index (nothing for an index outside the list); the page's
  // show handler runs when it was not the page shown. A show handler's error
  // is raised after the page is on screen.
  void ShowPage(int Index);

  TWizardPages& Pages() { return *FPages; }
  // The index of the page shown, -1 before the first.
  int PageIndex() const { return FIndex; }
  // A Next is running (the four buttons are off meanwhile).
  bool Busy() const { return FBusy; }

  // The four buttons only: the pages keep theirs while a Next runs.
  void EnableButtons(bool Value) override;

  QLabel* pnlTop = nullptr;
  QFrame* bvl2 = nullptr;
  QFrame* pnlSite = nullptr;
  QFrame* pnlBottom = nullptr;
  QFrame* bvl1 = nullptr;
  QToolButton* btnHome = nullptr;
  QFrame* pnlButtons = nullptr;
  QPushButton* btnPrev = nullptr;
  QPushButton* btnNext = nullptr;
  QToolButton* btnMenu = nullptr;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  template <class T>
  void AddPage();
  void CreatePages();
  void LayoutPanels();
  void btnNextClick();
  void btnPrevClick();
  void btnHomeClick();
  void btnMenuClick();

  int FIndex = -1;
  std::unique_ptr<TWizardPages> FPages;
  bool FBusy = false;
  bool FCloseWanted = false;
  bool FAskingStop = false;
  // Centred by the frame, again as the window manager gives it, until the
  // user acts on the window.
  std::unique_ptr<velkor::ui::TFramePlacer> FPlacer;
};

// The window's caption: the maker, ": Velwizard ", the program's version,
// its bitness, and " [Q8]" in that edition.
QString WizardCaption(bool Q8Mode);
// "Q8.ini" beside the program or in the wizard's common data folder.
bool Q8MarkerExists();
