#pragma once
// The service dialog: device operations that are no settings (initialisation,
// a picture, a font, files on the SD card), a page each, listed on the left.

#include <memory>

#include "platform/ui/FramePlace.h"
#include "settings/ui/ParamPage.h"

class QPushButton;
class TPageListPanel;

class TfmService : public TBaseForm {
 public:
  // Makes the four pages, has them read the driver's values and shows the
  // first one.
  TfmService(QWidget* Owner, IVelkor49* Driver);
  ~TfmService() override;

  TParamPages& Pages() { return *FPages; }
  void ShowPage(int Index);
  // Every page reads the driver's values again.
  void UpdatePage();
  void UpdateObject();

  TPageListPanel* pnlList;
  QPushButton* btnOK;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 private:
  void Layout();

  // Wider than the frame that opens it, the dialog is placed by the frames:
  // again as the window manager gives its own.
  std::unique_ptr<velkor::ui::TFramePlacer> FPlacer;

  ComPtr<IVelkor49> FDriver;
  std::unique_ptr<TParamPages> FPages;
};
