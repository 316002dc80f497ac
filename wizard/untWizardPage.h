#pragma once
// The base of every wizard page, the class token that names the page Next
// goes to, and the list that owns the pages in their order.

#include <QString>
#include <string>
#include <vector>

#include "foundation/ui/BaseForm.h"

class TWizardPage;
class TWizardPages;

// A page class as a value: matches a page of that class or of a class
// derived from it. An empty token matches nothing.
class TWizardPageClass {
 public:
  TWizardPageClass() = default;
  template <class T>
  static TWizardPageClass Of() {
    return TWizardPageClass(&IsA<T>);
  }
  bool Matches(const TWizardPage* Page) const { return FTest != nullptr && FTest(Page); }
  bool operator==(const TWizardPageClass& Other) const { return FTest == Other.FTest; }

 private:
  using TTest = bool (*)(const TWizardPage*);
  explicit TWizardPageClass(TTest Test) : FTest(Test) {}
  template <class T>
  static bool IsA(const TWizardPage* Page) {
    return dynamic_cast<const T*>(Page) != nullptr;
  }
  TTest FTest = nullptr;
};

template <class T>
TWizardPageClass PageClass() {
  return TWizardPageClass::Of<T>();
}

// A page: a form laid into the main window's page area. Its caption is the
// window title (windowTitle), shown by the main window above the page.
class TWizardPage : public TBaseForm {
 public:
  explicit TWizardPage(QWidget* Parent = nullptr);
  ~TWizardPage() override;

  // Leaves its present list and joins the end of AOwner's (nullptr: none).
  void SetOwner(TWizardPages* AOwner);
  TWizardPages* Owner() const { return FOwner; }
  // The position in the owner's list, -1 without one.
  int Index() const;

  virtual QString Info() const { return {}; }
  // The main window is closing.
  virtual void CloseEvent() {}
  // Next was pressed on this page: validate, act, and name the next page in
  // Controller().NextPageClass; raising keeps the wizard on the page.
  virtual void Next() {}
  // Back was pressed on this page.
  virtual void Prev() {}
  // Settings to controls.
  virtual void UpdatePage() {}
  virtual void SetDefaults() {}
  // Controls to settings.
  virtual void UpdateObject() {}
  // Home was pressed on this page.
  virtual void Home() {}
  // The page has just been made visible by the main window (its show
  // handler); raising shows the error with the page on screen.
  virtual void FormShow() {}
  // The page area was resized.
  virtual void FormResize() {}
  // While its Next runs work that a close may stop: the question asked
  // first (empty: nothing to stop, the close waits for the Next).
  virtual QString StopQuestion() const { return {}; }
  // The close was confirmed: the work ends after the command in progress.
  virtual void StopWork() {}

  // The page Back returns to.
  TWizardPage* PrevPage = nullptr;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  TWizardPages* FOwner = nullptr;
};

// The pages in their order; the list owns them.
class TWizardPages {
 public:
  TWizardPages() = default;
  ~TWizardPages();
  TWizardPages(const TWizardPages&) = delete;
  TWizardPages& operator=(const TWizardPages&) = delete;

  int Count() const { return static_cast<int>(FList.size()); }
  TWizardPage* GetItem(int Index) const;
  TWizardPage* Items(int Index) const { return GetItem(Index); }
  int IndexOf(const TWizardPage* Item) const;
  // The first page whose Tag equals ATag, -1 when none.
  int PageIndexByTag(int ATag) const;
  // The first page of that class or a class derived from it, nullptr when none.
  TWizardPage* PageByClass(const TWizardPageClass& AClass) const;
  int IndexOfClass(const TWizardPageClass& AClass) const;
  // That operation on every page, in list order.
  void CloseEvent();
  void UpdatePage();
  void UpdateObject();

 private:
  friend class TWizardPage;
  void InsertItem(TWizardPage* Item);
  void RemoveItem(TWizardPage* Item);
  std::vector<TWizardPage*> FList;
};
