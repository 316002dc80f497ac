// The pages "Декларативный документ" and "ТС ПИоТ" against the emulator: the
// sample receipt rendered as it stands and a text the driver refuses, data
// encrypted and decrypted by the FN, a refused encryption, and the PIoT data
// kept out of the driver's log and of the window's stored inputs.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "foundation/FileUtils.h"
#include "platform/registry/Registry.h"
#include "testapp/fmuDeclarativeDocument.h"
#include "testapp/fmuMain.h"
#include "testapp/fmuPiot.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"

namespace declarativepagestest {
namespace {

const char* const kOk = "(0) Ошибок нет";

std::string Bare(const QString& Hex) {
  return Hex.simplified().remove(' ').toUpper().toStdString();
}

class DeclarativePages : public velprobetest::TVelprobeTest {};

TEST_F(DeclarativePages, TheSampleRendersAndAnErrorIsShown) {
  auto& page = Page<TfmDeclarativeDocument>();
  EXPECT_EQ(page.cbDocumentType->count(), 1);
  EXPECT_EQ(page.cbDocumentType->currentText(), "0, Кассовый чек");
  EXPECT_TRUE(page.memOutput->isReadOnly());
  // The sample is one object with the receipt's keys, and fits what the
  // window keeps of a memo.
  const QString sample = page.memInput->toPlainText();
  EXPECT_LE(sample.size(), 4096);
  const nlohmann::json json = nlohmann::json::parse(sample.toStdString());
  for (const char* key : {"operation_type", "tax_system_type", "customer", "cashier", "items",
                          "total_cash", "vat6_sum", "sender_email", "operation_property",
                          "additional_user_property", "industry_property"})
    EXPECT_TRUE(json.contains(key)) << key;
  ASSERT_EQ(json["items"].size(), 2u);
  Screenshot("fmDeclarativeDocument");

  // As it stands, on a device whose shift is closed: the shift opened, the
  // receipt formed and closed, the driver's answer shown.
  Click("btnRenderDeclarativeDocument");
  EXPECT_EQ(Result(), kOk);
  const std::string answer = page.memOutput->toPlainText().toStdString();
  EXPECT_EQ(answer.rfind("{\"status\":\"done\"", 0), 0u) << answer;
  const nlohmann::json done = nlohmann::json::parse(answer);
  EXPECT_EQ(done["result"]["session_number"], 1);
  EXPECT_EQ(done["result"]["fs_serial_number"], "9999078900012345");
  EXPECT_EQ(Count(0xFF45), 1);
  EXPECT_EQ(Count(0xFF67), 1);  // the item's marking code
  Screenshot("fmDeclarativeDocument_done");

  // An empty text goes as it is: the driver's error answer is shown, with
  // its result in the panel.
  page.memInput->clear();
  Dev().ClearReceived();
  Click("btnRenderDeclarativeDocument");
  EXPECT_EQ(Result().left(6), "(-100)");
  const std::string error = page.memOutput->toPlainText().toStdString();
  EXPECT_EQ(error.rfind("{\"status\":\"error\"", 0), 0u) << error;
  EXPECT_EQ(nlohmann::json::parse(error)["error"]["code"], -100);
  EXPECT_TRUE(Dev().Received().empty());
  NoBoxes();
}

TEST_F(DeclarativePages, PiotDataThereAndBackAndNeverKept) {
  auto& page = Page<TfmPiot>();
  const std::string log = StartDriverLog();
  Screenshot("fmPiot");

  // Encrypted by the FN, then decrypted: the same bytes.
  Type("mmoInput", "01 02 A0 FF");
  Click("btnFNPiotEncrypt");
  EXPECT_EQ(Result(), kOk);
  const QString encrypted = page.mmoOutput->toPlainText();
  ASSERT_FALSE(encrypted.isEmpty());
  EXPECT_NE(Bare(encrypted), "0102A0FF");
  ASSERT_EQ(CommandsOf(0xFF78).size(), 1u);
  EXPECT_EQ(CommandsOf(0xFF78)[0].substr(6), velprobetest::B({0x01, 0x02, 0xA0, 0xFF}));
  Type("mmoInput", encrypted);
  Click("btnFNPiotDecrypt");
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(Bare(page.mmoOutput->toPlainText()), "0102A0FF");
  EXPECT_EQ(Count(0xFF79), 1);
  Screenshot("fmPiot_decrypted");

  // Neither the data nor its encrypted form reaches the driver's log or the
  // panel's bytes.
  const std::string text = ReadFileData(log);
  ASSERT_FALSE(text.empty());
  std::string spaced;
  for (int i = 0; i < static_cast<int>(Bare(encrypted).size()); i += 2)
    spaced += (i ? " " : "") + Bare(encrypted).substr(static_cast<size_t>(i), 2);
  for (const std::string& secret : {std::string("A0 FF"), std::string("A0FF"), spaced}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_EQ(Sent().toStdString().find(secret), std::string::npos) << secret;
  }

  // The FN refuses: the output stays empty.
  Refuse(0xFF78, 0x02);
  Click("btnFNPiotEncrypt");
  EXPECT_EQ(Result().left(3), "(2)");
  EXPECT_TRUE(page.mmoOutput->toPlainText().isEmpty());
  Restore(0xFF78);
  NoBoxes();

  // Closed: the window's key keeps no PIoT memo, but keeps the other pages'
  // inputs.
  Type("mmoInput", "0A 0B");
  Click("btnFNPiotEncrypt");
  ASSERT_FALSE(page.mmoOutput->toPlainText().isEmpty());
  CloseMain();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
  std::vector<std::string> names;
  reg.GetValueNames(names);
  bool declarative = false;
  for (const std::string& n : names) {
    EXPECT_EQ(n.find("mmoInput"), std::string::npos) << n;
    EXPECT_EQ(n.find("mmoOutput"), std::string::npos) << n;
    declarative = declarative || n.find("fmDeclarativeDocument.memInput") != std::string::npos;
  }
  EXPECT_TRUE(declarative);
}

}  // namespace
}  // namespace declarativepagestest
