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

  QTabWidget* PageControl;

 private:
  int FShownTab = -1;
};
