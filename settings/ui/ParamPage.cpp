/*
 * Links settings pages with their list in both directions and passes read and write requests on to
 * the pages in list order. SetOwner is the way in and out of a list: through RemoveItem and
 * InsertItem it changes the vector and the page's FOwner together. A page finds the driver through
 * its owner, so an unattached page has none. The base versions of the page's virtual methods are
 * empty, and derived pages override what they need.
 */
#include "settings/ui/ParamPage.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "platform/ui/Forms.h"

TParamPages::TParamPages(IVelkor49* Driver) : FDriver(Driver) {}

// Deleting a page runs SetOwner(nullptr), and RemoveItem then shrinks FList. The loop therefore
// takes item 0 and asks Count again each time; an iterator would not survive this.
TParamPages::~TParamPages() {
  // Each page leaves the list as it is freed.
  while (Count() > 0) delete (*FList)[0];
  // Released after the pages, because a derived page's destructor can still reach the driver
  // through its owner.
  FDriver.Reset();
}

int TParamPages::Count() const {
  return FList ? static_cast<int>(FList->size()) : 0;
}

TParamPage* TParamPages::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw std::out_of_range("TParamPages index out of range");
  return (*FList)[static_cast<size_t>(Index)];
}

int TParamPages::GetItemIndex(const TParamPage* Page) const {
  if (!FList) return -1;
  auto it = std::find(FList->begin(), FList->end(), Page);
  return it == FList->end() ? -1 : static_cast<int>(it - FList->begin());
}

int TParamPages::PageIndexByTag(int ATag) const {
  for (int i = 0; i < Count(); ++i)
    if (velkor::ui::Tag((*FList)[static_cast<size_t>(i)]) == ATag) return i;
  return -1;
}

void TParamPages::UpdatePage() {
  for (int i = 0; i < Count(); ++i) Items(i)->UpdatePage();
}

// A page that raises ends the pass; the pages before it have already been updated.
void TParamPages::UpdateObject() {
  for (int i = 0; i < Count(); ++i) Items(i)->UpdateObject();
}

void TParamPages::InsertItem(TParamPage* Page) {
  if (!FList) FList = std::make_unique<std::vector<TParamPage*>>();
  FList->push_back(Page);
  Page->FOwner = this;
}

void TParamPages::RemoveItem(TParamPage* Page) {
  Page->FOwner = nullptr;
  if (!FList) return;
  FList->erase(std::remove(FList->begin(), FList->end(), Page), FList->end());
  // Dropping the empty vector is fine for Count and GetItemIndex, which treat a null FList as an
  // empty list.
  if (FList->empty()) FList.reset();
}

TParamPage::TParamPage(QWidget* Parent) : TBaseForm(Parent, Qt::Widget) {}

TParamPage::~TParamPage() {
  SetOwner(nullptr);
}

void TParamPage::SetOwner(TParamPages* Owner) {
  // Passing the current owner again moves the page to the end of its list.
  if (FOwner != nullptr) FOwner->RemoveItem(this);
  if (Owner != nullptr) Owner->InsertItem(this);
}

IVelkor49* TParamPage::Driver() const {
  return FOwner != nullptr ? FOwner->Driver() : nullptr;
}

int TParamPage::Index() const {
  return FOwner != nullptr ? FOwner->GetItemIndex(this) : -1;
}

std::string TParamPage::GetInfo() {
  return {};
}
void TParamPage::UpdatePage() {}
void TParamPage::SetDefaults() {}
void TParamPage::UpdateObject() {}

void TParamPage::UpdateAllPages() {
  if (FOwner != nullptr) FOwner->UpdatePage();
}

// ResultCode only decides whether to raise. The number in the message is read from the driver, so
// call this directly after the failing call.
void TParamPage::Check(int32_t ResultCode) {
  if (ResultCode == 0) return;
  IVelkor49* driver = Driver();
  if (driver == nullptr) throw std::logic_error("the page belongs to no list");
  int32_t code = 0;
  std::string text;
  OleCheck(driver->Get_ResultCode(&code));
  OleCheck(driver->Get_ResultCodeDescription(&text));
  throw std::runtime_error(fmt::format("({}) {}", code, text));
}
