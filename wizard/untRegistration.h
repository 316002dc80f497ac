#pragma once
// The registration written into the device: the data into its tables, then
// the registration or re-registration report. A registration cannot be
// undone, so every text is measured against its field before anything is
// written: the driver would cut a longer one without a word.

#include <string>

struct TRegParams;

// Raises on the first failure: a text longer than its field before any
// write, a driver error ("Ошибка <code>, <description>") otherwise. Once the
// report is begun, a failure cancels the open document first; the tables
// written before stay written.
void WriteRegistration(const TRegParams& P);

// Raises "Значение \"<Label>\" длиннее поля ККТ (<n> байт)" when Text takes
// more bytes than the device's text field (Table is mapped as the table
// routines map it); a field that holds a number is not measured.
void CheckTextFits(int Table, int Field, const std::string& Text, const std::string& Label);
