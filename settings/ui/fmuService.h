#pragma once
// The service dialog: device operations that are no settings (initialisation,
// a picture, a font, files on the SD card), a page each, listed on the left.

#include <memory>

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

 private:
  void Layout();

  ComPtr<IVelkor49> FDriver;
  std::unique_ptr<TParamPages> FPages;
};
