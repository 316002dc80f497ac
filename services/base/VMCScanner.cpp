/*
 * Sends framed commands to a scanner on a COM port, checks the answers, and finds the port by
 * asking them all for device information. A frame is STX, a length byte, the data and a check
 * byte; SendCommand writes one and ReadAnswer strips the answer down to its payload, which
 * DeviceInfoOf or KeyOf then reads. The port is opened anew for each command, so a scanner object
 * holds no connection between calls. A search runs one thread per port, waits for them all, and
 * only then reads their results.
 */
#include "services/base/VMCScanner.h"

#include <fmt/format.h>

#include <chrono>

#include "foundation/PasswordMask.h"
#include "foundation/untLogger.h"
#include "link/DevicePorts.h"
#include "services/base/SerialPort.h"

namespace {

constexpr uint8_t STX = 0x02;
constexpr size_t kMaxData = 255;  // LEN is one byte

// Built on first use; initialising a local static is thread-safe, which matters because search
// threads may log at the same moment.
const TLogger& Log() {
  static const TLogger logger("TVMCScanner");
  return logger;
}

}  // namespace

// Codes 150 and 152 share one name, so a name cannot be turned back into a code.
std::string TVMCDeviceInfoRec::GetDeviceName(int Code) {
  switch (Code) {
    case 100:
      return "scanbat";
    case 150:
      return "burstscan_2";
    case 151:
      return "burstscan_hd";
    case 152:
      return "burstscan_2";
    case 153:
      return "burstscan_lite";
    case 154:
      return "burstscan_v";
    case 155:
      return "burstscan_lite_v2";
    case 156:
      return "burstscan_x_l";
    case 157:
      return "burstscan_x_vb";
    case 158:
      return "BurstScanX_HD";
    case 159:
      return "BurstScanX_BTA";
    case 200:
      return "ironscan";
    case 201:
      return "ironscan_plus";
    case 202:
      return "microscan";
    case 203:
      return "ironscan_transport";
    case 204:
      return "ironscan_plus_v2";
    case 205:
      return "rv_scan";
    case 206:
      return "vko_scan";
    case 207:
      return "IronScan_plus_v3";
    case 208:
      return "MCC";
    default:
      return "Неизвестная модель";
  }
}

// ReadAnswer calls this only for non-zero codes and puts the number beside the text, so an unknown
// code can still be told from the message.
std::string VMCErrorCodeToStr(uint8_t Code) {
  switch (Code) {
    case 0x00:
      return "Ошибок нет";
    case 0x02:
      return "Сканер занят";
    case 0x04:
      return "Некорректные параметры в команде";
    case 0x08:
      return "Команда не поддерживается  данным устройством";
    case 0x73:
      return "Несоответствия режима команде или параметрам";
    case 0x90:
      return "Неверный размер блока данных";
    case 0x91:
      return "Выход за диапазон адресов";
    case 0x92:
      return "Неверное выравнивание блока данных в адресном пространстве";
    case 0x94:
      return "Ошибка TWI интерфейса";
    case 0xC2:
      return "Ошибка проверки hash кода маркировки";
    case 0xC4:
      return "Имитовставка не прошла проверку";
    case 0xC6:
      return "Не установлен ключ AES-128 CMAC для включения индикатора Честный ЗНАК";
    default:
      return "Неизвестная ошибка";
  }
}

TVMCScanner::TVMCScanner(int32_t AComNumber, uint32_t ATimeout)
    : FComNumber(AComNumber), FTimeout(ATimeout) {}

// XOR of all bytes, taken over length and data but not STX. For the device information request, 02
// ^ 9E ^ 01 = 9D, so the whole frame is 02 02 9E 01 9D.
uint8_t TVMCScanner::GetCRC(const std::string& Data) {
  uint8_t crc = 0;
  for (char c : Data) crc ^= static_cast<uint8_t>(c);
  return crc;
}

void TVMCScanner::CheckAnswerLength(const std::string& Data, size_t Len) {
  if (Data.size() < Len) throw EVMCScannerError("VMC Scanner: wrong answer length");
}

std::string TVMCScanner::SendCommand(const std::string& Data, bool Secret) {
  // The length travels in one byte, so a longer request would be sent with a wrapped length. The
  // check stands outside the try block, which keeps its message from getting the prefix twice.
  if (Data.size() > kMaxData)
    throw EVMCScannerError(
        fmt::format("VMC Scanner Error: request of {} bytes, at most {}", Data.size(), kMaxData));
  try {
    TSerialPort port(FTimeout, FTimeout);
    port.SetPortName("\\\\.\\COM" + std::to_string(FComNumber));
    port.Open();
    // Drops bytes left from earlier traffic; otherwise the first one would be taken for the
    // answer's STX.
    port.Purge();
    std::string len(1, static_cast<char>(Data.size()));
    port.PutByte(STX);
    port.WriteBuffer(len, 1);
    port.WriteBuffer(Data, Data.size());
    port.PutByte(GetCRC(len + Data));
    std::string frame = std::string(1, static_cast<char>(STX)) + len + Data;
    frame += static_cast<char>(GetCRC(len + Data));
    Log().Debug("-> " + MaskedHex(frame, TByteMask(frame.size(), false)));
    // The port lives until the answer is read and closes on every way out. Each read inside gets
    // the full FTimeout, so a whole exchange can last longer than that.
    return ReadAnswer(
        [&port](size_t Count) {
          std::string bytes;
          port.ReadBytes(bytes, static_cast<uint32_t>(Count));
          return bytes;
        },
        Secret);
  } catch (const std::exception& e) {
    throw EVMCScannerError(std::string("VMC Scanner Error: ") + e.what());
  }
}

// Takes its bytes from a callback, so parsing doesn't depend on a port. The answer data begins
// with a command byte and an error code; what follows is returned as the payload.
std::string TVMCScanner::ReadAnswer(const std::function<std::string(size_t Count)>& Read,
                                    bool Secret) {
  const auto byte = [&] {
    const std::string b = Read(1);
    if (b.size() != 1) throw EVMCScannerError("answer length error");
    return static_cast<uint8_t>(b[0]);
  };
  if (byte() != STX) throw EVMCScannerError("Connect error: NO STX");
  const uint8_t count = byte();
  const std::string answer = Read(count);
  if (answer.size() != count) throw EVMCScannerError("answer length error");
  const uint8_t chk = byte();
  std::string rx = std::string(1, static_cast<char>(STX)) + static_cast<char>(count) + answer;
  rx += static_cast<char>(chk);
  // STX, LEN, the command byte and the error code stay visible; a secret
  // payload and the check byte made of it do not.
  TByteMask mask(rx.size(), false);
  // Index 4 is the first payload byte, after STX, LEN, command and error code. The check byte is
  // hidden too, because XORed with the visible bytes it would reveal the XOR of the secret ones.
  if (Secret)
    for (size_t i = 4; i < mask.size(); ++i) mask[i] = true;
  // Logged before the checks below, so a frame with a bad check byte or an error code still shows
  // up in the log.
  Log().Debug("<- " + MaskedHex(rx, mask));

  if (GetCRC(static_cast<char>(count) + answer) != chk) throw EVMCScannerError("CRC error");
  // Guards the reads of answer[1] and substr(2); an answer of length zero gets this far and is
  // refused here.
  if (answer.size() < 2) throw EVMCScannerError("answer length error");
  const auto code = static_cast<uint8_t>(answer[1]);
  if (code != 0)
    throw EVMCScannerError(fmt::format("Error: 0x{:02X}, {}", code, VMCErrorCodeToStr(code)));
  return answer.substr(2);
}

// Both versions come low byte first: bytes 05 01 give 0x0105, or 261. Bytes past the fifth are
// ignored.
TVMCDeviceInfoRec TVMCScanner::DeviceInfoOf(const std::string& Payload) {
  CheckAnswerLength(Payload, 5);
  auto byte = [&](size_t i) { return static_cast<uint8_t>(Payload[i]); };
  TVMCDeviceInfoRec info;
  info.FirmwareVer = static_cast<uint16_t>(byte(0) | byte(1) << 8);
  info.HardwareVer = static_cast<uint16_t>(byte(2) | byte(3) << 8);
  info.DeviceType = byte(4);
  return info;
}

// Sixteen bytes is the minimum; a longer payload is returned whole.
std::string TVMCScanner::KeyOf(const std::string& Payload) {
  CheckAnswerLength(Payload, 16);
  return Payload;
}

TVMCDeviceInfoRec TVMCScanner::GetDeviceInfo() {
  return DeviceInfoOf(SendCommand(std::string("\x9E\x01", 2)));
}

std::string TVMCScanner::ReadKey() {
  // The explicit length 2 keeps the zero byte, which would otherwise end the literal. The true
  // flag masks the key in the logged answer.
  return KeyOf(SendCommand(std::string("\xAB\x00", 2), true));
}

// Two command bytes leave room for at most 253 bytes of status. The payload is dropped, but an
// error code from the scanner still raises.
void TVMCScanner::SendMCStatus(const std::string& AStatus) {
  SendCommand(std::string("\xAA\x01", 2) + AStatus);
}

TSearchScannerTask::TSearchScannerTask(int32_t AComNumber, uint32_t ATimeout)
    : FComNumber(AComNumber), FTimeout(ATimeout) {}

TSearchScannerTask::~TSearchScannerTask() {
  // Destroying a thread that is still joinable ends the program, so the destructor waits for the
  // probe to finish.
  if (FThread.joinable()) FThread.join();
}

void TSearchScannerTask::Start() {
  // Joining the former run first means no thread touches the fields while they are reset.
  if (FThread.joinable()) FThread.join();
  FFound = false;
  FFinished.store(false, std::memory_order_relaxed);
  FThread = std::thread([this] { ThreadProc(); });
}

void TSearchScannerTask::ThreadProc() {
  FFound = false;
  try {
    TVMCScanner scanner(FComNumber, FTimeout);
    FDeviceInfo = scanner.GetDeviceInfo();
    FFound = true;
  } catch (...) {
    // A port without a scanner is no failure of the search.
  }
  // Set last, whether or not a scanner answered, or Search would wait forever. The release store
  // makes FFound and FDeviceInfo visible to a thread that reads the flag with acquire.
  FFinished.store(true, std::memory_order_release);
}

bool TSearchScanner::Search() {
  TDevicePortList ports;
  TDevicePorts::GetSearchPorts(ports);
  for (const auto& port : ports) {
    // The running thread holds the task's address, so tasks are kept by pointer and don't move
    // when the vector grows.
    FTasks.push_back(std::make_unique<TSearchScannerTask>(port.Number, FTimeout));
    FTasks.back()->Start();
  }
  // Waits for the slowest port even if another has already answered. With no ports, the loop ends
  // after one 10 ms pause.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool all = true;
    for (const auto& task : FTasks) all = all && task->Finished();
    if (all) break;
  }
  // Goes in the order of the port list, so with several scanners the first listed wins, not the
  // quickest.
  for (const auto& task : FTasks) {
    if (!task->Found()) continue;
    FComNumber = task->ComNumber();
    FDeviceInfo = task->DeviceInfo();
    return true;
  }
  return false;
}

std::unique_ptr<TVMCScanner> NewVMCScanner(int32_t ComNumber) {
  return std::make_unique<TVMCScanner>(ComNumber);
}

// Both outputs stay untouched when nothing is found.
bool SearchVMCScanner(int32_t& ComNumber, TVMCDeviceInfoRec& Info) {
  TSearchScanner search;
  if (!search.Search()) return false;
  ComNumber = search.ComNumber();
  Info = search.DeviceInfo();
  return true;
}
