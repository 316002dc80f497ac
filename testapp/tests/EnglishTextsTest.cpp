// Velprobe in English: every group and tab of the window reads English. The
// pages are only shown, never driven. Their widths follow the window's,
// whose size is settled elsewhere: the texts are not measured here.

#include <QListWidget>
#include <QStringList>
#include <QTabWidget>

#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"
#include "platform/ui/testing/EnglishTexts.h"
#include "testapp/fmuMain.h"
#include "testapp/tests/VelprobeTestSupport.h"

namespace velprobeenglishtest {
namespace {

class VelprobeInEnglish : public velprobetest::TVelprobeTest {};

TEST_F(VelprobeInEnglish, EveryTabReadsEnglish) {
  AddTextDomain("Velprobe");
  SetProcessLanguage("EN", GetModulePath() + "locale");
  TfmMain& m = StartMain({"-su"});
  QStringList faults = velkor::ui::testing::EnglishTextFaults(m, false);
  for (int g = 0; g < m.GroupCount(); ++g)
    for (int t = 0; t < m.Group(g)->PageControl->count(); ++t) {
      ShowTab(g, t);
      faults << velkor::ui::testing::EnglishTextFaults(m, false);
    }
  CloseMain();
  SetProcessLanguage("RU", GetModulePath() + "locale");
  faults.removeDuplicates();
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << "\n" << faults.join("\n").toStdString();
}

}  // namespace
}  // namespace velprobeenglishtest
