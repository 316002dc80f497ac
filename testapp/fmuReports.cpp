/*
 * Connects each button to a driver command and shows what the device answers, where the answer
 * holds more than a result. Ten plain reports share one handler, Report, which receives the driver
 * method to call. Opening a shift and the settlement report have handlers of their own, because
 * they read further values from the driver afterwards and list them in memResult. Each handler
 * clears the memo first, so it never shows the answer to an earlier command.
 */
#include "testapp/fmuReports.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "platform/ui/Forms.h"
#include "testapp/MemoReport.h"
#include "testapp/untDriver.h"
#include "testapp/untFNTexts.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace fmuReports {
namespace {

// The model that reports the state of its key update after opening a shift.
constexpr int kKeyUpdateModel = 254;
// Shared by the lines of the settlement report, so that they are laid out with one name width.
constexpr int kNameWidth = 24;

}  // namespace

// Code alone chooses the first line, while the two lowest bits of Status decide on the second. The
// two are independent: the failure note can follow any first line, including the one that reports
// no errors.
std::string KeyUpdateText(int Code, int Status) {
  // Unsigned, so that the shift below brings in zeros and not copies of a sign bit.
  const auto status = static_cast<uint32_t>(Status);
  std::string text;
  switch (Code) {
    case 0:
      // The count of keys sits above the two flag bits: a Status of 20 is 10100 in binary, which
      // gives 5 keys and no note.
      text = fmt::sprintf(GetRes("ОБНОВЛЕНО КЛЮЧЕЙ: %d, ОШИБОК НЕТ"), status >> 2);
      break;
    case 254:
      text = GetRes("Обновление не требуется");
      break;
    case 255:
      text = GetRes("НЕТ СВЯЗИ");
      break;
    default:
      text = untFNTexts::FNErrorToStr(Code);
      break;
  }
  // Either bit brings the note, and bit 1 chooses the longer wording with the advice to call
  // support. Status 21 adds the short one; 22 and 23 add the long one.
  if ((status & 3) != 0) {
    text += '\n';
    text += GetRes((status & 2) != 0 ? "Обновление ключей проверки не выполнено. Обратитесь в "
                                       "службу технической поддержки"
                                     : "Обновление ключей проверки не выполнено.");
  }
  return text;
}

}  // namespace fmuReports

TfmReports::TfmReports(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmReports");
  setWindowTitle(ResText("Отчеты"));
  setMinimumSize(457, 288);

  btnPrintReportWithoutCleaning =
      FormButton(this, "btnPrintReportWithoutCleaning", "Снять отчёт без гашения");
  btnPrintReportWithCleaning = FormButton(this, "btnPrintReportWithCleaning", "Закрыть смену");
  btnPrintDepartmentReport = FormButton(this, "btnPrintDepartmentReport", "Снять отчёт по отделам");
  btnPrintTaxReport = FormButton(this, "btnPrintTaxReport", "Снять отчет по налогам");
  btnPrintOperationReg = FormButton(this, "btnPrintOperationReg", "Печать операционных регистров");
  btnPrintZReportInBuffer =
      FormButton(this, "btnPrintZReportInBuffer", "Снять отчёт с гашением в буфер");
  btnPrintZReportFromBuffer =
      FormButton(this, "btnPrintZReportFromBuffer", "Распечатать отчёт с гашением из буфера");
  btnPrintCashierReport = FormButton(this, "btnPrintCashierReport", "Снять отчёт по кассирам");
  btnPrintHourlyReport = FormButton(this, "btnPrintHourlyReport", "Снять отчёт почасовой");
  btnPrintWareReport = FormButton(this, "btnPrintWareReport", "Снять отчёт по товарам");
  btnOpenSession = FormButton(this, "btnOpenSession", "Открыть смену");
  btnFNBuildCalculationStateReport =
      FormButton(this, "btnFNBuildCalculationStateReport", "Отчет о состоянии расчетов");
  memResult = NewReportMemo(this, true);
  memResult->setObjectName("memResult");
  memResult->setMinimumSize(425, 58);

  // Row by row, the two columns of the page. Both arrays must keep the six entries that the loop
  // below counts on.
  QPushButton* const left[] = {btnPrintReportWithoutCleaning, btnPrintReportWithCleaning,
                               btnPrintDepartmentReport,      btnPrintTaxReport,
                               btnPrintOperationReg,          btnOpenSession};
  QPushButton* const right[] = {btnPrintZReportInBuffer, btnPrintZReportFromBuffer,
                                btnPrintCashierReport,   btnPrintHourlyReport,
                                btnPrintWareReport,      btnFNBuildCalculationStateReport};
  auto* grid = new QGridLayout;
  for (int row = 0; row < 6; ++row) {
    grid->addWidget(left[row], row, 0);
    grid->addWidget(right[row], row, 1);
  }
  auto* page = new QVBoxLayout(this);
  page->addLayout(grid);
  page->addWidget(memResult, 1);

  // The commands that need nothing beyond the call itself. A further report of this kind takes one
  // more line here, besides its button.
  const std::pair<QPushButton*, int32_t (TDriver::*)()> reports[] = {
      {btnPrintReportWithoutCleaning, &TDriver::PrintReportWithoutCleaning},
      {btnPrintReportWithCleaning, &TDriver::PrintReportWithCleaning},
      {btnPrintDepartmentReport, &TDriver::PrintDepartmentReport},
      {btnPrintTaxReport, &TDriver::PrintTaxReport},
      {btnPrintOperationReg, &TDriver::PrintOperationReg},
      {btnPrintZReportInBuffer, &TDriver::PrintZReportInBuffer},
      {btnPrintZReportFromBuffer, &TDriver::PrintZReportFromBuffer},
      {btnPrintCashierReport, &TDriver::PrintCashierReport},
      {btnPrintHourlyReport, &TDriver::PrintHourlyReport},
      {btnPrintWareReport, &TDriver::PrintWareReport},
  };
  // The member pointer is copied into the lambda by an init-capture, since C++17 does not let a
  // lambda capture a structured binding by its plain name.
  for (const auto& [button, member] : reports)
    velkor::ui::OnEvent(button, &QPushButton::clicked, this,
                        [this, member = member] { Report(member); });
  velkor::ui::OnEvent(btnOpenSession, &QPushButton::clicked, this,
                      [this] { btnOpenSessionClick(); });
  velkor::ui::OnEvent(btnFNBuildCalculationStateReport, &QPushButton::clicked, this,
                      [this] { btnFNBuildCalculationStateReportClick(); });
}

void TfmReports::Report(int32_t (TDriver::*Member)()) {
  // Lives to the end of the handler, so its effect covers the whole driver call and ends on every
  // way out.
  TButtonsOff off(*this);
  memResult->clear();
  (Driver().*Member)();
}

void TfmReports::btnOpenSessionClick() {
  TButtonsOff off(*this);
  memResult->clear();
  TDriver& d = Driver();
  Check(d.OpenSession());
  // For other models the work is done: the shift is open and the memo stays empty.
  if (d.GetModelID() != fmuReports::kKeyUpdateModel) return;
  // The status request comes after the opening and before the two key-update getters below, which
  // are read from the driver once it has answered.
  Check(d.GetShortECRStatus());
  // From the start of its lines: the long ones run past the memo's width.
  TMemoReport memo(memResult, false);
  memo.CaretToStart();
  memo.AddRaw("Состояние обновления ключей:");
  memo.AddRaw(fmuReports::KeyUpdateText(d.Get_UpdateKeysResultCode(), d.Get_UpdateKeysStatus()));
}

void TfmReports::btnFNBuildCalculationStateReportClick() {
  TButtonsOff off(*this);
  memResult->clear();
  TDriver& d = Driver();
  // The report must be built first: the getters below take their values from the driver after this
  // call.
  Check(d.FNBuildCalculationStateReport());
  TMemoReport memo(memResult, false);
  memo.CaretToStart();
  // The casts print the numbers as unsigned 32-bit values: one with the top bit set would
  // otherwise come out negative, and -1 is shown as 4294967295.
  memo.AddPair("Номер ФД", std::to_string(static_cast<uint32_t>(d.Get_DocumentNumber())),
               fmuReports::kNameWidth);
  memo.AddPair("Фискальный признак", std::to_string(static_cast<uint32_t>(d.Get_FiscalSign())),
               fmuReports::kNameWidth);
  memo.AddPair("Кол-во неподтвержденных документов",
               std::to_string(static_cast<uint32_t>(d.Get_DocumentCount())),
               fmuReports::kNameWidth);
  // The answer carries a date alone: the driver's time is another answer's.
  memo.AddPair("Дата первого неподтвержденного документа", DateToStr(d.Get_Date()),
               fmuReports::kNameWidth);
}
