/*
 * Drives the shared driver through the printing and loading steps that several barcode pages have
 * in common. Each step sets the driver's properties, runs the command that uses them and passes
 * its result to TPage::Check. Properties stay in the driver between commands, so a step sets those
 * it depends on itself. For a data file, OpenDataFile fills the page's buffer and LoadDataBlocks
 * later sends that buffer to the device.
 */
#include "testapp/untBarcodeSteps.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <stdexcept>

#include "foundation/FileUtils.h"
#include "foundation/ui/BaseForm.h"
#include "platform/ui/FileDialogs.h"
#include "testapp/untDriver.h"
#include "testapp/untPages.h"
#include "testapp/untTestUtils.h"

namespace untBarcodeSteps {
namespace {

constexpr int kFeedLines = 10;
constexpr int kLineHeight = 10;
constexpr int kGraphicsLines = 10;
constexpr size_t kGraphicsLineBytes = 80;
constexpr int kGraphicsPauseMs = 100;
constexpr size_t kBlockBytes = 64;
// Block numbers are one byte.
constexpr size_t kMaxDataBytes = 256 * kBlockBytes;
// All eight bits are set, so a byte stands for eight dots and 80 bytes make a line of 640.
constexpr char kDot = '\xFF';

}  // namespace

void CutPaper() {
  TDriver& d = Driver();
  d.Set_UseJournalRibbon(VARIANT_FALSE);
  d.Set_UseReceiptRibbon(VARIANT_TRUE);
  d.Set_UseSlipDocument(VARIANT_FALSE);
  d.Set_StringQuantity(kFeedLines);
  TPage::Check(d.FeedDocument());
  d.Set_CutType(VARIANT_TRUE);  // partial
  TPage::Check(d.CutCheck());
}

void PrintMaxWidthLine() {
  TDriver& d = Driver();
  d.Set_FontType(1);
  // GetFontMetrics has to run before Get_PrintWidth is read, since it fetches the figures for the
  // font type just set.
  TPage::Check(d.GetFontMetrics());
  d.Set_LineNumber(kLineHeight);
  // From dots to bytes, a remainder dropped: 576 dots give 72 bytes, and so do 580. The guard
  // below turns a negative width into an empty line, as a negative count would become a huge size.
  const int width = d.Get_PrintWidth() / 8;
  d.Set_LineData(untTestUtils::BytesToLineData(std::string(width > 0 ? width : 0, kDot)));
  TPage::Check(d.PrintLine());
}

void PrintMaxWidthGraphics() {
  WaitProcessingEvents(kGraphicsPauseMs);
  TDriver& d = Driver();
  d.Set_LineData(untTestUtils::BytesToLineData(std::string(kGraphicsLineBytes, kDot)));
  for (int n = 1; n <= kGraphicsLines; ++n) {
    d.Set_LineNumber(n);
    TPage::Check(d.LoadLineData());
  }
  d.Set_FirstLineNumber(1);
  d.Set_LastLineNumber(kGraphicsLines);
  TPage::Check(d.Draw());
}

bool OpenDataFile(QWidget* Owner, std::string& Data, QLineEdit* Status) {
  velkor::ui::TFileDialogRequest request;
  request.Owner = Owner;
  request.ObjectName = "dlgOpen";
  request.Folder = QCoreApplication::applicationDirPath();
  if (!velkor::ui::RunFileDialog(request)) return false;
  // A regular file only (a FIFO or a device would hold the window), and no
  // more than the device's blocks hold, before a byte is read.
  std::string data;
  if (!ReadRegularFile(request.FileName.toStdString(), 0, kMaxDataBytes, data))
    throw std::runtime_error(ResText("Файл больше %d байт")
                                 .replace(QLatin1String("%d"), QString::number(kMaxDataBytes))
                                 .toStdString());
  // Data is replaced only after the whole file has been read, so a cancelled dialog or a failed
  // read leaves the earlier data in place.
  Data = std::move(data);
  Status->setText(ResText("Файл открыт, длина %d байт")
                      .replace(QLatin1String("%d"), QString::number(Data.size())));
  return true;
}

void LoadDataBlocks(const std::string& Data) {
  TDriver& d = Driver();
  // Rounded up: 130 bytes give (130 + 63) / 64 = 3 blocks, the last of 2 bytes, and no data gives
  // 0.
  const size_t count = (Data.size() + kBlockBytes - 1) / kBlockBytes;
  for (size_t b = 0; b < count; ++b) {
    d.Set_BlockType(0);
    d.Set_BlockNumber(static_cast<int32_t>(b));
    d.Set_BlockDataHex(
        untTestUtils::BytesToHexStr(Data.substr(b * kBlockBytes, kBlockBytes), true));
    TPage::Check(d.LoadBlockData());
  }
}

}  // namespace untBarcodeSteps
