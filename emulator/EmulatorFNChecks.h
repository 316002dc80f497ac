#pragma once
// What the FN checks in the data a cash register hands it: the check digits
// of a taxpayer number (INN) and of a registration number, the requisites
// sent, the tax system against the registration, the fraction of an item
// sold in parts and the signs of an item; and against its clock: a document
// dated before the last one, a shift over 24 hours, a message the OFD has
// not had for 28 days (a warning) or for over 30 (a block), the FN's
// validity date passed.

#include <cstdint>
#include <string>

namespace velkor::emu {

struct DeviceState;

// FN error bytes of these checks.
inline constexpr uint8_t kErrFNDateTime = 0x07;       // dated before the last document
inline constexpr uint8_t kErrFNUnpermitted = 0x0B;    // a requisite the FN forms itself
inline constexpr uint8_t kErrFNDuplicate = 0x0C;      // a requisite sent twice
inline constexpr uint8_t kErrFNMissingData = 0x0D;    // a required requisite is missing
inline constexpr uint8_t kErrFNExpired = 0x12;        // the FN's validity date is past
inline constexpr uint8_t kErrFNMessageWait = 0x15;    // a message has waited for the OFD too long
inline constexpr uint8_t kErrFNShiftOver = 0x16;      // the shift has run over 24 hours
inline constexpr uint8_t kErrFNBadRequisite = 0x18;   // a requisite's value is wrong
inline constexpr uint8_t kErrFNNotRegistered = 0x19;  // not as the registration set it
inline constexpr uint8_t kErrBadInn = 0xAE;           // the INN's check digits are wrong
// The register's own byte for a shift over 24 hours.
inline constexpr uint8_t kErrShiftOver24Hours = 0x4E;

// A 10-digit (legal entity) or 12-digit (person) INN whose check digits hold.
bool InnValid(const std::string& Inn);
// A registration number whose last six digits are the CRC of its first ten,
// the INN and the device's serial number (each filled with zeros on the left).
bool RnmValid(const std::string& Rnm, const std::string& Inn, const std::string& Serial);
// The text without the blanks and zero bytes around it.
std::string Trimmed(const std::string& Bytes);

// Seconds from 1970 of a date (year - 2000, month, day) and time (hour,
// minute), as the FN stamps its documents.
uint32_t UnixTime(const uint8_t date[3], const uint8_t time[2]);

// The device's clock is earlier than the date and time of the FN's last
// document: no new document may be formed.
bool ClockBeforeLastDocument(const DeviceState& s);
// The device's date is after the FN's validity date.
bool FNExpired(const DeviceState& s);
// The oldest document without its OFD ticket was formed more than 30 days
// before the device's clock.
bool MessageWaitingOver30Days(const DeviceState& s);
// FF01h's warning flags: those set by hand, and bit 3 (the OFD's
// confirmation overdue) once the oldest document without its ticket has
// waited 28 days.
uint8_t FNWarningFlags(const DeviceState& s);
// The FN's shift is open and its opening report is more than 24 hours
// before the device's clock.
bool ShiftOver24Hours(const DeviceState& s);

// Where tags go: a document other than a receipt (a registration, a shift's
// report), a receipt, a correction receipt.
enum class TagsInto { Document, Receipt, Correction };

// The receipt open in the FN: a correction one (begun with FF35h, or the
// register's receipt opened as a correction), or not.
TagsInto OpenReceiptKind(const DeviceState& s);

// Tags sent for a document or an item after those kept for it, refused:
// data that is not whole TLV items (a length past its end, a header cut),
// the buyer's phone or e-mail (1008) or the cashier (1021) over 64 bytes,
// the cashier's INN (1203) not of 10 or 12 digits, a tax system (1055) of
// none or several systems, agent signs (1057, an item's 1222) beyond the
// seven kinds, the additional requisite (1192) over 16 bytes, the buyer
// (1227) over 256 bytes, the buyer's INN (1228) or the supplier's (1226)
// not of digits, also inside the buyer's data (1256), a measure (2108) not
// in the table of measures, an item's code (1162) over 32 bytes, an item's
// additional requisite (1191) over 64, a country (1230) not of three
// digits, the user's requisite (1084) holding anything but its name (1085,
// 64 bytes at most) and value (1086, 256) (18h); the buyer's phone or
// e-mail or the additional requisite twice (0Ch); the date and time (1012)
// and number (1040) the FN forms itself, and in a receipt the user's INN
// (1018) and the registration number (1037), which the FN puts there from
// its registration, the re-registration's reasons (1205) and, but in a
// correction, the correction's kind (1173) (0Bh); a tax system the
// registration lacks (19h). 0 when none is wrong.
uint8_t TagsRefused(const DeviceState& s, const std::string& Kept, const std::string& Sent,
                    TagsInto Into);

// A receipt's tax system given at its closing (0: none given) that the
// last registration lacks: 19h; 0 when it may close.
uint8_t TaxSystemRefused(const DeviceState& s, uint8_t TaxSystem);

// The item data (TLV) a fraction (1293 numerator, 1294 denominator) is
// refused in: both given and not a proper fraction. 0 when none is wrong.
uint8_t FractionRefused(const std::string& ItemTlv);

// A tax system byte naming one of the six systems.
bool OneTaxSystem(uint8_t Bits);

// An item's payment type sign (1214: 1..7) and payment item sign (1212:
// 1..27, 30..33); 0 leaves the FN's own default.
bool PaymentSignsValid(uint8_t PaymentType, uint8_t PaymentItem);

}  // namespace velkor::emu
