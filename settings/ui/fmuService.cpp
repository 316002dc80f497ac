#include "settings/ui/fmuService.h"

#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>

#include "platform/ui/Forms.h"
#include "settings/ui/fmuLoadFileOnSDCard.h"
#include "settings/ui/fmuLoadFont.h"
#include "settings/ui/fmuParams.h"
#include "settings/ui/fmuPicture.h"
#include "settings/ui/fmuServiceInitialize.h"

namespace servicedlg {

constexpr int kMargin = 8;
constexpr int kButtonsHeight = 41;

}  // namespace servicedlg

TfmService::TfmService(QWidget* Owner, IVelkor49* Driver)
    : TBaseForm(Owner), FDriver(Driver), FPages(std::make_unique<TParamPages>(Driver)) {
  using servicedlg::kButtonsHeight;
  setObjectName("fmService");
  setWindowTitle(ResText("Сервис"));
  // Only the system menu: no help or context button.
  setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  resize(503, 341);
  // The design minimum less the window frame, which a widget's size leaves out.
  setMinimumSize(455, 336);

  pnlList = new TPageListPanel(*FPages, this);
  pnlList->resize(width(), height() - kButtonsHeight);
  btnOK = FormButton(this, "btnOK", "Закрыть");
  btnOK->setFixedSize(75, 25);
  Layout();

  pnlList->OnChoose = [this](int Index) { velkor::ui::RunHandler([&] { ShowPage(Index); }); };
  velkor::ui::SetModalResult(btnOK, velkor::ui::mrOk);
  velkor::ui::SetDefaultButtons(*this, nullptr, btnOK);

  pnlList->AddPage(PageClass<TfmServiceInitialize>());
  pnlList->AddPage(PageClass<TfmPicture>());
  pnlList->AddPage(PageClass<TfmLoadFont>());
  pnlList->AddPage(PageClass<TfmLoadFileOnSDCard>());
  pnlList->UpdatePages();
  FPages->UpdatePage();
  ShowPage(0);
}

TfmService::~TfmService() {
  // The pages go first, while their panel still stands.
  FPages.reset();
}

void TfmService::ShowPage(int Index) {
  pnlList->ShowPage(Index);
}

void TfmService::UpdatePage() {
  FPages->UpdatePage();
}

void TfmService::UpdateObject() {
  FPages->UpdateObject();
}

void TfmService::Layout() {
  using servicedlg::kButtonsHeight;
  using servicedlg::kMargin;
  pnlList->setGeometry(0, 0, width(), std::max(0, height() - kButtonsHeight));
  btnOK->move(width() - kMargin - btnOK->width(), height() - kButtonsHeight + 8);
}

void TfmService::showEvent(QShowEvent* Event) {
  TBaseForm::showEvent(Event);
  // Centred on the screen: wider than the frame, it would hang off a
  // screen's edge over a frame that stands near it.
  velkor::ui::CentreFrame(*this);
  FPlacer = std::make_unique<velkor::ui::TFramePlacer>(
      *this, [this] { velkor::ui::CentreFrame(*this); });
}

void TfmService::hideEvent(QHideEvent* Event) {
  FPlacer.reset();
  TBaseForm::hideEvent(Event);
}

void TfmService::resizeEvent(QResizeEvent* Event) {
  TBaseForm::resizeEvent(Event);
  Layout();
}
