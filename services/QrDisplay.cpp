/*
 * Sends the display its commands through SendCommand, which frames the line, reads the answer a
 * byte at a time up to CR LF and strips the frame from it. The public calls differ in the command
 * word and in whether they pass data; the two reads return the answer's text, the others drop it.
 */
#include "services/QrDisplay.h"

#include <chrono>
#include <stdexcept>

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"
#include "link/ComPort.h"

namespace {

// The first limits the wait for one byte, the second the whole answer, so that a steady stream
// without CR LF also comes to an end.
constexpr uint32_t kByteTimeoutMs = 1000;
constexpr int64_t kAnswerTimeoutMs = 2000;

}  // namespace

TIkodDisplay::TIkodDisplay(int32_t APortNumber, int32_t ABaudrate)
    : FPortNumber(APortNumber),
      FBaudrate(ABaudrate),
      FParams(std::make_unique<TConnectionParams>()) {
  FParams->ComNumber = APortNumber;
  FParams->BaudRate = ABaudrate;
  FParams->Timeout = 2000;
  FPort = std::make_unique<TComPort>(*FParams);
}

TIkodDisplay::~TIkodDisplay() {
  try {
    // An exception must not leave the destructor, since that would end the program.
    FPort->Close();
  } catch (...) {
  }
}

std::string TIkodDisplay::SendCommand(const std::string& Command, const std::string& Data) {
  // A line end inside the data would end this command and start another.
  if (Data.find_first_of("\r\n") != std::string::npos)
    RaiseError(E_INVALIDPARAM, GetRes("Неверное значение свойства") + " AValue.");
  std::string answer;
  try {
    FPort->Open();
    FPort->Purge();
    FPort->Write("[" + Command + "]" + Data + "\r\n");
    FPort->SetCmdTimeout(kByteTimeoutMs);
    const auto start = std::chrono::steady_clock::now();
    while (answer.size() < 2 || answer.compare(answer.size() - 2, 2, "\r\n") != 0) {
      answer += FPort->Read(1);
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
      // The time is tested after the byte is added, so an answer completed by that byte is
      // accepted even past the limit.
      if (spent > kAnswerTimeoutMs &&
          (answer.size() < 2 || answer.compare(answer.size() - 2, 2, "\r\n") != 0))
        throw std::runtime_error("Нет ответа от дисплея QR-кода");
    }
  } catch (...) {
    FPort->Close();
    throw;
  }
  FPort->Close();
  // "[ID]123" with CR LF gives "123"; without a ']' the whole line is kept. The loop has made sure
  // of the final CR LF, so two characters can be taken off.
  const size_t close = answer.find(']');
  std::string text = close == std::string::npos ? answer : answer.substr(close + 1);
  return text.substr(0, text.size() - 2);
}

void TIkodDisplay::ClearScreen() {
  SendCommand("CQ");
}

void TIkodDisplay::ShowQr(const std::string& AValue) {
  SendCommand("QL", AValue);
}

void TIkodDisplay::SetText1(const std::string& AValue) {
  SendCommand("T1", AValue);
}

void TIkodDisplay::SetText2(const std::string& AValue) {
  SendCommand("T2", AValue);
}

void TIkodDisplay::SwitchOff() {
  SendCommand("OFF");
}

std::string TIkodDisplay::ReadSerialNumber() {
  return SendCommand("ID");
}

std::string TIkodDisplay::ReadVersion() {
  return SendCommand("V");
}
