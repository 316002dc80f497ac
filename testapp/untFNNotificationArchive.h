#pragma once
// The notification archive: the FN's notifications about sold marked goods
// in one file, under a header naming the program, the device and the FN,
// and a CRC-32 of the whole file.
//
//   0  66  "Отчет о реализации маркированного товара", blanks, CP866
//  66 256  the program's name and version, blanks, CP866
// 322  20  registration number, blanks, as read
// 342  16  FN serial number, blanks, as read
// 358   1  FFD version code
// 359   4  first notification's number    (all numbers least significant
// 363   4  last notification's number      byte first)
// 367   4  count of notifications
// 371   4  CRC-32 of every byte but these four
// 375      each notification: 201 (2), its length n (2), its n bytes

#include <cstdint>
#include <string>

#include "testapp/Notifications.h"

class TFNNotificationArchive {
 public:
  // ARNM and AFNSerial are bytes as the device keeps them; AProgName is text.
  TFNNotificationArchive(std::string AProgName, std::string ARNM, std::string AFNSerial,
                         int32_t AFFDVersion);

  // Appends the notification; raises "Notification <n>: Invalid CRC" when
  // its bytes 2-3 are not the CRC-16 of the rest (it stays in the list, and
  // the archive is not to be saved then).
  void Add(int32_t ANumber, const std::string& AData);
  // Writes the file (an existing one replaced) through a temporary file
  // beside it, so a failed write leaves no part of it. Raises "Нет ни
  // одного уведомления" for an empty archive, EFCreateError when the file
  // cannot be written.
  void SaveToFile(const std::string& AFileName) const;
  // The file's bytes.
  std::string GetFileData() const;

  const TNotifications& Notifications() const { return FNotifications; }

 private:
  std::string FProgName;
  std::string FRNM;
  std::string FFNSerial;
  int32_t FFFDVersion = 0;
  TNotifications FNotifications;
};
