#pragma once
// The registration written into the device: the data into its tables, then
// the registration or re-registration report. A registration cannot be
// undone, so every text is measured against its field before anything is
// written: the driver would cut a longer one without a word.

#include <functional>
#include <string>
#include <vector>

struct TRegParams;

// What a registration that ended early has left in the device.
struct TRegistrationProgress {
  // The fields written, by the names the slip shows them under.
  std::vector<std::string> Written;
  // A write was sent: unanswered, the device may hold it all the same.
  bool WriteSent = false;
  bool ReportBegun = false;
  // The last command of the report was sent: the FN may be registered.
  bool ReportSent = false;
  // The open report was cancelled after the failure.
  bool ReportCancelled = false;
  // Called before each command: raising there stops the registration
  // after the command in progress, never within one.
  std::function<void()> CheckStop;
  // Called (on the registration's thread) as each field or the report
  // begins, with its name.
  std::function<void(const std::string&)> Writing;
};

// Raises on the first failure: a text longer than its field before any
// write, a driver error ("Ошибка <code>, <description>") otherwise. Once the
// report is begun, a failure cancels the open document first; the tables
// written before stay written. Progress (when given) records the way.
void WriteRegistration(const TRegParams& P, TRegistrationProgress* Progress = nullptr);

// How a registration ended early: refused by the wizard's own check of the
// data, failed in the device or on the way to it, or stopped by closing the
// window, which no Далее follows.
enum class TRegistrationEnd { Refused, Failed, Closing };

// The error of a registration that ended early, followed by what the device
// now holds and, unless Closing, that Далее writes it again. A device that
// failed before any write was sent holds nothing, and the text says so; so
// does a stop before the first write.
std::string RegistrationFailureText(const std::string& Error, const TRegistrationProgress& Done,
                                    TRegistrationEnd End);

// Raises "Значение \"<Label>\" длиннее поля ККТ (<n> байт)" when Text takes
// more bytes than the device's text field (Table is mapped as the table
// routines map it); a field that holds a number is not measured.
void CheckTextFits(int Table, int Field, const std::string& Text, const std::string& Label);
