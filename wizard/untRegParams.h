#pragma once
// The registration data every step of the wizard works on: the data pages
// fill it, the write step sends it to the device, and after a registration
// it is filled again from the device's answer. 255 in a bit set, the reason
// or the FFD version means not chosen yet.

#include <cstdint>
#include <string>

#include "foundation/DriverTypes.h"

class TSlip;

// Bits of TRegParams::TaxSystem.
enum TTaxSystemBit : int {
  tsOSN = 0,
  tsUSNIncome = 1,
  tsUSNIncomeMinusExpense = 2,
  tsENVD = 3,
  tsESHN = 4,
  tsPSN = 5,
};

// Bits of TRegParams::WorkMode.
enum TWorkModeBit : int {
  wmEncryption = 0,
  wmAutonomous = 1,
  // the vending machine's number applies
  wmAutomatic = 2,
  wmServices = 3,
  wmBSO = 4,
  wmInternet = 5,
};

// Bits of TRegParams::Agent.
enum TAgentBit : int {
  agBankPaymentAgent = 0,
  agBankPaymentSubagent = 1,
  agPaymentAgent = 2,
  agPaymentSubagent = 3,
};

struct TRegParams {
  // true for a registration of a new device, false for a re-registration
  bool FirstTime = false;
  // the device has an OFD settings table (model parameter mpOFDTableNumber above 0); the OFD server
  // and port are then edited and written
  bool OFDEnabled = false;
  // re-registration with replacement of the fiscal storage
  bool NewFN = false;
  // the user's INN: 10 digits for a legal entity, 12 for an individual entrepreneur
  std::string INN;
  // the device's registration number
  std::string RNM;
  // name of the user (organisation)
  std::string User;
  // cashier (operator) name; the Q8 edition stores position, a blank and name
  std::string Cashier;
  // settlement address
  std::string Address;
  // tax systems, a bit each as FiscalBits::TaxSystems
  uint8_t TaxSystem = 0;
  // agent signs, a bit each: bank payment agent and subagent, payment agent and subagent,
  // attorney, commission agent, agent
  uint8_t Agent = 0;
  // work modes, a bit each as FiscalBits::WorkModes
  uint8_t WorkMode = 0;
  // extended work modes, a bit each as FiscalBits::WorkModesEx
  uint8_t WorkModeEx = 0;
  // number of the vending machine (up to 20 characters), used when work-mode bit 2 is set
  std::string AutomatNumber;
  // re-registration reason: 1 FN replacement, 2 OFD replacement, 3 change of requisites, 4 change
  // of device settings
  int ReasonCode = 0;
  // FFD version code: 0 "1.0 beta", 1 "1.0", 2 "1.05", 3 "1.1", 4 "1.2"
  int FFD = 0;
  // web site of the tax authority
  std::string TaxOfficeURL;
  // e-mail address of the receipt sender
  std::string SenderEmail;
  // place of settlement
  std::string PayPlace;
  // name of the fiscal-data operator
  std::string OFDName;
  // web site of the operator
  std::string OFDUrl;
  // INN of the operator
  std::string OFDINN;
  // operator's server (host name or address)
  std::string OFDServer;
  // operator's server port; 0 = not set
  int OFDPort = 0;
  // cashier's INN, optional (sent as tag 1203)
  std::string CashierINN;
  // factory code of the Q8 edition (report file names)
  std::string Q8FactoryCode;
  // Q8 document type of the registration report: 1 registration, 2 re-registration
  int DocType = 0;
  // Q8 parameter-file sign: printer installed in a vending machine, Q8 report only
  bool PrinterInAutomat = false;
  // serial number of the fiscal storage, read from the device
  std::string FNSerial;
  // factory serial number of the device, read from the device
  std::string KKTSerial;
  // date and time of the registration document (the device's Date plus Time)
  TDateTime DateTime = 0;
  // number of the registration document
  int DocNumber = 0;
  // fiscal sign of the registration document
  std::string FiscalSign;
  // device version for the Q8 report; "001" after a registration
  std::string VersionKKT;
  // Q8 parameter-file sign, Q8 report only
  bool LotterySign = false;
  // Q8 parameter-file sign, Q8 report only
  bool GameSign = false;
  // Q8 parameter-file sign, Q8 report only
  bool ExciseSign = false;
  // Q8 parameter-file sign, Q8 report only
  bool DeliveryTradeSign = false;
  // Q8 parameter-file sign, Q8 report only
  bool PayTerminalSign = false;
  // extended reason codes (FFD 1.2): bit n set = reason n+1; bits 0 to 21 and 31 are used
  uint32_t ReasonCodesEx = 0;
  // marking-code server (FFD 1.2)
  std::string ServerKM;
  // its port
  int PortKM = 0;

  bool HasTaxSystem(TTaxSystemBit Bit) const;
  bool HasWorkMode(TWorkModeBit Bit) const;
  // Set when On, cleared otherwise.
  void SetTaxSystem(TTaxSystemBit Bit, bool On);
  void SetWorkMode(TWorkModeBit Bit, bool On);
  void SetAgent(TAgentBit Bit, bool On);
};

// Appends the registration summary of Params: with WithResult the report's
// title, date, number and fiscal sign first. The caller sets the slip's width
// and alignment and clears it.
void RegParamsToSlip(TSlip& Slip, const TRegParams& Params, bool WithResult);
// Appends the title of the extended reason codes and a line for each reason
// set in Codes.
void ReasonCodesToSlip(TSlip& Slip, uint32_t Codes);
