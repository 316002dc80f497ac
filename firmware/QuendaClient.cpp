/*
 * Fetches a firmware image from the Quenda server in numbered parts, each over its own TCP
 * connection, and assembles them on disk. GetFirmware drives the work: ReadPart has GetPacket
 * build and encrypt the request, sends it, reads the framed answer through TPartReader, and has
 * the parser fill a record from the decrypted body. The parts go to a temporary file that gets its
 * final name only once complete. SetFilePath must come before GetFirmware, since GetFileName
 * builds on that folder. A cancel surfaces as the exception "Aborted" from CheckCancelled.
 */
#include "firmware/QuendaClient.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "firmware/cipher/AESUtils.h"
#include "fiscal/FormatTLV.h"
#include "foundation/BinUtils.h"
#include "foundation/FormatSettings.h"
#include "platform/net/TcpSocket.h"
#include "platform/registry/Registry.h"

namespace fs = std::filesystem;

namespace {

// The request's fixed moment, 25 March 2025 10:50:00 (Unix time 1742899800).
const std::string kRequestTime("\x58\x8A\xE2\x67", 4);
// A firmware has at most 255 parts: the part number is one byte.
constexpr int32_t kMaxParts = 255;

// Four header bytes, the tag and then the length of Value, precede the value, so a one-byte value
// makes a five-byte item.
std::string Item(uint16_t Tag, const std::string& Value) {
  return TFormatTLV::Int2ValueTLV(Tag, 2) +
         TFormatTLV::Int2ValueTLV(static_cast<int64_t>(Value.size()), 2) + Value;
}

// The limit of 16 keeps the packet's fixed columns in place: AddLeading pads but never cuts, so a
// longer serial would shift every field after it.
bool IsDecimalSerial(const std::string& Serial) {
  return !Serial.empty() && Serial.size() <= 16 &&
         std::all_of(Serial.begin(), Serial.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void CheckSerial(const std::string& Serial) {
  if (!IsDecimalSerial(Serial))
    throw std::runtime_error("Invalid serial number for Quenda: '" + Serial +
                             "' (decimal, at most 16 digits)");
}

// The whole part of a TDateTime is its day and the fraction the time, so 45741.2 and 45741.9 are
// the same day while 45741.9 and 45742.0 are not.
bool SameDay(TDateTime A, TDateTime B) {
  return static_cast<int64_t>(std::floor(A)) == static_cast<int64_t>(std::floor(B));
}

// Reads the exchange's bytes, checking for a cancel while it waits.
class TPartReader {
 public:
  TPartReader(velkor::net::TcpClient& Socket, const TQuendaClient& Client,
              const TQuendaClient::TTimeouts& T)
      : FSocket(Socket), FClient(Client), FT(T) {}

  // ReadMs bounds the wait for the first byte here; the later bytes fall under the socket's own
  // read time-out, set in ReadPart. The wait is cut into slices of PollMs so that a cancel is
  // noticed between them.
  std::string Read(size_t Count) {
    FClient.CheckCancelled();
    const auto start = std::chrono::steady_clock::now();
    while (!FSocket.WaitReadable(FT.PollMs)) {
      FClient.CheckCancelled();
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(FT.ReadMs))
        throw std::runtime_error("No answer from server");
    }
    std::string out;
    out.reserve(Count);
    while (out.size() < Count) {
      FClient.CheckCancelled();
      out += static_cast<char>(FSocket.ReadByte());
    }
    return out;
  }

 private:
  // All three are references, so the socket, the client and its time-outs must outlive the reader.
  velkor::net::TcpClient& FSocket;
  const TQuendaClient& FClient;
  const TQuendaClient::TTimeouts& FT;
};

}  // namespace

std::string GetQuendaServerHost() {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  std::string host;
  // The type is tested before the read, so a value of another registry type counts as not set and
  // ends in the exception below.
  if (reg.OpenKeyReadOnly(kQuendaSettingsKey) && reg.ValueExists(kQuendaServerHostValue) &&
      reg.GetDataType(kQuendaServerHostValue) == rdString)
    host = reg.ReadString(kQuendaServerHostValue);
  if (host.empty())
    throw std::runtime_error("Quenda server host is not set (installation value QuendaServerHost)");
  return host;
}

std::string GetQuendaMasterKey() {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  std::string key;
  if (reg.OpenKeyReadOnly(kQuendaSettingsKey) && reg.ValueExists(kQuendaMasterKeyValue) &&
      reg.GetDataType(kQuendaMasterKeyValue) == rdBinary)
    key = reg.ReadBinaryData(kQuendaMasterKeyValue);
  if (key.size() != 16)
    throw std::runtime_error(
        "Quenda master key is not set (installation value QuendaMasterKey, 16 bytes)");
  return key;
}

std::string QuendaErrorToStr(int32_t Code) {
  switch (Code) {
    case 0:
      return "Ошибок нет";
    case 11:
      return "Сообщение принято, запрашиваемая информация отсутствует";
    case 21:
      return "Нет обновлений";
    case 22:
      return "Отказ в обслуживании, повторите через 10 минут";
    case 23:
      return "Сообщение не принято, неверное СRC";
    case 24:
      return "Сообщение не принято, кассе не разрешено работать с выбранным Сервером";
    case 41:
      return "Принят запрос на начальную регистрацию. Неизвестный АРМИ";
    case 42:
      return "Принят запрос на начальную регистрацию. Не удалось расшифровать пакет АРМИ";
    case 43:
      return "Принят запрос на начальную регистрацию. Подпись пакета АРМИ недействительна..";
    case 44:
      return "Принят запрос на начальную регистрацию. Пакет АРМИ поврежден..";
    default:
      return "Неизвестная ошибка";
  }
}

std::string AddLeading(const std::string& Text, char Fill, size_t Width) {
  if (Text.size() >= Width) return Text;
  return std::string(Width - Text.size(), Fill) + Text;
}

TQuendaClient::TQuendaClient(const std::string& Host, int32_t Port) : FHost(Host), FPort(Port) {}

void TQuendaClient::CheckCancelled() const {
  if (FCancelled && FCancelled()) throw std::runtime_error("Aborted");
}

std::string TQuendaClient::GetKey(const std::string& Serial) const {
  FLogger.Debug("GetKey: " + Serial);
  // The serial goes in as given, without the zero padding used in the header and the UIN. The
  // first 16 bytes of the result serve as the AES-128 key for both the request and its answer.
  return AESEncrypt_Brenvik(Serial, GetQuendaMasterKey()).substr(0, 16);
}

std::string TQuendaClient::MakeUIN(const std::string& Serial, bool WithKeys) const {
  // Serial "123" with keys gives "30000000000000123": one leading digit and 16 of serial, 17 in
  // all, which fits a 64-bit integer.
  const std::string uin = (WithKeys ? "3" : "4") + AddLeading(Serial, '0', 16);
  FLogger.Debug("UIN = " + uin);
  return uin;
}

std::string TQuendaClient::GetContainer(int Part) const {
  // The inner items take 8, 8 and 5 bytes, 21 together, and the outer header makes the container
  // 25. PKCS#7 padding to AES blocks then brings it to 32 in GetPacket. Part is stored in one
  // byte, hence the limit kMaxParts.
  const std::string items = Item(7000, kRequestTime) + Item(8219, std::string(4, '\0')) +
                            Item(8220, TFormatTLV::Int2ValueTLV(Part, 1));
  const std::string container = Item(8003, items);
  FLogger.Debug("Container: " + StrToHex(container));
  return container;
}

// The clear header is 46 bytes: 4 fixed, 20 of serial, 8 of digits, 2 of length, 8 of UIN and 4
// closing ones. The length stands at offset 32 and counts the encrypted bytes, not the
// container's.
std::string TQuendaClient::GetPacket(const std::string& Serial, bool WithKeys, int Part) const {
  CheckSerial(Serial);
  const std::string uin = MakeUIN(Serial, WithKeys);
  const std::string encrypted =
      AESEncrypt_Brenvik(PKCS7Padding(GetContainer(Part)), GetKey(Serial));
  std::string packet("\x06\xDF\x09\x42", 4);
  // Both paddings go in front: four blanks, then the 16 digits.
  packet += AddLeading(AddLeading(Serial, '0', 16), ' ', 20);
  packet += "0101";
  packet += "0101";
  packet += TFormatTLV::Int2ValueTLV(static_cast<int64_t>(encrypted.size()), 2);
  packet += TFormatTLV::Int2ValueTLV(static_cast<int64_t>(std::stoull(uin)), 8);
  packet += "@,";
  packet += std::string(2, '\0');
  packet += encrypted;
  FLogger.Debug(fmt::format("GetPacket: {} {} {}", Serial, uin, Part));
  FLogger.Debug("GetPacket: " + StrToHex(packet));
  return packet;
}

TQuendaAnswerRec TQuendaClient::ReadPart(const std::string& Serial, bool WithKeys, int Part) {
  FLogger.Debug("Read part");
  // Nothing is sent without a valid serial and the keys.
  const std::string packet = GetPacket(Serial, WithKeys, Part);
  const std::string key = GetKey(Serial);
  velkor::net::TcpClient socket;
  socket.Connect(FHost, static_cast<uint16_t>(FPort), FTimeouts.ConnectMs,
                 velkor::net::Family::Any);
  socket.SetReadTimeout(FTimeouts.ReadMs);
  FLogger.WriteTxData(packet);
  socket.Write(packet);
  TPartReader reader(socket, *this, FTimeouts);
  // The answer is framed like the request: 32 bytes, a two-byte body length, 12 more bytes, then
  // the body. Only the length is interpreted; the other header bytes are just logged.
  const std::string head = reader.Read(32);
  FLogger.WriteRxData(head);
  const std::string length = reader.Read(2);
  FLogger.WriteRxData(length);
  const size_t n = static_cast<size_t>(TFormatTLV::ValueTLV2Int(length));
  const std::string rest = reader.Read(12);
  FLogger.WriteRxData(rest);
  // Read waits for the socket to become readable even for a count of zero, so an empty body must
  // skip it or the call would run into the time-out.
  const std::string body = n == 0 ? std::string() : reader.Read(n);
  FLogger.WriteRxData(body);
  socket.Close();
  TQuendaAnswerRec answer;
  FParser.ParseTLV(AESDecrypt_Brenvik(body, key), answer);
  FLogger.Debug("Answer: " + answer.ToString());
  return answer;
}

TQuendaAnswerRec TQuendaClient::CheckForUpdate(const std::string& Serial, bool WithKeys,
                                               TDateTime Version) {
  FLogger.Debug(fmt::format("CheckForUpdate({}:{}): {} {} {}", FHost, FPort, Serial,
                            WithKeys ? 1 : 0, DateTimeToStr(Version)));
  // Version reaches only the log. The request carries four zero bytes for tag 8219 whatever the
  // device runs, so comparing versions is left to the caller.
  return ReadPart(Serial, WithKeys, 1);
}

std::string TQuendaClient::GetFileName(TDateTime Version, bool WithKeys) const {
  // A version of 25 March 2025 gives the subfolder "20250325". The folder is created here, so even
  // asking for the name touches the disk and may raise.
  const fs::path folder = fs::path(FFilePath) / FormatDateTime("yyyymmdd", Version);
  fs::create_directories(folder);
  return (folder / (WithKeys ? "upd_app.bin" : "upd_app_for_old_frs.bin")).string();
}

void TQuendaClient::GetFirmware(const std::string& Serial, bool WithKeys, std::string& FileName,
                                TDateTime& Version) {
  FLogger.Debug(fmt::format("GetFirmware({}:{}): {} {} {}", FHost, FPort, Serial, WithKeys ? 1 : 0,
                            DateTimeToStr(Version)));
  FileName.clear();
  auto checkCode = [](const TQuendaAnswerRec& A) {
    if (A.ErrorCode != 0)
      throw std::runtime_error(
          fmt::format("Quenda server error: {}, {}", A.ErrorCode, QuendaErrorToStr(A.ErrorCode)));
  };
  const TQuendaAnswerRec first = ReadPart(Serial, WithKeys, 1);
  checkCode(first);
  FLogger.Debug("Quenda FW version available: " + DateTimeToStr(first.FirmwareVersion));
  // Only the day counts: a server build of the same date but another time is not downloaded.
  if (SameDay(first.FirmwareVersion, Version)) {
    FLogger.Debug("No update needed. Current version is " + DateTimeToStr(first.FirmwareVersion));
    Version = first.FirmwareVersion;
    return;
  }
  // An older server version is only noted in the log and then downloaded like a newer one.
  if (first.FirmwareVersion < Version) FLogger.Debug("Downgrade update");
  CheckCancelled();
  // Set before the download, so the caller's Version has changed even when a later part fails.
  Version = first.FirmwareVersion;
  const std::string name = GetFileName(first.FirmwareVersion, WithKeys);
  std::error_code ec;
  // The final name comes from renaming a finished download, so an existing file is taken as
  // complete and no further part is requested.
  if (fs::exists(name, ec)) {
    FLogger.Debug("Firmware file already exists: " + name);
    FileName = name;
    return;
  }
  const std::string tmp = name + ".tmp";
  FLogger.Debug("writing firmware to " + tmp);
  try {
    if (first.PartCount > kMaxParts)
      throw std::runtime_error(fmt::format("Quenda: invalid part count {}", first.PartCount));
    // Zero is the record's default and stands for an answer without a part number. That is
    // accepted for part 1 only; later parts must name themselves exactly, or the image would be
    // assembled out of order.
    if (first.PartNumber != 0 && first.PartNumber != 1)
      throw std::runtime_error(
          fmt::format("Quenda: part {} answered for part 1", first.PartNumber));
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("Cannot create file " + tmp);
      out.write(first.FirmwareData.data(), static_cast<std::streamsize>(first.FirmwareData.size()));
      // With a PartCount of 3 this requests parts 2 and 3; with 0 or 1 the image is the first
      // answer alone.
      for (int i = 2; i <= first.PartCount; ++i) {
        FLogger.Debug(fmt::format("FW read part {}/{}", i, first.PartCount));
        CheckCancelled();
        const TQuendaAnswerRec part = ReadPart(Serial, WithKeys, i);
        checkCode(part);
        if (part.PartNumber != i)
          throw std::runtime_error(
              fmt::format("Quenda: part {} answered for part {}", part.PartNumber, i));
        out.write(part.FirmwareData.data(), static_cast<std::streamsize>(part.FirmwareData.size()));
      }
      // Closing flushes the buffer, and a stream error from any earlier write persists, so the one
      // test after it covers the whole file.
      out.close();
      if (!out) throw std::runtime_error("File write error: " + tmp);
    }
    FLogger.Debug("Rename " + tmp + " to " + name);
    fs::rename(tmp, name, ec);
    if (ec) FLogger.Error("Rename " + tmp + " to " + name + " failed: " + ec.message());
    FileName = name;
  } catch (...) {
    // The error code overload keeps a failed removal from replacing the exception being passed on.
    fs::remove(tmp, ec);
    throw;
  }
}
