#pragma once
// A group of pages shown as one tabbed page: each tab holds one page.

#include "testapp/untPages.h"

class QTabWidget;

class TfmTabbedPage : public TPage {
 public:
  explicit TfmTabbedPage(QWidget* Parent = nullptr);

  // Forwarded to the page of the active tab.
  void UpdatePage() override;
  void UpdateObject() override;
  // The page of a tab (the first control of its sheet), or nullptr.
  TPage* TabPage(int Index) const;
  // Makes the tab active without running the updates of its page.
  void SelectTab(int Index);

  QTabWidget* PageControl;

 private:
  int FShownTab = -1;
};
