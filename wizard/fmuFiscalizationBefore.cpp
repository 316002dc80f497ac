#include "wizard/fmuFiscalizationBefore.h"

#include <QEventLoop>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <exception>
#include <functional>

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/ui/BaseForm.h"
#include "platform/com/ComObj.h"
#include "platform/com/HResult.h"
#include "wizard/fmuFiscalizationInfo.h"
#include "wizard/untController.h"
#include "wizard/untDisconnect.h"
#include "wizard/untDriver.h"
#include "wizard/untRegParams.h"
#include "wizard/untRegistration.h"
#include "wizard/untWorkThread.h"

namespace fiscalization_before {

constexpr int kMargin = 20;

// One body on the wizard's worker, its error kept for the window.
class TBodyTask : public TWorkThread {
 public:
  explicit TBodyTask(std::function<void()> Body) : FBody(std::move(Body)) {}
  ~TBodyTask() override { Stop(); }
  std::exception_ptr Error;

 protected:
  void DoExecute() override {
    const bool comReady = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    try {
      FBody();
    } catch (...) {
      Error = std::current_exception();
    }
    if (comReady) CoUninitialize();
  }
  // The body is never cut short: it stops by its own checks.
  void Cancel() override {}

 private:
  std::function<void()> FBody;
};

// Body runs on a worker while the window goes on repainting and taking its
// events; its error is raised here.
void RunWithWindowLive(std::function<void()> Body) {
  // The loop outlives the task: an end delivered while the task is waited
  // for still finds it.
  QEventLoop loop;
  TBodyTask task(std::move(Body));
  task.SetOnCompleted([&loop](TWorkThread&) { loop.quit(); });
  task.Execute();
  // The end is posted to this thread's queue: it quits the loop only once
  // the loop runs.
  loop.exec();
  // A loop ended early by the program's own end: the body is waited for, so
  // its outcome is known.
  task.Stop();
  if (task.Error) std::rethrow_exception(task.Error);
}

}  // namespace fiscalization_before

TfmFiscalizationBefore::TfmFiscalizationBefore(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmFiscalizationBefore");
  setWindowTitle(ResText("Регистрация ККТ"));
  lbl1 = new QLabel(this);
  lbl1->setObjectName("lbl1");
  lbl1->setGeometry(fiscalization_before::kMargin, 8, 690, 20);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  Memo->setReadOnly(true);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  Memo->setGeometry(fiscalization_before::kMargin, 32, 690, 286);
  lblWriting = new QLabel(this);
  lblWriting->setObjectName("lblWriting");
  lblWriting->setGeometry(fiscalization_before::kMargin, 322, 690, 20);
}

void TfmFiscalizationBefore::FormShow() {
  const int wide = width() - 2 * Memo->x();
  Memo->setGeometry(Memo->x(), Memo->y(), wide, height() - Memo->y() - 36);
  lblWriting->setGeometry(Memo->x(), Memo->geometry().bottom() + 6, wide, 20);
  lblWriting->clear();
  TRegParams& p = Controller().RegParams;
  lbl1->setText(ResText(p.FirstTime
                            ? "Будет произведена регистрация ККТ со следующими параметрами:"
                            : "Будет произведена перерегистрация ККТ со следующими параметрами:"));
  {
    TDisconnectAtEnd disconnect;
    velkor::client::TVelkor& d = Driver();
    CheckResult(d.ReadSerialNumber());
    p.KKTSerial = d.Get_SerialNumber();
    CheckResult(d.FNGetSerial());
    p.FNSerial = d.Get_SerialNumber();
  }
  FSlip.SetWidth(80);
  FSlip.SetWidth2(24);
  FSlip.SetRightAligned(false);
  FSlip.Clear();
  RegParamsToSlip(FSlip, p, false);
  QStringList lines;
  for (const std::string& line : FSlip.Lines()) lines << QString::fromStdString(line);
  Memo->setPlainText(lines.join('\n'));
}

void TfmFiscalizationBefore::Next() {
  TRegistrationProgress done;
  FStopAsked = false;
  done.CheckStop = [this] {
    if (FStopAsked) throw ETaskAbort(GetRes("Регистрация прервана"));
  };
  // From the registration's thread: the page says what is being written.
  done.Writing = [this](const std::string& Label) {
    const QString text = ResText("Идет запись в ККТ: %1...").arg(QString::fromStdString(Label));
    QMetaObject::invokeMethod(
        this,
        [this, text] {
          if (FWriting) lblWriting->setText(text);
        },
        Qt::QueuedConnection);
  };
  const TRegParams params = Controller().RegParams;
  try {
    TDisconnectAtEnd disconnect;
    FWriting = true;
    // The page says no write runs before any box says how it ended.
    struct TWritingEnd {
      std::atomic<bool>& Flag;
      QLabel* Label;
      ~TWritingEnd() {
        Flag = false;
        Label->clear();
      }
    } writingEnd{FWriting, lblWriting};
    // From the Next on, before the first command answers: it may not.
    lblWriting->setText(ResText("Идет запись в ККТ..."));
    fiscalization_before::RunWithWindowLive([&] { WriteRegistration(params, &done); });
  } catch (const EDriverError& E) {
    RaiseError(E.ErrorCode, RegistrationFailureText(
                                E.what(), done,
                                FStopAsked ? TRegistrationEnd::Closing : TRegistrationEnd::Failed));
  } catch (const std::exception& E) {
    // A text too long for its field, before any write.
    throw std::runtime_error(RegistrationFailureText(
        E.what(), done, FStopAsked ? TRegistrationEnd::Closing : TRegistrationEnd::Refused));
  }
  Controller().NextPageClass = PageClass<TfmFiscalizationInfo>();
}

QString TfmFiscalizationBefore::StopQuestion() const {
  if (!FWriting) return {};
  return ResText(
      "Прервать регистрацию? Запись остановится после команды, которая выполняется сейчас.");
}

void TfmFiscalizationBefore::StopWork() {
  FStopAsked = true;
}
