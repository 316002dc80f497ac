#pragma once
// The property frame: the pages of one or more objects in one modal dialog
// with OK, Cancel and Apply, as OleCreatePropertyFrame shows them. The COM
// class (CLSID_PropertyFrame) is registered by the dialog library.

#include <QDialog>
#include <functional>
#include <vector>

#include "platform/com/PropertyFrame.h"

class QPushButton;
class QTabBar;

namespace velkor::ui {

class TfmPropertyFrame : public QDialog {
 public:
  explicit TfmPropertyFrame(QWidget* Parent = nullptr);
  ~TfmPropertyFrame() override;

  // Hands the objects to the pages, lays them out and runs the frame; a
  // page's failure before the frame shows is the result.
  HRESULT Execute(const OCPFIPARAMS& Params, IPropertyPage* const* Pages);
  // A page reported changes.
  void PageChanged();

  QTabBar* tabPages;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QPushButton* btnApply;

 private:
  struct TPage;
  // Apply on every page; the first failure selects its page and stops.
  bool ApplyPages();
  void UpdateApply();
  void SelectPage(int Index);
  void Release();

  std::vector<TPage> FPages;
  QString FCaption;
  int FCurrent = -1;
};

// The frame's texts in the caller's language (its captions are written in
// Russian); asked each time a frame is made. Without one the frame shows them
// as written.
using TFrameTexts = std::function<QString(const char* Text)>;

// Registers the frame class in the calling library, with its texts.
bool RegisterPropertyFrame(TFrameTexts Texts = {});

}  // namespace velkor::ui
