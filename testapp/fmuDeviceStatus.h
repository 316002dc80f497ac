#pragma once
// The page "Запросы": the device's state as the driver reads it (long and
// short status, device metrics, model parameters, error texts, serial
// number) laid out in one read-only memo, and the reset, the beep, the
// driver's version and its table editor.

#include <fmt/format.h>

#include <string>
#include <vector>

#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "testapp/MemoReport.h"
#include "testapp/untPages.h"

class QPlainTextEdit;
class QPushButton;
class TDriver;

// One flag of the status reports, as the driver decoded it.
struct TStatusFlag {
  std::string Label;
  bool Value;
};
// The device's flags in the reports' order after a status read; the two
// EKLZ rows only on a device without a fiscal storage.
std::vector<TStatusFlag> StatusFlags(TDriver& D, bool CapFN);
// The fiscal memory's flags (a device without a fiscal storage).
std::vector<TStatusFlag> FMStatusFlags(TDriver& D);

// The sections both status reports write, in a page's widths.
class TStatusReport {
 public:
  struct TLayout {
    int PairWidth;
    int FlagWidth;
    int SeparatorLength;
  };
  using TDateText = std::string (*)(TDateTime, const TFormatSettings&);

  TStatusReport(TMemoReport& R, const TLayout& Layout) : FR(R), FLayout(Layout) {}

  // The device metrics' label width.
  static constexpr int kMetricsWidth = 20;

  void Raw(const std::string& Line) { FR.AddRaw(Line); }
  void Separator() { FR.AddSeparator(FLayout.SeparatorLength); }
  // Width 0: the page's pair width. Labels and titles are the Russian texts,
  // shown in the process language.
  void Pair(const std::string& Label, const std::string& Value, int Width = 0) {
    FR.AddPair(GetRes(Label), Value, Width != 0 ? Width : FLayout.PairWidth);
  }
  template <class T>
  void Pair(const std::string& Label, T Value, int Width = 0) {
    Pair(Label, fmt::format("{}", Value), Width);
  }
  void Flag(const std::string& Label, bool Value) {
    FR.AddFlag(GetRes(Label), Value, FLayout.FlagWidth);
  }
  // A raw empty line, a separator, a blank and the title, a separator.
  void Header(const std::string& Title);
  // " Режим: " and the mode with its text, after Indent.
  void Mode(TDriver& D, const std::string& Indent);
  // The submode and the mode's status.
  void AdvancedMode(TDriver& D);
  // The device's software, and the fiscal memory's on a device without a
  // fiscal storage, then a separator.
  void SoftVersions(TDriver& D, bool CapFN, TDateText DateText);
  // The device's number in the hall and the open document's.
  void Numbers(TDriver& D);
  // Fiscalizations, the last closed session, the fiscal memory's free records.
  void Sessions(TDriver& D, bool CapFN);
  // The flags word and its flags.
  void Flags(TDriver& D, bool CapFN);
  // The device metrics after the code page line.
  void Metrics(TDriver& D);

 private:
  TMemoReport& FR;
  TLayout FLayout;
};

class TfmDeviceStatus : public TPage {
 public:
  explicit TfmDeviceStatus(QWidget* Parent = nullptr);

  QPlainTextEdit* Memo;
  QPushButton* btnEcrStatus;
  QPushButton* btnShortEcrStatus;
  QPushButton* btnDeviceMetrics;
  QPushButton* btnGetModelParams;
  QPushButton* btnErrorList;
  QPushButton* btnDriverVersion;
  QPushButton* btnResetPrinter;
  QPushButton* btnTables;
  QPushButton* btnSerial;
  QPushButton* btnBeep;

 private:
  void btnEcrStatusClick();
  void btnShortEcrStatusClick();
  void btnDeviceMetricsClick();
  void btnGetModelParamsClick();
  void btnErrorListClick();
  void btnDriverVersionClick();
  void btnResetPrinterClick();
  void btnTablesClick();
  void btnSerialClick();
  void btnBeepClick();
};
