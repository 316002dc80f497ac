/*
 * Relays the pages' navigation requests to the main window and gives the process its single
 * controller. While no main window is set, the relays do nothing and the page lookup gives
 * nullptr, so a caller need not test for one.
 */
#include "wizard/untController.h"

#include "wizard/fmuMain.h"
#include "wizard/fmuSelectWorkType.h"

TController& Controller() {
  static TController* controller = new TController();
  return *controller;
}

void TController::Next() {
  if (FMain) FMain->Next();
}

void TController::Prev() {
  if (FMain) FMain->Prev();
}

void TController::Home() {
  // Set before the window is tested, so the page Next goes to is recorded even without a window.
  NextPageClass = PageClass<TfmSelectWorkType>();
  if (FMain == nullptr) return;
  // The page shown is the one whose Next the next Next runs.
  CurrentPage = FMain->Pages().GetItem(0);
  FMain->ShowPage(0);
}

void TController::EnableNext(bool AEnable) {
  if (FMain) FMain->EnableNext(AEnable);
}

void TController::EnablePrev(bool AEnable) {
  if (FMain) FMain->EnablePrev(AEnable);
}

void TController::EnableHome(bool AEnable) {
  if (FMain) FMain->EnableHome(AEnable);
}

void TController::EnableSettings(bool AEnable) {
  if (FMain) FMain->EnableSettings(AEnable);
}

TWizardPage* TController::FindPageByClass(const TWizardPageClass& APage) {
  return FMain ? FMain->Pages().PageByClass(APage) : nullptr;
}

void TController::ClearRegParams() {
  TRegParams& r = RegParams;
  r.INN.clear();
  r.RNM.clear();
  r.User.clear();
  r.Cashier.clear();
  r.Address.clear();
  r.AutomatNumber.clear();
  r.TaxOfficeURL.clear();
  r.SenderEmail.clear();
  r.PayPlace.clear();
  r.OFDName.clear();
  r.OFDUrl.clear();
  r.OFDINN.clear();
  r.OFDServer.clear();
  r.CashierINN.clear();
  // 255 marks a choice as not made, while the port uses 0, which ParsePort never accepts as a
  // port.
  r.TaxSystem = 255;
  r.Agent = 255;
  r.WorkMode = 255;
  r.WorkModeEx = 255;
  r.ReasonCode = 255;
  r.FFD = 255;
  r.OFDPort = 0;
}
