#pragma once
// The Q8 edition's files: the registration parameter file the firm prepares,
// the report each step leaves for the firm's systems and the report's file
// name. Nothing here touches the device or a window.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/DriverTypes.h"
#include "wizard/untRegParams.h"

// The two fixed lines of the registration report and the presets of the
// registration page.
inline constexpr char kQ8TaxOfficeSite[] = "www.nalog.gov.ru";
inline constexpr char kQ8SenderEmail[] = "kkt@example.com";

// Q8 document types of the report file names.
enum TQ8DocType : int {
  q8Registration = 1,
  q8ReRegistration = 2,
  q8CloseFN = 3,
  q8KKTParams = 4,
};

// The device-parameters report.
struct TQ8KKTParamsRec {
  std::string FactoryCode;
  std::string KKTSerial;
  std::string KKTModel;
  std::string FNSerial;
  std::string FNModel;
  std::string KKTModelNumber;
  std::string AutomatNumber;
};

// The archive-closing report.
struct TQ8CloseFNRec {
  std::string UserName;
  std::string Address;
  std::string PayPlace;
  std::string INN;
  std::string RNM;
  std::string KKTSerial;
  int FFD = 0;
  int SessionNumber = 0;
  std::string Cashier;
  std::string CashierINN;
  std::string FNSerial;
  TDateTime DateTime = 0;
  int DocNumber = 0;
  std::string FiscalSign;
};

// A parameter file's text (UTF-8) into Params, attribute by attribute;
// std::runtime_error with the file's message on the first missing attribute
// or wrong number, the attributes read before it kept. WorkModeEx is formed
// from the file's signs.
void LoadRegParamsText(const std::string& Text, TRegParams& Params);
// The file's bytes decoded by their byte-order mark, else as CP1251, then
// read as above; a file that cannot be read raises as ReadFileData does.
void LoadRegParamsFile(const std::string& FileName, TRegParams& Params);

// The extended work modes of the file's signs: excise bit 0, games 1,
// lottery 2, printer in a vending machine 3.
uint8_t Q8WorkModeEx(const TRegParams& Params);

// The reports as text (UTF-8, every line ended by CR LF) and as files
// (CP1251, no byte-order mark), a file replaced when it exists.
std::string KKTParamsReport(const TQ8KKTParamsRec& Rec);
std::string CloseFNReport(const TQ8CloseFNRec& Rec);
std::string RegistrationReport(const TRegParams& Params);
void SaveKKTParamsReport(const TQ8KKTParamsRec& Rec, const std::string& FileName);
void SaveCloseFNReport(const TQ8CloseFNRec& Rec, const std::string& FileName);
void SaveRegistrationReport(const TRegParams& Params, const std::string& FileName);

// "yyyymmdd_DD_factory_serial.txt": the date, the document type in two
// digits, factory code and serial with every character outside
// [0-9A-Za-z_.-] left out (a name, never a path).
std::string ReportFileName(int DocType, const std::string& KKTSerial, TDateTime DateTime,
                           const std::string& FactoryCode);

// The parameter file's reader on any bytes, every error caught.
void FuzzRegParamsFile(const uint8_t* Data, size_t Size);
