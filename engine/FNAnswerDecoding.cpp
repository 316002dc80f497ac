// Answer decoders of the fiscal-storage commands (FFxxh), the service
// commands (FEh) and the fiscal documents read back by number. Dates of the
// fiscal storage never fail a command: an invalid date reads 1 January 1970
// and an invalid time 00:00.

#include <string>

#include <fmt/format.h>

#include "engine/AnswerFields.h"
#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"

using namespace velkor::answer;

namespace {

// 03:00, the status answer's time when its bytes are no time.
constexpr TDateTime kFNStatusTimeFallback = 3.0 / 24.0;

}  // namespace

// The five-byte stamp is three bytes of date, then two of time. DECODE_DOC_HEAD calls this first,
// so a document's number starts at 5 and its fiscal sign at 9.
void TFiscalPrinter::DecodeDataTime(const std::string& Data) {
  CheckMinLength(Data, 5);
  FECRDate = FNDate(Data, 0);
  FECRTime = FNTime(Data, 3);
}

// FECode, not the answer, picks the layout, so it must be set before the answer is decoded. A code
// with no case here leaves the fields as they were.
void TFiscalPrinter::DecodeFE(const std::string& Data) {
  switch (FECode) {
    case 0x09:
      CheckMinLength(Data, 32);
      // The hex text covers the whole answer; 32 bytes is only the least accepted.
      FontHashHex = StrToHex(Data);
      break;
    case 0x0B:
      CheckMinLength(Data, 49);
      MCScannerStatusHex = StrToHex(Data);
      GetLogger().Debug("MCScannerStatus: " + MCScannerStatusHex);
      break;
    case 0x0C:
      CheckMinLength(Data, 1);
      BarcodeStartBlockNumber = 0;
      BarcodeDataLength = Byte(Data, 0);
      break;
    case 0x0F:
      CheckMinLength(Data, 1);
      FNOSUSupportStatus = Byte(Data, 0);
      break;
    case 0xEC:
      CheckMinLength(Data, 4);
      // Printed as unsigned, so bytes FF FF FF FF give 4294967295 and not -1.
      LoaderVersion = fmt::format("{}", static_cast<uint32_t>(LE(Data, 0, 4)));
      break;
    case 0xF2:
      CheckMinLength(Data, 5);
      PingResult = Byte(Data, 0);
      PingTime = static_cast<int32_t>(static_cast<uint32_t>(LE(Data, 1, 4)));
      break;
    case 0xF4:
      CheckMinLength(Data, 32);
      // BinToAmount counts its offset from 1, while Byte and LE count from 0. Eight-byte sums at
      // 1, 9, 17 and 25 therefore fill exactly the 32 bytes checked.
      Summ1 = BinToAmount(Data, 1, 8);
      Summ2 = BinToAmount(Data, 9, 8);
      Summ3 = BinToAmount(Data, 17, 8);
      Summ4 = BinToAmount(Data, 25, 8);
      break;
    // 0xF4FF does not fit in one byte, so this key cannot be confused with the plain 0xF4 answer
    // above.
    case 0xF4FF: {
      Currency* summs[] = {&Summ1, &Summ2,  &Summ3,  &Summ4,  &Summ5,  &Summ6,  &Summ7,  &Summ8,
                           &Summ9, &Summ10, &Summ11, &Summ12, &Summ13, &Summ14, &Summ15, &Summ16};
      // Check type 5 brings four sums (32 bytes), any other value sixteen (128 bytes). With four,
      // Summ5 to Summ16 keep their earlier values.
      const int count = CheckType == 5 ? 4 : 16;
      CheckMinLength(Data, static_cast<size_t>(count) * 8);
      // For i = 3 the offset is 25, counted from 1, which means bytes 24 to 31: the end of a
      // four-sum answer.
      for (int i = 0; i < count; ++i) *summs[i] = BinToAmount(Data, 1 + 8 * i, 8);
      break;
    }
    default:
      break;
  }
}

// Five state bytes, the date at 5, the time at 8, a sixteen-character serial at 10 and the number
// at 26 add up to the 30 bytes checked.
void TFiscalPrinter::DecodeFF01(const std::string& Data) {
  CheckMinLength(Data, 30);
  FNLifeState = Byte(Data, 0);
  FNCurrentDocument = Byte(Data, 1);
  FNDocumentData = Byte(Data, 2);
  FNSessionState = Byte(Data, 3);
  FNWarningFlags = Byte(Data, 4);
  FECRDate = FNDate(Data, 5);
  FECRTime = FNTime(Data, 8, kFNStatusTimeFallback);
  SerialNumber = AnsiText(Bytes(Data, 10, 16));
  DocumentNumber = static_cast<int32_t>(static_cast<uint32_t>(LE(Data, 26, 4)));
}

// Fills the same SerialNumber as DecodeFF01, so the later answer wins. FNBeginReadArchive copies
// that field into the archive header right after FNGetSerial.
void TFiscalPrinter::DecodeFF02(const std::string& Data) {
  CheckMinLength(Data, 16);
  SerialNumber = AnsiText(Bytes(Data, 0, 16));
}

// This answer has a date but no time, so FECRTime keeps what an earlier decoder left there.
void TFiscalPrinter::DecodeFF03(const std::string& Data) {
  CheckMinLength(Data, 5);
  FECRDate = FNDate(Data, 0);
  FreeRegistration = Byte(Data, 3);
  RegistrationNumber = Byte(Data, 4);
}

void TFiscalPrinter::DecodeFF04(const std::string& Data) {
  CheckMinLength(Data, 17);
  FNSoftVersion = AnsiText(Trimmed(Bytes(Data, 0, 16)));
  FNSoftType = Byte(Data, 16);
}

namespace {
// The four bytes are stored by bit pattern, so a value of 2^31 or more turns negative in the
// field. FF FF FF FF is kept as -1, and GetFiscalSignAsString casts it back to print 4294967295.
int32_t Int32At(const std::string& Data, size_t Offset) {
  return static_cast<int32_t>(static_cast<uint32_t>(LE(Data, Offset, 4)));
}
}  // namespace

void TFiscalPrinter::DecodeFF06(const std::string& Data) {
  CheckMinLength(Data, 8);
  DocumentNumber = Int32At(Data, 0);
  FiscalSign = Int32At(Data, 4);
}

void TFiscalPrinter::DecodeFF09(const std::string& Data) {
  // Length alone tells the layouts apart. More than 48 bytes goes to DecodeFF09_11, which needs
  // 64, so an answer of 49 to 63 bytes fits neither and fails the check there.
  if (Data.size() > 48) return DecodeFF09_11(Data);
  CheckMinLength(Data, 48);
  FECRDate = FNDate(Data, 0);
  FECRTime = FNTime(Data, 3);
  INN = AnsiText(Trimmed(Bytes(Data, 5, 12)));
  KKTRegistrationNumber = AnsiText(Bytes(Data, 17, 20));
  TaxType = Byte(Data, 37);
  WorkMode = Byte(Data, 38);
  // The short layout lacks these three fields. They are reset so that values from an earlier long
  // answer do not seem to belong to this one.
  WorkModeEx = 0;
  RegistrationReasonCodeEx = 0;
  INNOFD.clear();
  RegistrationReasonCode = Byte(Data, 39);
  DocumentNumber = Int32At(Data, 40);
  FiscalSign = Int32At(Data, 44);
}

void TFiscalPrinter::DecodeFF4C(const std::string& Data) {
  if (Data.size() > 48) return DecodeFF09_11(Data);
  CheckMinLength(Data, 47);
  FECRDate = FNDate(Data, 0);
  FECRTime = FNTime(Data, 3);
  INN = AnsiText(Bytes(Data, 5, 12));
  KKTRegistrationNumber = AnsiText(Bytes(Data, 17, 20));
  TaxType = Byte(Data, 37);
  WorkMode = Byte(Data, 38);
  WorkModeEx = 0;
  RegistrationReasonCodeEx = 0;
  INNOFD.clear();
  // The reason byte at 39 pushes what follows on by one: number and sign start at 40 and 44 with
  // it, at 39 and 43 without it.
  if (Data.size() == 48) {
    RegistrationReasonCode = Byte(Data, 39);
    DocumentNumber = Int32At(Data, 40);
    FiscalSign = Int32At(Data, 44);
  } else {
    DocumentNumber = Int32At(Data, 39);
    FiscalSign = Int32At(Data, 43);
  }
}

// Long layout shared by DecodeFF09 and DecodeFF4C. A second mode byte at 39 and a twelve-character
// field at 40 come before three four-byte values at 52, 56 and 60, which makes 64 bytes.
void TFiscalPrinter::DecodeFF09_11(const std::string& Data) {
  CheckMinLength(Data, 64);
  FECRDate = FNDate(Data, 0);
  FECRTime = FNTime(Data, 3);
  INN = AnsiText(Trimmed(Bytes(Data, 5, 12)));
  KKTRegistrationNumber = AnsiText(Bytes(Data, 17, 20));
  TaxType = Byte(Data, 37);
  WorkMode = Byte(Data, 38);
  WorkModeEx = Byte(Data, 39);
  INNOFD = AnsiText(Trimmed(Bytes(Data, 40, 12)));
  // The reason arrives here as four bytes in RegistrationReasonCodeEx, so the one-byte code is
  // cleared; DecodeFF09 does the reverse.
  RegistrationReasonCode = 0;
  RegistrationReasonCodeEx = Int32At(Data, 52);
  DocumentNumber = Int32At(Data, 56);
  FiscalSign = Int32At(Data, 60);
}

void TFiscalPrinter::DecodeFF0A(const std::string& Data) {
  CheckMinLength(Data, 2);
  DocumentType = Byte(Data, 0);
  OFDTicketReceived = Byte(Data, 1) != 0;
  // The two leading bytes are cut off, so offsets in the document decoders count from the
  // document's own start.
  const std::string document = Rest(Data, 2);
  // Stored before the body is decoded, so the text is there even for a type with no decoder or a
  // body that fails its length check.
  DocumentData = AnsiText(document);
  switch (DocumentType) {
    case 1:
      return DecodeDocType1(document);
    case 2:
    case 5:
      return DecodeDocType2(document);
    case 3:
    case 4:
    case 31:
      return DecodeDocType3(document);
    case 6:
      return DecodeDocType6(document);
    case 11:
      return DecodeDocType11(document);
    case 21:
      return DecodeDocType21(document);
    default:
      return;
  }
}

// The head every document begins with: date and time, number, fiscal sign.
#define DECODE_DOC_HEAD(Data, Min)   \
  CheckMinLength(Data, Min);         \
  DecodeDataTime(Data);              \
  DocumentNumber = Int32At(Data, 5); \
  FiscalSign = Int32At(Data, 9)

// The document is 47 bytes long, or at least 60 when WorkModeEx and INNOFD follow. A length of 48
// to 59 fails the inner check instead of passing as the short form.
void TFiscalPrinter::DecodeDocType1(const std::string& Data) {
  DECODE_DOC_HEAD(Data, 47);
  INN = AnsiText(Bytes(Data, 13, 12));
  KKTRegistrationNumber = AnsiText(Bytes(Data, 25, 20));
  TaxType = Byte(Data, 45);
  WorkMode = Byte(Data, 46);
  if (Data.size() > 47) {
    CheckMinLength(Data, 60);
    WorkModeEx = Byte(Data, 47);
    INNOFD = AnsiText(Bytes(Data, 48, 12));
  } else {
    WorkModeEx = 0;
    INNOFD.clear();
  }
}

void TFiscalPrinter::DecodeDocType2(const std::string& Data) {
  DECODE_DOC_HEAD(Data, 15);
  SessionNumber = static_cast<uint16_t>(LE(Data, 13, 2));
}

void TFiscalPrinter::DecodeDocType3(const std::string& Data) {
  DECODE_DOC_HEAD(Data, 19);
  OperationType = Byte(Data, 13);
  // Offset 15 counts from 1, so the sum is bytes 14 to 18 and ends the 19-byte document.
  Summ1 = BinToAmount(Data, 15, 5);
}

void TFiscalPrinter::DecodeDocType6(const std::string& Data) {
  DECODE_DOC_HEAD(Data, 45);
  INN = AnsiText(Bytes(Data, 13, 12));
  KKTRegistrationNumber = AnsiText(Bytes(Data, 25, 20));
}

// Splits on length as DecodeFF09 does, but number and sign come in the head here, so the INN
// starts at 13 and not at 5.
void TFiscalPrinter::DecodeDocType11(const std::string& Data) {
  if (Data.size() > 48) return DecodeDocType11_11(Data);
  DECODE_DOC_HEAD(Data, 48);
  INN = AnsiText(Bytes(Data, 13, 12));
  KKTRegistrationNumber = AnsiText(Bytes(Data, 25, 20));
  TaxType = Byte(Data, 45);
  WorkMode = Byte(Data, 46);
  RegistrationReasonCode = Byte(Data, 47);
  RegistrationReasonCodeEx = 0;
  WorkModeEx = 0;
  INNOFD.clear();
}

// With number and sign already taken from the head, the four-byte reason at 60 is the last field
// and ends the 64 bytes.
void TFiscalPrinter::DecodeDocType11_11(const std::string& Data) {
  DECODE_DOC_HEAD(Data, 64);
  INN = AnsiText(Bytes(Data, 13, 12));
  KKTRegistrationNumber = AnsiText(Bytes(Data, 25, 20));
  TaxType = Byte(Data, 45);
  WorkMode = Byte(Data, 46);
  WorkModeEx = Byte(Data, 47);
  INNOFD = AnsiText(Trimmed(Bytes(Data, 48, 12)));
  RegistrationReasonCodeEx = Int32At(Data, 60);
  RegistrationReasonCode = 0;
}

void TFiscalPrinter::DecodeDocType21(const std::string& Data) {
  DECODE_DOC_HEAD(Data, 20);
  DocumentCount = Int32At(Data, 13);
  Date2 = FNDate(Data, 17);
  // Only a date is present, so the time is zeroed and cannot be left over from an earlier
  // document.
  Time2 = 0;
}

#undef DECODE_DOC_HEAD

void TFiscalPrinter::DecodeFF0B(const std::string& Data) {
  CheckMinLength(Data, 10);
  SessionNumber = static_cast<uint16_t>(LE(Data, 0, 2));
  DocumentNumber = Int32At(Data, 2);
  FiscalSign = Int32At(Data, 6);
}

// TagNumber, not the answer, decides: 0xFFFF empties TLVData and drops the bytes, any other value
// keeps the whole answer as text.
void TFiscalPrinter::DecodeFF0E(const std::string& Data) {
  if (TagNumber == 0xFFFF) {
    TLVData.clear();
  } else {
    TLVData = AnsiText(Data);
  }
}

void TFiscalPrinter::DecodeFF30(const std::string& Data) {
  CheckMinLength(Data, 3);
  DataLength = static_cast<int32_t>(LE(Data, 0, 2));
  DataBlockSize = Byte(Data, 2);
}

// The block is kept byte for byte, without the AnsiText conversion DecodeFF3B applies, and an
// empty answer empties it.
void TFiscalPrinter::DecodeFF31(const std::string& Data) {
  DataBlock = Data;
}

void TFiscalPrinter::DecodeFF32(const std::string& Data) {
  CheckMinLength(Data, 1);
  DataBlockSize = Byte(Data, 0);
}

void TFiscalPrinter::DecodeFF34(const std::string& Data) {
  CheckMinLength(Data, 8);
  DocumentNumber = Int32At(Data, 0);
  FiscalSign = Int32At(Data, 4);
}
void TFiscalPrinter::DecodeFF3E(const std::string& Data) {
  DecodeFF34(Data);
}

void TFiscalPrinter::DecodeFF36(const std::string& Data) {
  CheckMinLength(Data, 10);
  ReceiptNumber = static_cast<int32_t>(LE(Data, 0, 2));
  DocumentNumber = Int32At(Data, 2);
  FiscalSign = Int32At(Data, 6);
}

void TFiscalPrinter::DecodeFF38(const std::string& Data) {
  CheckMinLength(Data, 15);
  DocumentNumber = Int32At(Data, 0);
  FiscalSign = Int32At(Data, 4);
  DocumentCount = Int32At(Data, 8);
  FECRDate = FNDate(Data, 12);
}

void TFiscalPrinter::DecodeFF39(const std::string& Data) {
  CheckMinLength(Data, 13);
  InfoExchangeStatus = Byte(Data, 0);
  MessageState = Byte(Data, 1);
  MessageCount = static_cast<int32_t>(LE(Data, 2, 2));
  DocumentNumber = Int32At(Data, 4);
  FECRDate = FNDate(Data, 8);
  FECRTime = FNTime(Data, 11);
}

// DocumentType is two bytes here but one in DecodeFF0A, so it can exceed 255.
void TFiscalPrinter::DecodeFF3A(const std::string& Data) {
  CheckMinLength(Data, 4);
  DocumentType = static_cast<int32_t>(LE(Data, 0, 2));
  DataLength = static_cast<int32_t>(LE(Data, 2, 2));
}

void TFiscalPrinter::DecodeFF3B(const std::string& Data) {
  TLVData = AnsiText(Data);
}

void TFiscalPrinter::DecodeFF3C(const std::string& Data) {
  // Stored ahead of the length check, so an answer too short to decode can still be read as text.
  DocumentData = AnsiText(Data);
  CheckMinLength(Data, 27);
  FECRDate = FNDate(Data, 0);
  FECRTime = FNTime(Data, 3);
  FiscalSignOFD = AnsiText(Bytes(Data, 5, 18));
  DocumentNumber = Int32At(Data, 23);
}

void TFiscalPrinter::DecodeFF3F(const std::string& Data) {
  CheckMinLength(Data, 2);
  DocumentCount = static_cast<int32_t>(LE(Data, 0, 2));
}

void TFiscalPrinter::DecodeFF40(const std::string& Data) {
  CheckMinLength(Data, 5);
  FNSessionState = Byte(Data, 0);
  SessionNumber = static_cast<uint16_t>(LE(Data, 1, 2));
  ReceiptNumber = static_cast<int32_t>(LE(Data, 3, 2));
}

void TFiscalPrinter::DecodeFF43(const std::string& Data) {
  CheckMinLength(Data, 10);
  SessionNumber = static_cast<uint16_t>(LE(Data, 0, 2));
  DocumentNumber = Int32At(Data, 2);
  FiscalSign = Int32At(Data, 6);
}

void TFiscalPrinter::DecodeFF45(const std::string& Data) {
  CheckMinLength(Data, 13);
  Change = BinToAmount(Data, 1, 5);
  DocumentNumber = Int32At(Data, 5);
  FiscalSign = Int32At(Data, 9);
  // Date and time are optional. The defaults go in first so that a 13-byte answer does not show an
  // earlier receipt's date; 14 to 17 bytes leave the defaults too.
  DoEncodeDate(1970, 1, 1, FECRDate);
  FECRTime = 0;
  if (Data.size() >= 18) {
    FECRDate = FNDate(Data, 13);
    FECRTime = FNTime(Data, 16);
  }
}
void TFiscalPrinter::DecodeFF76(const std::string& Data) {
  DecodeFF45(Data);
}

void TFiscalPrinter::DecodeFF4A(const std::string& Data) {
  CheckMinLength(Data, 10);
  ReceiptNumber = static_cast<int32_t>(LE(Data, 0, 2));
  DocumentNumber = Int32At(Data, 2);
  FiscalSign = Int32At(Data, 6);
}

void TFiscalPrinter::DecodeFF51(const std::string& Data) {
  CheckMinLength(Data, 8);
  OPSystem = Byte(Data, 0);
  OPTransactionType = Byte(Data, 1);
  // Offset 3 counts from 1: the sum is bytes 2 to 6, between the two type bytes and the status at
  // 7.
  Summ1 = BinToAmount(Data, 3, 5);
  OPTransactionStatus = Byte(Data, 7);
  OPIdPayment = AnsiText(RightTrimmed(Bytes(Data, 8, 255)));
}

void TFiscalPrinter::DecodeFF52(const std::string& Data) {
  OPRequisiteValue = AnsiText(RightTrimmed(Data));
}

void TFiscalPrinter::DecodeFF53(const std::string& Data) {
  CheckMinLength(Data, 10);
  Token = AnsiText(Bytes(Data, 0, 10));
}

void TFiscalPrinter::DecodeFF61(const std::string& Data) {
  CheckMinLength(Data, 4);
  CheckItemLocalResult = Byte(Data, 0);
  CheckItemLocalError = Byte(Data, 1);
  MarkingType2 = Byte(Data, 2);
  const uint8_t n = Byte(Data, 3);
  // -1 means not reported, because 0 is itself an error code the answer can bring.
  KMServerErrorCode = -1;
  KMServerCheckingStatus = -1;
  TLVData.clear();
  if (n > 0) KMServerErrorCode = Byte(Data, 4);
  // The second byte is taken as a status only after error code 0 or 32; after any other code the
  // status stays -1.
  if (n > 1 && (KMServerErrorCode == 0 || KMServerErrorCode == 32)) {
    KMServerCheckingStatus = Byte(Data, 5);
  }
  if (n > 2 && KMServerErrorCode == 0) TLVData = AnsiText(Bytes(Data, 6, n - 2u));
}

void TFiscalPrinter::DecodeFF63(const std::string& Data) {
  CheckMinLength(Data, 8);
  FN5YearResource = Int32At(Data, 0);
  FN30DayResource = Int32At(Data, 4);
  // The ninth byte is optional, and -1 tells a missing percentage from a real 0.
  FNMarkingFillPercentage = Data.size() >= 9 ? Byte(Data, 8) : -1;
}

void TFiscalPrinter::DecodeFF67(const std::string& Data) {
  CheckMinLength(Data, 3);
  // High byte first, unlike the fields read with LE: bytes 44 4D give 0x444D.
  MarkingType = (Byte(Data, 0) << 8) | Byte(Data, 1);
  GetLogger().Debug(fmt::format("MarkingType = {}", MarkingType));
  MarkingTypeEx = Byte(Data, 2);
  // A three-byte answer ends below with this -1 as its mark; the remaining check fields then keep
  // their earlier values.
  CheckItemLocalResult = -1;
  if (Data.size() <= 3) return;
  CheckMinLength(Data, 7);
  CheckItemLocalResult = Byte(Data, 3);
  CheckItemLocalError = Byte(Data, 4);
  MarkingType2 = Byte(Data, 5);
  const uint8_t n = Byte(Data, 6);
  KMServerErrorCode = -1;
  KMServerCheckingStatus = -1;
  TLVData.clear();
  // The answer states n itself, so it is compared with the real length before use. With n = 5 at
  // least 12 bytes are needed: error code at 7, status at 8, three TLV bytes from 9.
  CheckMinLength(Data, 7u + n);
  if (n > 0) KMServerErrorCode = Byte(Data, 7);
  if (n > 1 && (KMServerErrorCode == 0 || KMServerErrorCode == 32)) {
    KMServerCheckingStatus = Byte(Data, 8);
  }
  // Testing n > 2 first keeps the unsigned n - 2u from wrapping round.
  if (n > 2 && KMServerErrorCode == 0) TLVData = AnsiText(Bytes(Data, 9, n - 2u));
}

void TFiscalPrinter::DecodeFF68(const std::string& Data) {
  CheckMinLength(Data, 13);
  MessageState = Byte(Data, 0);
  MessageCount = static_cast<int32_t>(LE(Data, 1, 2));
  MessageNumber = Int32At(Data, 3);
  FECRDate = FNDate(Data, 7);
  FECRTime = FNTime(Data, 10);
  FreeMemorySize = Byte(Data, 12);
}

void TFiscalPrinter::DecodeFF69(const std::string& Data) {
  // An empty answer is accepted and leaves the status unchanged.
  if (!Data.empty()) KMServerCheckingStatus = Byte(Data, 0);
}

void TFiscalPrinter::DecodeFF70(const std::string& Data) {
  CheckMinLength(Data, 8);
  MCCheckStatus = Byte(Data, 0);
  MCNotificationStatus = Byte(Data, 1);
  MCCommandFlags = Byte(Data, 2);
  MCCheckResultSavedCount = Byte(Data, 3);
  MCRealizationCount = Byte(Data, 4);
  MCStorageSize = Byte(Data, 5);
  MessageCount = static_cast<int32_t>(LE(Data, 6, 2));
}

void TFiscalPrinter::DecodeFF71(const std::string& Data) {
  CheckMinLength(Data, 8);
  NotificationCount = static_cast<int32_t>(LE(Data, 0, 2));
  NotificationNumber = Int32At(Data, 2);
  NotificationSize = static_cast<int32_t>(LE(Data, 6, 2));
}

void TFiscalPrinter::DecodeFF72(const std::string& Data) {
  CheckMinLength(Data, 10);
  NotificationNumber = Int32At(Data, 0);
  NotificationSize = static_cast<int32_t>(LE(Data, 4, 2));
  DataOffset = static_cast<int32_t>(LE(Data, 6, 2));
  const auto n = static_cast<size_t>(LE(Data, 8, 2));
  DataBlockSize = static_cast<int32_t>(n);
  if (n > 0) DataBlock = Bytes(Data, 10, n);
}

void TFiscalPrinter::DecodeFF74(const std::string& Data) {
  CheckMinLength(Data, 48);
  // The field comes padded with zeros or line ends as well as blanks.
  FNImplementation = AnsiText(Str866To1251(Trimmed(Bytes(Data, 0, 48))));
}

// NotificationSize is four bytes here but two in DecodeFF71 and DecodeFF72, so the layouts are not
// interchangeable.
void TFiscalPrinter::DecodeFF75(const std::string& Data) {
  CheckMinLength(Data, 8);
  DocumentSize = Int32At(Data, 0);
  NotificationSize = Int32At(Data, 4);
}

void TFiscalPrinter::DecodeFF78(const std::string& Data) {
  OutputDataHex = StrToHex(Data);
}
