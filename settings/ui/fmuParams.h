#pragma once
// The additional-settings dialog: numbered page captions on the left, the
// chosen settings page on the right. The list-and-panel part is a widget of
// its own, which the service dialog hosts as well.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/DriverError.h"
#include "settings/ui/ParamPage.h"

class QFrame;
class QListWidget;
class QPushButton;
class QScrollArea;

// How a host makes one of its pages (hosts keep page classes, not pages).
using TPageClass = std::function<TParamPage*()>;
template <class T>
TPageClass PageClass() {
  return [] { return new T(); };
}

// The page list and the panel that shows one page of it. The pages belong
// to the TParamPages given; the panel only lays them out.
class TPageListPanel : public QWidget {
 public:
  TPageListPanel(TParamPages& Pages, QWidget* Parent);

  // Makes a page of the class, puts it into the list and the panel; the
  // window grows to the page's size and cannot be made smaller afterwards.
  TParamPage* AddPage(const TPageClass& PageClass);
  // One line a page, "%.2d. %s" with its number and caption.
  void UpdatePages();
  // Shows the page at Index (none when outside the list) and hides the one
  // shown before.
  void ShowPage(int Index);
  // The page shown, nullptr when none.
  TParamPage* Shown() const;
  int Index() const { return FIndex; }
  // A line chosen by the user: its index.
  std::function<void(int)> OnChoose;

  QListWidget* ListBox;
  // The pages' panel, inside the box that scrolls it.
  QScrollArea* sbData;
  QWidget* pnlData;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void Layout();

  TParamPages& FPages;
  int FIndex = -1;
};

class TfmParams : public TBaseForm {
 public:
  // Makes every page of PageClasses in that order, fills the list and shows
  // the page of the driver's ParamsPageIndex.
  TfmParams(IVelkor49* Driver, const std::vector<TPageClass>& PageClasses,
            QWidget* Parent = nullptr);
  ~TfmParams() override;

  TParamPages& Pages() { return *FPages; }
  void ShowPage(int Index) { pnlList->ShowPage(Index); }
  void UpdatePage();
  void UpdateObject();
  // The error of the last OK whose save failed; none once a save worked.
  const std::optional<EDriverError>& SaveError() const { return FSaveError; }

  TPageListPanel* pnlList;
  QFrame* Bevel1;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QPushButton* btnSetDefault;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void Layout();
  void ListBoxClick(int Index);
  void btnSetDefaultClick();
  void btnOKClick();

  ComPtr<IVelkor49> FDriver;
  std::unique_ptr<TParamPages> FPages;
  std::optional<EDriverError> FSaveError;
};
