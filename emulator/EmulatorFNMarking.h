#pragma once
// The FN's marking-code work: codes sent (FF67h) and checked (FF61h) with
// the answer set per code, the buffer of checked codes that the register
// accepts, declines or clears (FF69h), the exchange with the marking server
// (FF68h), the state of the marking work (FF70h), and the service commands
// that give the marking scanner the last status (FEh 0Bh) and its key (0Ch).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velkor::emu {

class EmulatorDevice;

// What the FN answers for one code.
struct FNMarkingCheck {
  uint16_t type = 0x444D;  // FF67h: the code's type, most significant byte first
  uint8_t typeEx = 0;
  // False: FF67h answers the type only (3 bytes).
  bool checked = true;
  uint8_t localResult = 0x0F;
  uint8_t localError = 0;
  uint8_t type2 = 0;
  // The server part: -1 gives 2 + the TLV's bytes; a larger n than the bytes
  // there are makes the answer short.
  int n = -1;
  uint8_t serverError = 0;
  uint8_t status = 0x0F;
  std::string tlv;
};

// A code checked with FF61h, waiting for its decision.
struct FNCheckedCode {
  std::string code;
  uint8_t itemStatus = 0;
  uint8_t mode = 0;
  std::string tlv;
};

struct FNMarkingState {
  // Answers by code (device bytes); other codes get `defaultCheck`.
  std::map<std::string, FNMarkingCheck> checks;
  FNMarkingCheck defaultCheck;

  // The last FF67h: its code and whether it carried the special-accounting
  // sign.
  std::string lastSent;
  bool lastSentOSU = false;
  // Codes checked and not decided yet, then those accepted and declined.
  std::vector<FNCheckedCode> buffer;
  std::vector<FNCheckedCode> accepted;
  std::vector<FNCheckedCode> declined;

  // FF68h.
  uint8_t messageState = 0;
  uint16_t messageCount = 0;
  uint32_t messageNumber = 0;
  uint8_t firstMessage[5] = {26, 12, 15, 12, 0};  // year - 2000, month, day, hour, minute
  uint8_t freeMemory = 80;
  // FF70h (the saved-results count is the buffer's size).
  uint8_t checkStatus = 0;
  uint8_t notificationStatus = 0;
  uint8_t commandFlags = 0;
  uint8_t realizationCount = 0;
  uint8_t storageSize = 0;

  // FEh 0Bh: the status of the last code sent or checked (49 bytes).
  std::string lastStatus = std::string(49, '\0');
  // FEh 0Ch: the scanner's key as received.
  std::string scannerKey;
};

// Installs FF61h, FF67h to FF70h and FEh 0Bh and 0Ch.
void AddFNMarkingHandlers(EmulatorDevice& device);

}  // namespace velkor::emu
