/*
 * Turns the typed decimal number into a ten-byte raw command, two command bytes and eight bytes of
 * value, and sends it through the driver when the button is clicked.
 */
#include "testapp/fmuUIN.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/StringUtils.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

namespace {

using velkor::ui::OnEvent;

constexpr uint8_t kServiceCommand = 0xFE;
constexpr uint8_t kEnterUIN = 0xF7;

}  // namespace

TfmUIN::TfmUIN(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmUIN");
  setWindowTitle(ResText("UIN"));

  edtUIN = untPageControls::DigitsEdit(this, "edtUIN", 22, "0");
  btnEnterUIN = FormButton(this, "btnEnterUIN", "Ввести UIN");

  auto* layout = new QGridLayout(this);
  layout->addWidget(FormLabel(this, "lblUIN", "UIN:", edtUIN), 0, 0);
  layout->addWidget(edtUIN, 0, 1);
  layout->addWidget(btnEnterUIN, 1, 1, Qt::AlignLeft);
  layout->setColumnStretch(1, 1);
  layout->setRowStretch(2, 1);

  OnEvent(btnEnterUIN, &QPushButton::clicked, this, [this] { btnEnterUINClick(); });
}

void TfmUIN::btnEnterUINClick() {
  TButtonsOff off(*this);
  const auto uin = static_cast<uint64_t>(StrToInt64(edtUIN->text().toStdString()));
  std::vector<uint8_t> command = {kServiceCommand, kEnterUIN};
  // The lowest byte goes first, and all eight are sent whatever the value: 258 (0x0102) gives 02
  // 01 and six zero bytes. The unsigned type makes each shift bring in zeros from the top.
  for (int i = 0; i < 8; ++i) command.push_back(static_cast<uint8_t>(uin >> (8 * i)));
  Check(Driver().SendCommand(command));
}
