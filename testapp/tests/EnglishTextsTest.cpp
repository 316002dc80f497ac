// Velprobe in English: every group and tab of the window reads English and
// no text is cut by its control. The pages are only shown, never driven.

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
  QStringList faults = velkor::ui::testing::EnglishTextFaults(m);
  for (int g = 0; g < m.GroupCount(); ++g)
    for (int t = 0; t < m.Group(g)->PageControl->count(); ++t) {
      ShowTab(g, t);
      faults << velkor::ui::testing::EnglishTextFaults(m);
    }
  CloseMain();
  SetProcessLanguage("RU", GetModulePath() + "locale");
  faults.removeDuplicates();
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << "\n" << faults.join("\n").toStdString();
}

}  // namespace
}  // namespace velprobeenglishtest
