/*
 * Has the driver load a user font file and prints a test table in that font. Loading hands the
 * chosen file name to the driver and runs one command. The test print runs inside
 * WithExclusiveLink: sixteen lines built by TestLine cover codes 0 to 255, then the paper is fed.
 * Commands are checked twice, the call itself by OleCheck and then the driver's result code, so
 * the first failure ends the job.
 */
#include "settings/ui/fmuLoadFont.h"

#include <fmt/format.h>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

#include "foundation/TextEncoding.h"
#include "platform/com/HResult.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "settings/ui/ServiceLink.h"

namespace loadfont {

// The same number the page's label gives to the user, so the two must change together.
constexpr int32_t kUserFont = 9;
constexpr int32_t kFeedLines = 15;

// Line i of the test print: its first code and the sixteen characters from
// it, code 0 included, as the ANSI code page reads them.
std::string TestLine(int Line) {
  std::string codes;
  for (int c = Line * 16; c < Line * 16 + 16; ++c) codes += static_cast<char>(c);
  return fmt::format("0x{:02x} ", Line * 16) + AnsiToUnicode(codes, CP_ACP);
}

}  // namespace loadfont

TfmLoadFont::TfmLoadFont(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmLoadFont");
  setWindowTitle(ResText("Загрузка шрифта"));
  btnOpen = FormButton(this, "btnOpen", "Загрузить шрифт из файла...");
  btnTestPrint = FormButton(this, "btnTestPrint", "Пробная печать");
  lbl1 = new QLabel(ResText("Печать пользовательским шрифтом требует соответствующую прошивку. "
                            "Номер шрифта - 9"),
                    this);
  lbl1->setObjectName("lbl1");
  lbl1->setWordWrap(true);
  auto* column = new QVBoxLayout(this);
  column->addWidget(btnOpen, 0, Qt::AlignLeft);
  column->addWidget(btnTestPrint, 0, Qt::AlignLeft);
  column->addWidget(lbl1);
  column->addStretch(1);

  using velkor::ui::OnEvent;
  OnEvent(btnOpen, &QPushButton::clicked, this, [this] { btnOpenClick(); });
  OnEvent(btnTestPrint, &QPushButton::clicked, this, [this] { btnTestPrintClick(); });
}

void TfmLoadFont::btnOpenClick() {
  velkor::ui::TFileDialogRequest request;
  request.Owner = this;
  request.ObjectName = "dlgOpen";
  request.Filter = "*.spf|*.spf|*.*|*.*";
  if (!velkor::ui::RunFileDialog(request)) return;
  // Declared after the dialog, so a cancelled choice never touches the buttons.
  TButtonsOff off(*this);
  IVelkor49& d = *Driver();
  OleCheck(d.Set_FileName(request.FileName.toStdString()));
  int32_t res = 0;
  OleCheck(d.LoadFont(&res));
  Check(res);
}

void TfmLoadFont::btnTestPrintClick() {
  TButtonsOff off(*this);
  IVelkor49& d = *Driver();
  service::WithExclusiveLink(d, [&d] {
    int32_t res = 0;
    for (int i = 0; i < 16; ++i) {
      OleCheck(d.Set_StringForPrinting(loadfont::TestLine(i)));
      OleCheck(d.Set_FontType(loadfont::kUserFont));
      OleCheck(d.PrintStringWithFont(&res));
      service::DriverCheck(d, res);
    }
    OleCheck(d.Set_StringQuantity(loadfont::kFeedLines));
    OleCheck(d.FeedDocument(&res));
    service::DriverCheck(d, res);
  });
}
