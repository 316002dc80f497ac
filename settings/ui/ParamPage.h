#pragma once
// The base of the driver's settings pages and the list that holds the pages
// of one host. A page reads the driver's values in UpdatePage and writes
// them in UpdateObject, always through the list's automation interface.

#include <memory>
#include <string>
#include <vector>

#include "automation/VelkorInterfaces.h"
#include "foundation/ui/BaseForm.h"

class TParamPage;

// Owns its pages; holds one reference to the driver for its lifetime.
class TParamPages {
 public:
  explicit TParamPages(IVelkor49* Driver);
  // Frees every page it still holds, then releases the driver.
  ~TParamPages();
  TParamPages(const TParamPages&) = delete;
  TParamPages& operator=(const TParamPages&) = delete;

  int Count() const;
  TParamPage* Items(int Index) const;
  int GetItemIndex(const TParamPage* Page) const;
  // The first page (in list order) whose Tag is ATag; -1 when none.
  int PageIndexByTag(int ATag) const;
  // Every page, first to last.
  void UpdatePage();
  void UpdateObject();

  IVelkor49* Driver() const { return FDriver.Get(); }
  // The page a host shows; -1 after creation.
  int PageIndex = -1;

 private:
  friend class TParamPage;
  void InsertItem(TParamPage* Page);
  void RemoveItem(TParamPage* Page);

  // Absent while the list holds no page.
  std::unique_ptr<std::vector<TParamPage*>> FList;
  ComPtr<IVelkor49> FDriver;
};

class TParamPage : public TBaseForm {
 public:
  explicit TParamPage(QWidget* Parent = nullptr);
  // Leaves its list.
  ~TParamPage() override;

  // Leaves the current list, then joins Owner (nullptr only leaves).
  void SetOwner(TParamPages* Owner);
  TParamPages* Owner() const { return FOwner; }
  // The interface of the page's list; nullptr while it belongs to none.
  IVelkor49* Driver() const;
  int Index() const;
  std::string Info() { return GetInfo(); }

  virtual std::string GetInfo();
  virtual void UpdatePage();
  virtual void SetDefaults();
  virtual void UpdateObject();

  // Every page of the same list reads its values again.
  void UpdateAllPages();
  // Nothing for 0; otherwise raises with "(code) description" read from the
  // driver's ResultCode and ResultCodeDescription.
  void Check(int32_t ResultCode);

 private:
  friend class TParamPages;
  TParamPages* FOwner = nullptr;
};
