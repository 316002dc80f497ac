/*
 * Puts registration data into the device's tables, runs the registration or re-registration
 * report, and words the message for one that ended early. WriteRegistration measures the texts
 * through CheckTextFits, then sends field after field and opens the report. The progress record it
 * fills on the way is what RegistrationFailureText later reads to tell how far the device got. The
 * order matters: measuring precedes the first write, the tables precede the report, and a failure
 * inside the begun report tries to cancel the document before the error goes on.
 */
#include "wizard/untRegistration.h"

#include <fmt/format.h>

#include <stdexcept>
#include <vector>

#include "foundation/LangUtils.h"
#include "foundation/TextEncoding.h"
#include "wizard/untDriver.h"
#include "wizard/untRegParams.h"

using velkor::client::TVelkor;

namespace {

constexpr int kReportTimeoutMs = 10000;
constexpr int kTagCashierINN = 1203;
constexpr int kTagAgent = 1057;
// Codes as FFDVersionName names them: 2 is 1.05, 4 is 1.2. The code below also compares them by
// order, so a newer version must keep a higher code.
constexpr int kFFD105 = 2;
constexpr int kFFD12 = 4;

// One text the registration writes into row 1, with the name the slip shows
// it under.
struct TTextField {
  int Table;
  int Field;
  // Points into the caller's TRegParams, so a record must not outlive it.
  const std::string* Value;
  const char* Label;
};

}  // namespace

void CheckTextFits(int Table, int Field, const std::string& Text, const std::string& Label) {
  TVelkor& d = Driver();
  // Table and field select what GetFieldStruct describes, so they are set before it; type and size
  // are read after it.
  d.Set_TableNumber(CorrectTableNumber(Table));
  d.Set_FieldNumber(Field);
  CheckResult(d.GetFieldStruct());
  if (d.Get_FieldType() == VARIANT_FALSE) return;
  // The driver sends the text in the system's code page, one byte a character.
  const int size = d.Get_FieldSize();
  // Measured after conversion, since "Кассир" is 12 bytes in UTF-8 but 6 in a Cyrillic code page.
  // A text exactly as long as the field still fits.
  if (static_cast<int>(UnicodeToAnsi(Text, CP_ACP).size()) <= size) return;
  throw std::runtime_error(
      fmt::format(fmt::runtime(GetRes("Значение \"{}\" длиннее поля ККТ ({} байт)")), Label, size));
}

void WriteRegistration(const TRegParams& P, TRegistrationProgress* Progress) {
  TRegistrationProgress own;
  TRegistrationProgress& done = Progress != nullptr ? *Progress : own;
  const auto checkStop = [&done] {
    if (done.CheckStop) done.CheckStop();
  };
  // Shown as it goes out: from then on the device may hold it.
  const auto writing = [&done](const std::string& Label) {
    done.WriteSent = true;
    if (done.Writing) done.Writing(Label);
  };
  // One field written: a stop asked meanwhile ends the work before the next.
  const auto write = [&](const std::string& Label, const std::function<void()>& Call) {
    // The label enters Written after Call returns. A Call that raises therefore leaves WriteSent
    // true and its label missing, which marks a write with an unknown outcome.
    checkStop();
    writing(Label);
    Call();
    done.Written.push_back(Label);
  };
  TVelkor& d = Driver();
  const bool core = IsVazuRovo();
  const bool automat = P.HasWorkMode(wmAutomatic);

  const std::vector<TTextField> texts = {
      {18, 7, &P.User, "Пользователь"},
      {18, 8, &P.Cashier, "Кассир"},
      {18, 9, &P.Address, "Адрес расчета"},
      {18, 10, &P.OFDName, "Имя ОФД"},
      {18, 11, &P.OFDUrl, "Сайт ОФД"},
      {18, 12, &P.OFDINN, "ИНН ОФД"},
      {18, 13, &P.TaxOfficeURL, "Сайт налог. органа"},
      {18, 14, &P.PayPlace, "Место расчета"},
      {18, 15, &P.SenderEmail, "E-mail отправит."},
  };
  const TTextField automatNumber{core ? 16 : 24, 1, &P.AutomatNumber, "Номер автомата"};
  const TTextField ofdServer{19, 1, &P.OFDServer, "Сервер ОФД"};
  const TTextField serverKM{19, 5, &P.ServerKM, "Сервер КМ"};

  // Every text is measured before the first write.
  std::vector<TTextField> measured = texts;
  // These conditions repeat those of the matching writes below, so a text that will not be sent
  // cannot refuse the registration. A new conditional text needs both places.
  if (automat) measured.push_back(automatNumber);
  if (P.OFDEnabled) measured.push_back(ofdServer);
  if (P.FFD == kFFD12) measured.push_back(serverKM);
  for (const TTextField& t : measured) CheckTextFits(t.Table, t.Field, *t.Value, GetRes(t.Label));

  SetWorkingTimeout(kReportTimeoutMs);
  if (core)
    write(fmt::format(fmt::runtime(GetRes("Таблица {}, поле {}")), 10, 32),
          [] { WriteTableInt(10, 1, 32, 1); });
  // The version takes two writes on some models: the device holds it once
  // the first is acknowledged.
  const std::string ffd = GetRes("Версия ФФД");
  // Done by hand, as write would record the name only after the whole call returned: if the second
  // write fails, the callback has already put the version into Written.
  checkStop();
  writing(ffd);
  SetFFDVersion(P.FFD, [&] { done.Written.push_back(ffd); });
  for (const TTextField& t : texts)
    write(GetRes(t.Label), [&] { WriteTableStr(t.Table, 1, t.Field, *t.Value); });
  // The work mode goes to field 21 of table 18, or of table 13 where core is set; the reason codes
  // in field 22 follow the same split.
  if (!core) {
    if (P.FFD == kFFD105)
      write(GetRes("Признак агента (ФФД 1.05)"), [&] { WriteTableInt(18, 1, 16, P.Agent); });
    write(GetRes("Режим работы"), [&] { WriteTableInt(18, 1, 21, P.WorkModeEx); });
  } else {
    write(GetRes("Режим работы"), [&] { WriteTableInt(13, 1, 21, P.WorkModeEx); });
  }
  if (automat)
    write(GetRes(automatNumber.Label),
          [&] { WriteTableStr(automatNumber.Table, 1, 1, P.AutomatNumber); });
  // Skipped for a first registration and for version codes up to 2; codes 3 and 4 pass.
  if (!P.FirstTime && P.FFD > kFFD105)
    write(GetRes("Коды причин изменения сведений о ККТ"),
          [&] { WriteTableIntRow1(core ? 13 : 18, 22, static_cast<int>(P.ReasonCodesEx)); });
  if (P.OFDEnabled) {
    write(GetRes(ofdServer.Label), [&] { WriteTableStr(19, 1, 1, P.OFDServer); });
    write(GetRes("Порт сервера ОФД"), [&] { WriteTableInt(19, 1, 2, P.OFDPort); });
  }
  if (P.FFD == kFFD12) {
    write(GetRes(serverKM.Label), [&] { WriteTableStr(19, 1, 5, P.ServerKM); });
    write(GetRes("Порт сервера KM"), [&] { WriteTableInt(19, 1, 6, P.PortKM); });
  }

  // FirstTime outranks NewFN: with both set the type is 0, not 1. The report's name below is
  // chosen by the same nesting.
  d.Set_ReportTypeInt(P.FirstTime ? 0 : P.NewFN ? 1 : 2);
  checkStop();
  writing(GetRes(P.FirstTime ? "Отчет о регистрации"
                 : P.NewFN   ? "Отчет об изменении параметров регистрации в связи с заменой ФН"
                           : "Отчет об изменении параметров регистрации"));
  // Stands before the try: if the begin itself raises, ReportBegun stays false and no cancel is
  // sent.
  BeginRegistrationReport();
  done.ReportBegun = true;
  try {
    // From here a stop raises inside the try, so it cancels the open document like any other
    // failure.
    checkStop();
    if (!P.CashierINN.empty()) SendTagStr(kTagCashierINN, P.CashierINN);
    checkStop();
    // Where core is set, the agent sign travels as a tag in the open document, and a zero is left
    // out; otherwise it was written to table 18 above, zero included.
    if (P.FFD == kFFD105 && P.Agent != 0 && core) SendTagByte(kTagAgent, P.Agent);
    d.Set_INN(P.INN);
    d.Set_KKTRegistrationNumber(P.RNM);
    d.Set_TaxType(P.TaxSystem);
    d.Set_WorkMode(P.WorkMode);
    // A replaced FN forces reason 1, whatever ReasonCode holds.
    d.Set_RegistrationReasonCode(P.NewFN ? 1 : P.ReasonCode);
    d.WaitForPrinting();
    checkStop();
    // Set before the call, so a report whose answer is lost still counts as sent.
    done.ReportSent = true;
    // A replaced FN takes the registration command, except where core is set: there it goes as a
    // re-registration.
    if (P.FirstTime || (P.NewFN && !core))
      BuildRegistrationReport();
    else
      BuildReregistrationReport();
  } catch (...) {
    // The first error is the one shown: the cancel's own outcome is not.
    try {
      // A nonzero result or a raise leaves the flag false, and the failure text then warns about
      // the document.
      done.ReportCancelled = d.FNCancelDocument() == 0;
    } catch (...) {
    }
    throw;
  }
}

std::string RegistrationFailureText(const std::string& Error, const TRegistrationProgress& Done,
                                    TRegistrationEnd End) {
  const bool closing = End == TRegistrationEnd::Closing;
  // The report needs no mention in this branch: the nine texts are written before it begins, so an
  // empty Written means it never began.
  if (Done.Written.empty()) {
    // A write that got no answer may have been taken: nothing to promise.
    if (End == TRegistrationEnd::Refused || Done.WriteSent) return Error;
    return Error + "\n\n" + GetRes("В ККТ ничего не записано, ФН не зарегистрирован.");
  }
  std::string fields;
  for (const std::string& f : Done.Written) {
    if (!fields.empty()) fields += ", ";
    fields += f;
  }
  std::string text = Error + "\n\n" + GetRes("В ККТ уже записаны поля: ") + fields + ".\n";
  // ReportSent implies ReportBegun, so it is tested first. A successful cancel outranks both and
  // leads to the plain last text.
  if (Done.ReportSent && !Done.ReportCancelled)
    text += GetRes("ККТ не подтвердила отчет о регистрации: проверьте состояние ФН.");
  else if (Done.ReportBegun && !Done.ReportCancelled)
    text += GetRes("ФН не зарегистрирован; документ регистрации мог остаться открытым.");
  else
    text += GetRes("ФН не зарегистрирован.");
  text += "\n";
  if (closing)
    text += GetRes("Окно закрывается: при следующей регистрации данные будут записаны снова.");
  else
    text += GetRes("Нажмите \"Далее\", чтобы продолжить регистрацию: данные будут записаны снова.");
  return text;
}
