/*
 * Keeps wizard pages in an ordered, owning list and passes wizard-wide events to them. Membership
 * is held on both sides: the page points to its owner, the list to the page, and SetOwner changes
 * the two together. Lookups by tag or class scan in list order and give the first match.
 */
#include "wizard/untWizardPage.h"

#include <algorithm>

#include "platform/ui/Forms.h"

TWizardPage::TWizardPage(QWidget* Parent) : TBaseForm(Parent, Qt::Widget) {}

TWizardPage::~TWizardPage() {
  // Takes the page out of its owner's list; the list's destructor relies on this, since its loop
  // ends only when FList shrinks.
  SetOwner(nullptr);
}

void TWizardPage::SetOwner(TWizardPages* AOwner) {
  if (FOwner != nullptr) FOwner->RemoveItem(this);
  FOwner = AOwner;
  if (FOwner != nullptr) FOwner->InsertItem(this);
}

int TWizardPage::Index() const {
  return FOwner ? FOwner->IndexOf(this) : -1;
}

void TWizardPage::resizeEvent(QResizeEvent* Event) {
  TBaseForm::resizeEvent(Event);
  velkor::ui::RunHandler([this] { FormResize(); });
}

TWizardPages::~TWizardPages() {
  // Each page leaves the list as it goes.
  while (!FList.empty()) delete FList.back();
}

TWizardPage* TWizardPages::GetItem(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FList[static_cast<size_t>(Index)];
}

int TWizardPages::IndexOf(const TWizardPage* Item) const {
  const auto it = std::find(FList.begin(), FList.end(), Item);
  return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

int TWizardPages::PageIndexByTag(int ATag) const {
  for (int i = 0; i < Count(); ++i)
    if (velkor::ui::Tag(FList[static_cast<size_t>(i)]) == ATag) return i;
  return -1;
}

int TWizardPages::IndexOfClass(const TWizardPageClass& AClass) const {
  for (int i = 0; i < Count(); ++i)
    if (AClass.Matches(FList[static_cast<size_t>(i)])) return i;
  return -1;
}

TWizardPage* TWizardPages::PageByClass(const TWizardPageClass& AClass) const {
  // No match gives index -1, which GetItem turns into nullptr.
  return GetItem(IndexOfClass(AClass));
}

void TWizardPages::CloseEvent() {
  // Walks a copy, so a page that changes its owner inside the handler does not invalidate the
  // loop.
  for (TWizardPage* p : std::vector<TWizardPage*>(FList)) p->CloseEvent();
}

void TWizardPages::UpdatePage() {
  for (TWizardPage* p : std::vector<TWizardPage*>(FList)) p->UpdatePage();
}

void TWizardPages::UpdateObject() {
  for (TWizardPage* p : std::vector<TWizardPage*>(FList)) p->UpdateObject();
}

void TWizardPages::InsertItem(TWizardPage* Item) {
  FList.push_back(Item);
}

void TWizardPages::RemoveItem(TWizardPage* Item) {
  FList.erase(std::remove(FList.begin(), FList.end(), Item), FList.end());
}
