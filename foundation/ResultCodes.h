#pragma once
// The driver's own result codes (negative) and their resource texts.
//
// Each raising place passes its code and its text together; the texts are
// Russian and go through GetRes when they are raised, so that they follow the
// user's language. Texts with "%s"/"%d"/"%x" are filled by the raising place.

#include <cstdint>

inline constexpr int32_t E_NOERROR = 0;
inline constexpr int32_t E_NOHARDWARE = -1;       // no answer, port read/write failed
inline constexpr int32_t E_PORTUNAVAILABLE = -2;  // the serial port cannot be opened
inline constexpr int32_t E_PORTBUSY = -3;         // another program holds the port
inline constexpr int32_t E_ANSWERLENGTH = -7;     // the answer is too short
inline constexpr int32_t E_UNKNOWN = -8;          // any other failure: the exception's text
inline constexpr int32_t E_INVALIDPARAM = -9;     // an input value out of range
inline constexpr int32_t E_NOTSUPPORTED = -12;    // not carried out by this driver
inline constexpr int32_t E_COMCONNECTION = -16;   // a COM failure reaching another object
inline constexpr int32_t E_PORTLOCKED = -18;      // another Velhost client holds the port
inline constexpr int32_t E_NOPAPER = -34;         // the device is out of paper
inline constexpr int32_t E_RESETFAILED = -35;
inline constexpr int32_t E_UNKNOWNTAG = -39;
inline constexpr int32_t E_FILENOTFOUND = -40;
inline constexpr int32_t E_DOCUMENTNOTFOUND = -41;
inline constexpr int32_t E_TLVTOOLONG = -42;
inline constexpr int32_t E_FIRMWAREUPDATE = -48;
inline constexpr int32_t E_DFUNOTSUPPORTED = -49;
inline constexpr int32_t E_SCANNER = -50;  // the scanner's own text
inline constexpr int32_t E_DATETIMEMISMATCH = -51;

// The first word of the port texts is a Cyrillic "С" followed by Latin "OM",
// as the system has always written it.
inline constexpr const char* SNoError = "Ошибок нет";
inline constexpr const char* SNoHardware = "Нет связи";
inline constexpr const char* SPortUnavailable = "СOM порт недоступен";
inline constexpr const char* SPortBusy = "СOM порт занят другим приложением";
inline constexpr const char* SInvalidAnswerLength = "Неверная длина ответа";
inline constexpr const char* SInvalidPropValue = "Неверное значение свойства %s.";
inline constexpr const char* SInvalidPropLength =
    "Неверное значение свойства %s. Допустимая длина: %d..%d";
inline constexpr const char* SInvalidParameterID = "Invalid parameter ID, ";
inline constexpr const char* SNotSupported = "Не поддерживается в данной версии драйвера";
inline constexpr const char* SComConnectionFormat = "%s %s (%x)";
inline constexpr const char* SConnectionError = "Ошибка подключения";
inline constexpr const char* SResetFailed = "Не удалось сбросить ККМ";
inline constexpr const char* SUnknownTag = "Неизвестный тег";
inline constexpr const char* SFileNotFound = "Файл не найден";
inline constexpr const char* SDocumentNotFound = "Документ не найден";
inline constexpr const char* STLVTooLong = "Длина данных TLV структуры превышает допустимую";
inline constexpr const char* SFirmwareUpdating =
    "Идет обновление прошивки ККТ. Не отключайте питание и не закрывайте приложение";
inline constexpr const char* SDFUNotSupported = "Режим DFU не поддерживается моделью";
inline constexpr const char* SDateTimeMismatch =
    "Дата и время в ПК и ККТ расходятся более, чем на сутки";
// The send path's text when asking the device for its own error text fails.
inline constexpr const char* SErrorDescriptionFailed = "Ошибка запроса описания ошибки";
