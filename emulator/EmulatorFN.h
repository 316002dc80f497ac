#pragma once
// The fiscal storage (FN) inside the emulated cash register: its status,
// the fiscal documents it forms (registrations, sessions, receipts,
// reports) with their TLV bodies and OFD tickets, the reading of a body in
// blocks, the exchange queue that drains by itself, its service commands,
// and the faults tests set per command code.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emulator/EmulatorFNCorrections.h"
#include "emulator/EmulatorFNExchange.h"
#include "emulator/EmulatorFNMarking.h"
#include "emulator/EmulatorFNNotifications.h"
#include "emulator/EmulatorFNReceipts.h"
#include "emulator/EmulatorPrintSwitch.h"

namespace velkor::emu {

class EmulatorDevice;
struct DeviceState;

// FN error bytes.
inline constexpr uint8_t kErrFNBadFormat = 0x01;  // unknown command or parameters
inline constexpr uint8_t kErrFNState = 0x02;      // not in this state of the FN
inline constexpr uint8_t kErrFNNoData = 0x08;     // no such document or data
inline constexpr uint8_t kErrFNBadValue = 0x09;   // a parameter out of range
inline constexpr uint8_t kErrFNAnswer = 0x20;     // the OFD's answer cannot be taken
inline constexpr uint8_t kErrFNLost = 0x2F;       // the device lost its FN

// Model parameter bit of the capability: the device has an FN.
inline constexpr int kCapFNBit = 43;

// The tables the FN keeps its settings in.
inline constexpr uint8_t kFNTable = 18;
inline constexpr uint8_t kOFDTable = 19;

// FN life states.
inline constexpr uint8_t kFNReady = 1;       // ready for registration
inline constexpr uint8_t kFNFiscal = 3;      // fiscal mode
inline constexpr uint8_t kFNPostFiscal = 7;  // fiscal mode closed

// FFD document types the FN forms.
inline constexpr uint8_t kDocRegistration = 1;
inline constexpr uint8_t kDocSessionOpen = 2;
inline constexpr uint8_t kDocReceipt = 3;
inline constexpr uint8_t kDocSessionClose = 5;
inline constexpr uint8_t kDocFiscalClose = 6;
inline constexpr uint8_t kDocReregistration = 11;
inline constexpr uint8_t kDocSettlement = 21;

// One fiscal document. Its body is formed when it is read: the date, number,
// FN number and fiscal sign tags from the fields here, then `tags`.
struct FNDocument {
  uint32_t number = 0;
  uint8_t type = 0;
  uint8_t date[3] = {0, 0, 0};  // year - 2000, month, day
  uint8_t time[2] = {0, 0};     // hour, minute
  uint32_t fiscalSign = 0;
  // FF0Ah's fields of the type, after date, number and fiscal sign.
  std::string fields;
  // The document's own TLV items, after the four common ones.
  std::string tags;
  // The OFD's ticket: received or not, its date and time and its 18-byte sign.
  bool ticket = false;
  uint8_t ticketDateTime[5] = {0, 0, 0, 0, 0};
  std::string ticketSign;
  // The ticket's OFD INN (1017) and answer code (1022), as the OFD sent them.
  std::string ticketInn;
  uint8_t ticketAnswerCode = 0;
};

// One registration or re-registration, as FF09h/FF4Ch answer it.
struct FNRegistration {
  uint32_t document = 0;  // its document number
  std::string inn;        // 12 bytes as sent
  std::string rnm;        // 20 bytes as sent
  uint8_t taxType = 0;
  uint8_t workMode = 0;
  uint8_t reason = 0;  // re-registration reason code, 0 for the registration
  // The FN table's fields 21 (extended work modes) and 22 (extended reason
  // codes) as written before the report.
  uint8_t workModeEx = 0;
  uint32_t reasonEx = 0;
};

// What tests may make the device do wrong, per command code (FFxxh for the
// FN codes, FExxh for the service sub-codes, else the one-byte code).
struct FNFault {
  size_t shortBy = 0;  // every answer loses this many bytes at its end
  int errorCount = 0;  // the next commands answered with `error`
  uint8_t error = kErrFNState;
  int dropCount = 0;  // the next commands neither run nor answered
};

struct FNState {
  // Status.
  uint8_t lifeState = kFNFiscal;
  // Tests: the next receipt's fiscal sign in place of its keyed hash.
  std::optional<uint32_t> nextReceiptSign;
  uint8_t openDocument = 0;  // FN code of the document begun (FF05h, FF41h, ...)
  // FF05h's report type: 0 registration, 1 FN replacement, 2 re-registration.
  uint8_t reportType = 0;
  bool sessionOpen = false;
  uint8_t warningFlags = 0;
  std::string serial = "9999078900012345";  // 16 characters
  std::string softVersion = "fn-emu 2.41";  // blank-filled to 16
  uint8_t softType = 1;                     // 1: the fiscal firmware
  // FF74h: the implementation text (UTF-8) and the byte it is padded with.
  std::string implementation = "ФН эмулятора исп. 1";
  char implementationPad = ' ';
  uint8_t validity[3] = {29, 12, 31};  // year - 2000, month, day
  uint8_t registrationsLeft = 11;
  // An FN of the 48-byte answers: FF09h and FF4Ch give the reason at 39
  // and no extended modes, OFD INN or reasons, and the registrations formed
  // meanwhile keep FF0Ah's fields as short (the reason at 47).
  bool shortRegistrationAnswers = false;

  std::vector<FNDocument> documents;
  // Numbered from 1 in FF0Eh and FF4Ch; FF03h gives their count.
  std::vector<FNRegistration> registrations;

  // Tags sent with FF0Ch/FF64h for the next document formed, and the items
  // of the open receipt (each a 1059's content; FF4Dh adds to the last).
  std::string pendingTags;
  std::vector<std::string> receiptItems;
  // The receipt formed with the FN's own item and closing commands.
  FNReceiptState receipt;

  // The body being read with FF3Bh, and how far.
  bool reading = false;
  std::string readBody;
  size_t readAt = 0;
  // Bytes of each FF3Bh block (a protocol-1 answer frame carries at most
  // 252 after the code echo and error byte).
  size_t blockSize = 250;
  // The end of a body is error 8 instead of an empty block.
  bool endWithError8 = false;

  // The exchange: every drainEvery-th FF39h poll the oldest document
  // without a ticket gets one (0: never).
  int drainEvery = 0;
  int polls = 0;
  // FF39h's status byte (-1: a message to send while a document lacks its
  // ticket) and its message-reading state.
  int exchangeStatus = -1;
  uint8_t exchangeMessageState = 0;

  // Online payment: the last one and its requisites by number.
  uint8_t paymentSystem = 0;
  uint8_t paymentType = 0;
  uint64_t paymentAmount = 0;
  uint8_t paymentStatus = 0;
  std::string paymentId;  // device bytes
  std::map<uint8_t, std::string> paymentRequisites;
  std::string lastToken;
  uint32_t tokenCounter = 0;

  // Resources (FF63h): -1 markingFill answers the two resources only.
  uint32_t resource5Year = 1825;
  uint32_t resource30Day = 30;
  int markingFill = 0;

  // Service commands (the non-resettable totals of FEF4h are reads.nonClearable).
  int reboots = 0;
  uint32_t loaderVersion = 12;  // FEECh
  std::string lastPingUrl;      // FEF2h, device bytes
  uint8_t pingResult = 0;
  uint32_t pingTime = 15;
  struct SDBlock {
    uint8_t fileType = 0;
    uint16_t number = 0;
    std::string data;
  };
  std::vector<SDBlock> sdBlocks;  // FF4Eh, in order

  // The FN table reports this many fields (2Dh) and describes no field
  // above them. Its field 25's name is fields[{kFNTable, 25}].name; the FFD
  // version is table 17, row 1, field 17 (see SetFFDVersion).
  uint8_t tableFields = 25;

  FNMarkingState marking;             // codes sent and checked, the scanner's key and status
  FNCorrectionState corrections;      // corrections, annulments, the classic closing
  FNNotificationState notifications;  // marking notifications waiting for release
  FNExchangeState exchange;           // the OFD messages and answers in the buffer
  PrintSwitchState printSwitch;       // the lines the print switch kept off the paper
  // Faults by command code.
  std::map<uint16_t, FNFault> faults;
  // The FN lost (device error 2Fh): the `at`-th command of `code` and every
  // command after it are answered 2Fh until FEh F3h reboots the device.
  // `afterRun`: that command runs before it is answered. `dropReceipt`: the
  // reboot cancels the receipt left open.
  struct FNLoss {
    uint16_t code = 0;
    int at = 0;
    bool afterRun = false;
    bool dropReceipt = false;
    bool lost = false;
    bool answerLost = false;  // the command running now is answered 2Fh
  };
  FNLoss loss;
  // Frames of one number a protocol-2 host sends before it gives up (its
  // answer tries): repeats of a dropped frame up to that stay silent and
  // count as the same command.
  int hostFrameTries = 4;
  std::string droppedCommand;
  int dropRepeatsLeft = 0;
};

// Installs the FN commands, the FN table and the FN's table wrappers.
void AddFNHandlers(EmulatorDevice& device);

// A fresh FN: ready for registration, no documents, the FN table's
// registration fields empty.
void MakeFreshFN(DeviceState& state);

// The FFD version in table 17, row 1, field 17, and the highest one the
// firmware knows (that field's maximum).
void SetFFDVersion(DeviceState& state, uint8_t version, uint8_t maximum);

// Forms a document of a type with FF0Ah's fields and its own tags, dated
// with the device's clock; any tags sent for it are added. Its number.
uint32_t FormFNDocument(DeviceState& state, uint8_t type, const std::string& fields,
                        const std::string& tags);
// The OFD backlog a test wants: the last Count documents wait for their
// ticket, every earlier one has it (fewer documents: all of them wait).
void SetFNBacklog(DeviceState& state, size_t Count);
// The FN's documents renumbered in their order so that the last one is
// Last (as an FN that has formed that many), the registrations and
// corrections with them; the next document is Last + 1.
void SetFNLastDocumentNumber(DeviceState& state, uint32_t Last);
// The whole body of a document, as FF3Bh gives it.
std::string FNDocumentBody(const FNState& fn, const FNDocument& doc);
// The oldest document without its OFD ticket; nullptr when every one has it.
FNDocument* OldestUnsent(FNState& fn);
const FNDocument* OldestUnsent(const FNState& fn);
// One TLV item: tag and length little-endian, then the value.
std::string FNTlv(uint16_t tag, const std::string& value);

// The cash register's steps in the FN: session opening (E0h) and closing
// (41h), a receipt's items and its closing. An error byte, 0 when done.
uint8_t FNOpenSession(DeviceState& state);
uint8_t FNCloseSession(DeviceState& state);
void FNAddItem(DeviceState& state, const std::string& name, int64_t price, int64_t quantity,
               int64_t sum);
void FNCloseReceipt(DeviceState& state, uint8_t receiptType, int64_t total);
void FNCancelReceipt(DeviceState& state);

// Faults around one command (called by the device with its lock held):
// true when the command is not to run, with the answer to give (empty: no
// answer). `resent`: the same frame again from a host that had no answer.
bool FNFaultBefore(DeviceState& state, const std::string& command, bool resent,
                   std::string& answer);
void FNFaultAfter(DeviceState& state, const std::string& command, std::string& answer);

}  // namespace velkor::emu
