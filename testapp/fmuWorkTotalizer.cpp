#include "testapp/fmuWorkTotalizer.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <utility>

#include "testapp/untDriver.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace worklisting {
namespace {

constexpr int kNameWidth = 50;
// The device's answer for a register number past its last one.
constexpr int kNoSuchRegister = 51;

using TPairs = std::array<std::pair<int, int>, 3>;
// The registers holding a 32-bit counter, the lower half first.
constexpr TPairs kPairsWithFN = {{{185, 186}, {196, 197}, {198, 199}}};
constexpr TPairs kPairsWithoutFN = {{{185, 186}, {195, 196}, {197, 198}}};

// The upper half on top of the lower one, read as a signed 32-bit number.
int32_t Total(uint16_t Low, int Value) {
  const uint32_t high = static_cast<uint32_t>(Value) & 0xFFFF;
  return static_cast<int32_t>((high << 16) | Low);
}

}  // namespace
}  // namespace worklisting

TfmWorkTotalizer::TfmWorkTotalizer(QWidget* Parent) : TPage(Parent), FListing(*this, false) {
  setObjectName("fmWorkTotalizer");
  setWindowTitle(ResText("Операционные регистры"));

  Memo = NewReportMemo(this, false);
  btnReadAll = FormButton(this, "btnReadAll", "Прочитать все");
  btnStop = FormButton(this, "btnStop", "Прервать");
  FListing.Attach(Memo, btnStop);

  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {btnReadAll, btnStop}) {
    b->setMinimumWidth(120);
    buttons->addWidget(b);
  }
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(Memo, 1);
  layout->addLayout(buttons);
  QWidget::setTabOrder(Memo, btnReadAll);
  QWidget::setTabOrder(btnReadAll, btnStop);

  using velkor::ui::OnEvent;
  OnEvent(btnReadAll, &QPushButton::clicked, this, [this] { btnReadAllClick(); });
  OnEvent(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
}

void TfmWorkTotalizer::btnReadAllClick() {
  FListing.Run([this](TMemoReport& R) {
    TDriver& d = Driver();
    ListingHeader(R, " ОПЕРАЦИОННЫЕ РЕГИСТРЫ:");
    const worklisting::TPairs& pairs =
        d.CapFN() ? worklisting::kPairsWithFN : worklisting::kPairsWithoutFN;
    FLowHalves = {};
    for (int number = 0; number <= 255; ++number) {
      FListing.CheckStop();
      d.Set_RegisterNumber(number);
      if (const int code = d.GetOperationReg(); code != 0) {
        // The device has no register of this number: its last one was read.
        if (code == worklisting::kNoSuchRegister) return;
        TListing::Fail(d.Get_ResultCode(), d.Get_ResultCodeDescription());
      }
      FListing.ProcessEvents();
      const int value = d.Get_ContentsOfOperationRegister();
      const std::string name = d.Get_NameOperationReg();
      bool upper = false;
      for (size_t i = 0; i < pairs.size(); ++i) {
        if (number == pairs[i].first) FLowHalves[i] = static_cast<uint16_t>(value & 0xFFFF);
        if (number != pairs[i].second) continue;
        R.AddRaw(RegisterLine(
            number, name, worklisting::kNameWidth,
            fmt::format("{} (Total: {})", value, worklisting::Total(FLowHalves[i], value))));
        upper = true;
      }
      if (!upper)
        R.AddRaw(RegisterLine(number, name, worklisting::kNameWidth, std::to_string(value)));
    }
  });
}

void TfmWorkTotalizer::btnStopClick() {
  FListing.Stop();
}
