// The wizard's window: its caption, the pages in the order of the flow, the
// first page on the driver as installed.

#include <QLabel>
#include <QPushButton>
#include <string>
#include <vector>

#include "wizard/tests/WizardTestSupport.h"
#include "wizard/untDriver.h"

namespace wizardtest {
namespace {

class WizardFrame : public TWizardTest {};

TEST_F(WizardFrame, StartsOnTheFirstPageWithEveryPageOfTheFlowInItsPlace) {
  TfmMain& m = StartMain();
  EXPECT_EQ(m.windowTitle().toStdString(), "Корват: Velwizard 5.20.0.0 (64-bit)");
  EXPECT_EQ(Index(), 0);
  EXPECT_EQ(Caption(), "Подключите устройство");
  EXPECT_EQ(Controller().CurrentPage, PageAt(0));
  EXPECT_FALSE(Enabled("btnPrev"));
  EXPECT_TRUE(Enabled("btnNext"));
  EXPECT_TRUE(m.btnNext->isDefault());
  EXPECT_FALSE(Visible("lblInfo"));
  ASSERT_NE(DriverObject(), nullptr);
  EXPECT_EQ(DriverObject()->Get_OFDExchangeSuspended(), VARIANT_TRUE);

  const std::vector<std::pair<std::string, std::string>> pages = {
      {"fmConnectDevice", "Подключите устройство"},
      {"fmSearchDevice", "Поиск устройств"},
      {"fmSelectWorkType", "Выберите тип работы"},
      {"fmSelectClientType", "Выберите тип работы"},
      {"fmEnterSerial", "Введите заводской номер"},
      {"fmOFDParams", "Настройки ОФД"},
      {"fmUserParams", "Настройки места установки ККТ"},
      {"fmWorkMode", "Тип налогообложения и режим работы ККТ"},
      {"fmINN", "Введите ИНН и РНМ ККТ"},
      {"fmFiscalizationBefore", "Регистрация ККТ"},
      {"fmFiscalizationInfo", "Печать чека о фискализации"},
      {"fmSelectNetType", "Выберите тип подключения к ОФД"},
      {"fmEthernetParams", "Параметры Ethernet"},
      {"fmRNDISParams", "Настройки подключения RNDIS"},
      {"fmWiFiParams", "Настройки подключения WiFi"},
      {"fmCheckRNDIS", "Проверка связи по RNDIS"},
      {"fmOFDExchangeState", "Проверка отправки данных в ОФД"},
      {"fmFinalMessage", "Завершение"},
      {"fmSelectPortType", "Выберите тип подключения к ККТ"},
      {"fmTCPParams", "Параметры подключения по TCP"},
      {"fmCheckEthernet", "Проверка связи по Ethernet"},
      {"fmBeforeCloseFN", "Закрытие архива ФН"},
      {"fmFFD", "Версия ФФД"},
      {"fmCloseFN", "Закрытие архива ФН"},
      {"fmKKTParamsQ8", "Сохранить параметры ФР (Q8)"},
      {"fmOpenRegParamsQ8", "Открыть файл с парметрами (Q8)"},
      {"FmCheckStatusBeforeCloseFN", "Проверка состояния"},
      {"fmRegParamsQ8", "Параметры регистрации (Q8)"},
      {"fmCalculationStateReport", "Отчет о текущем состоянии расчетов"},
      {"FmCheckStatusBeforeCloseFN", "Проверка состояния"},
      {"FmCheckStatusBeforeRegistration", "Проверка состояния"},
      {"FmCheckStatusBeforeReRegistration", "Проверка состояния"},
  };
  ASSERT_EQ(m.Pages().Count(), static_cast<int>(pages.size()));
  for (int i = 0; i < m.Pages().Count(); ++i) {
    TWizardPage* p = PageAt(i);
    EXPECT_EQ(p->objectName().toStdString(), pages[i].first) << i;
    EXPECT_EQ(p->windowTitle().toStdString(), pages[i].second) << i;
    EXPECT_EQ(p->Index(), i);
    EXPECT_EQ(p->parentWidget(), m.pnlSite);
    EXPECT_EQ(p->isVisible(), i == 0) << i;
  }
  SaveScreenshot("wiz_connect_device_start");
  NoBoxes();
}

}  // namespace
}  // namespace wizardtest
