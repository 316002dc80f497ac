#pragma once
// The window tests of the pages around the registration: the main window on
// the emulator with a page of the flow shown as its Next would show it, the
// registration data of a new device, the device's table writes and FN
// commands read back from what it received.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "platform/ui/testing/WindowTests.h"
#include "wizard/tests/WizardTestSupport.h"
#include "wizard/untController.h"
#include "wizard/untRegParams.h"

namespace wizardtest {

class TExecPagesTest : public TWizardTest {
 protected:
  // The window started and the shared driver object aimed at the emulator.
  void Start() {
    StartMain();
    UseEmulator();
  }

  // Shows the page of class T as the Next of the page shown would.
  template <class T>
  T* Go() {
    T* page = Controller().FindPage<T>();
    EXPECT_NE(page, nullptr);
    if (page == nullptr) return nullptr;
    page->PrevPage = Controller().CurrentPage;
    Controller().NextPageClass = PageClass<T>();
    Controller().CurrentPage = page;
    velkor::ui::RunHandler([&] { Main().ShowPage(page->Index()); });
    return page;
  }

  // A new device's registration data, every check digit right: the
  // emulator's own INNs fail theirs.
  static TRegParams NewRegistration() {
    TRegParams p;
    p.FirstTime = true;
    p.NewFN = false;
    p.OFDEnabled = true;
    p.INN = "7701234560";
    p.RNM = "0000000001036455";
    p.User = "ООО \"Ромашка\"";
    p.Cashier = "Иванов И.И.";
    p.Address = "г. Москва, ул. Садовая, 5";
    p.PayPlace = "Магазин 2";
    p.SenderEmail = "shop@example.ru";
    p.TaxOfficeURL = "www.nalog.gov.ru";
    p.OFDName = "ОФД Пример";
    p.OFDUrl = "www.ofd.example.ru";
    p.OFDINN = "7709876545";
    p.OFDServer = "ofd.example.ru";
    p.OFDPort = 7790;
    p.TaxSystem = 1;
    p.WorkMode = 0;
    p.WorkModeEx = 0;
    p.Agent = 0;
    p.ReasonCode = 4;
    p.FFD = 4;
    p.ServerKM = "km.example.ru";
    p.PortKM = 7791;
    p.ReasonCodesEx = 0;
    return p;
  }

  // The device's table writes ("1E t.r.f") and FN commands ("FF05" …) in
  // the order received.
  std::vector<std::string> Writes() {
    std::vector<std::string> out;
    for (const std::string& c : Dev().Received()) {
      const uint16_t code = EmulatorDevice::CodeOf(c);
      if (code == 0x1E && c.size() >= 9) {
        out.push_back(fmt::format("1E {}.{}.{}", static_cast<uint8_t>(c[5]),
                                  static_cast<uint8_t>(c[6]) | static_cast<uint8_t>(c[7]) << 8,
                                  static_cast<uint8_t>(c[8])));
      } else if (code == 0xFE && c.size() >= 2 && static_cast<uint8_t>(c[1]) == 0xF5) {
        out.push_back("FEF5");
      } else if (code >= 0xFF00 && code != 0xFF01) {
        out.push_back(fmt::format("{:04X}", code));
      }
    }
    return out;
  }

  // The value bytes of the last write of table.row.field; empty when none.
  std::string Written(int Table, int Row, int Field) {
    std::string value;
    for (const std::string& c : CommandsOf(0x1E))
      if (c.size() >= 9 && static_cast<uint8_t>(c[5]) == Table &&
          (static_cast<uint8_t>(c[6]) | static_cast<uint8_t>(c[7]) << 8) == Row &&
          static_cast<uint8_t>(c[8]) == Field)
        value = c.substr(9);
    return value;
  }

  QStringList MemoLines(const QString& Name = "Memo") {
    auto* memo = Find<QPlainTextEdit>(Name);
    return memo == nullptr ? QStringList() : memo->toPlainText().split('\n');
  }
};

}  // namespace wizardtest
