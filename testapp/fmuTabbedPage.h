#pragma once
// A group of pages shown as one tabbed page: each tab holds one page.

#include "testapp/untPages.h"

class QScrollArea;
class QTabWidget;

class TfmTabbedPage : public TPage {
 public:
  explicit TfmTabbedPage(QWidget* Parent = nullptr);

  // Forwarded to the page of the active tab.
  void UpdatePage() override;
  void UpdateObject() override;
  // A tab's sheet: a frameless scroll area, so that a page larger than the
  // room it gets scrolls instead of squeezing what lies beside it. The page
  // is made in its viewport.
  static QScrollArea* NewSheet();
  // The page, made in Sheet's viewport, in a new tab captioned with its
  // title.
  void AddPage(QScrollArea* Sheet, TPage* Page);
  // The page of a tab (the first control of its sheet), or nullptr.
  TPage* TabPage(int Index) const;
  // The room in which the page of every tab shows whole: the largest page's
  // minimum, the tab bar and the frame.
  QSize PagesNeed() const;
  // Makes the tab active without running the updates of its page.
  void SelectTab(int Index);

  QTabWidget* PageControl;

 private:
  int FShownTab = -1;
};
