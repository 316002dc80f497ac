/*
 * Collects notifications and turns them into one binary file: a fixed-width header followed by the
 * records in the order they were added. Add tests each record's CRC as it arrives. GetFileData
 * builds the whole image in memory with a zeroed checksum slot that it fills last, and SaveToFile
 * writes that image. Header fields must keep their exact widths, because the checksum is placed at
 * a fixed offset.
 */
#include "testapp/untFNNotificationArchive.h"

#include <stdexcept>
#include <utility>

#include "foundation/BinUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/TaxCRC32.h"
#include "foundation/TextEncoding.h"

namespace fnnotificationarchive {
namespace {

// Part of the file format: never translated.
constexpr const char* kTitle = "Отчет о реализации маркированного товара";
constexpr size_t kTitleWidth = 66;
constexpr size_t kProgNameWidth = 256;
constexpr size_t kRNMWidth = 20;
constexpr size_t kFNSerialWidth = 16;
// The sum of the fields before it: 66 + 256 + 20 + 16 + 1 + 4 + 4 + 4 = 371. A changed width or a
// new field before the checksum changes this too.
constexpr size_t kCRCAt = 371;

// Bytes cut or filled with blanks to Width.
std::string PadBytes(std::string Data, size_t Width) {
  Data.resize(Width, ' ');
  return Data;
}

// Text cut or filled with blanks to Width characters, then in the OEM code
// page, one byte a character, so the field keeps its width.
std::string PadOem(const std::string& Text, size_t Width) {
  std::string cut;
  size_t chars = 0;
  for (const char c : Text) {
    const bool starts = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // Stops at the start of character Width + 1, not after Width bytes, so a two-byte Cyrillic
    // letter is not split.
    if (starts && chars++ == Width) break;
    cut += c;
  }
  if (chars < Width) cut.append(Width - chars, ' ');
  return PadBytes(UnicodeToAnsi(cut, CP_OEMCP), Width);
}

}  // namespace
}  // namespace fnnotificationarchive

TFNNotificationArchive::TFNNotificationArchive(std::string AProgName, std::string ARNM,
                                               std::string AFNSerial, int32_t AFFDVersion)
    : FProgName(std::move(AProgName)),
      FRNM(std::move(ARNM)),
      FFNSerial(std::move(AFNSerial)),
      FFFDVersion(AFFDVersion) {}

void TFNNotificationArchive::Add(int32_t ANumber, const std::string& AData) {
  const TNotification& n = FNotifications.Add(ANumber, AData);
  if (n.GetCRC() != n.StoredCRC())
    throw std::runtime_error("Notification " + std::to_string(ANumber) + ": Invalid CRC");
}

std::string TFNNotificationArchive::GetFileData() const {
  using namespace fnnotificationarchive;
  if (FNotifications.Count() == 0) throw std::runtime_error(GetRes("Нет ни одного уведомления"));
  std::string data = PadOem(kTitle, kTitleWidth) + PadOem(FProgName, kProgNameWidth) +
                     PadBytes(FRNM, kRNMWidth) + PadBytes(FFNSerial, kFNSerialWidth) +
                     static_cast<char>(FFFDVersion & 0xFF);
  // First and last go by the order of adding, not by the smallest and largest number.
  data += IntToBin(FNotifications.Items(0).Number(), 4);
  data += IntToBin(FNotifications.Items(FNotifications.Count() - 1).Number(), 4);
  data += IntToBin(FNotifications.Count(), 4);
  data += IntToBin(0, 4);
  for (const auto& n : FNotifications) data += n->GetData();
  TTaxCRC32 crc;
  // One running CRC over two ranges, 0 to 370 and 375 to the end, stepping over its own slot.
  crc.Update(std::string_view(data).substr(0, kCRCAt));
  crc.Update(std::string_view(data).substr(kCRCAt + 4));
  data.replace(kCRCAt, 4, IntToBin(crc.Value(), 4));
  return data;
}

void TFNNotificationArchive::SaveToFile(const std::string& AFileName) const {
  WriteFileData(AFileName, GetFileData());
}
