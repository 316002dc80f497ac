#pragma once
// The device emulator: serves the device's side of frame protocol 1 or 2 on a
// pty or on TCP (127.0.0.1 and ::1), on a thread of its own, answering with
// an EmulatorDevice. Tests may script raw exchanges and inject faults.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/ServeThread.h"

namespace velkor::emu {

class Emulator {
 public:
  explicit Emulator(int protocol = 1);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  EmulatorDevice& Device() { return device_; }

  // Opens a pty pair and serves its master; returns the slave's path.
  std::string StartPty();
  // Serves TCP on 127.0.0.1 and, when it can, on ::1 with the same port;
  // port 0 picks a free one. Returns the port.
  int StartTcp(int port = 0);
  // Stops serving and closes everything: a pty's slave path goes away.
  void Stop();
  bool Running() const { return serve_.Running(); }

  // 1 or 2; takes effect with the next byte read.
  void SetProtocol(int protocol) { protocol_ = protocol; }
  // Bits per second the device answers at over a pty; 0 = any speed.
  void SetSpeed(uint32_t bitsPerSecond) { speed_ = bitsPerSecond; }
  // The line speeds a host used over a pty, in order, each change once
  // (frames that arrive while the device is silent are not looked at).
  std::vector<uint32_t> SpeedsSeen();
  // Protocol 2: the number of the last frame the device answered.
  void SetFrameNumber(uint16_t number);

  // Scripted raw exchange: while steps are queued, the framing is off and each
  // step waits for exactly `expect`, then writes `reply` after delayMs.
  void Expect(const std::string& expect, const std::string& reply, int delayMs = 0);
  bool ScriptDone();
  // Steps whose bytes differed: "expected ... got ...".
  std::vector<std::string> ScriptErrors();

  // One-shot faults of the framing, each for the next n occasions.
  void NakNextFrames(int n);     // protocol 1: NAK instead of ACK
  void IgnoreNextFrames(int n);  // no ACK, no answer
  void StopAnswering(bool on) { silent_ = on; }
  void CorruptNextAnswer(int wireIndex);  // flips the bits of one byte
  void DropNextAnswerByte(int wireIndex);
  void DuplicateNextAnswerByte(int wireIndex);
  void DelayNextAnswer(int ms);
  // The next answer frame stops after its first wireIndex bytes for ms, as
  // the sending of a busy device does.
  void StallNextAnswer(int wireIndex, int ms);
  // Protocol 1: the next n ACK or NAK bytes go out ms late, as from a device
  // slow to take a frame or to answer ENQ.
  void DelayNextHandshakes(int n, int ms);
  void WrongFrameNumberNext(int n);  // protocol 2: the previous number
  // Protocol 1: an undelivered answer waits, as if the host missed it.
  void LeaveStaleAnswer(const std::string& answer);

  // Bytes the host has sent that the device has not taken yet. Only for a
  // handler, on the device's own thread.
  size_t PendingInput();

  // Every byte received and sent, in order.
  std::string RawInput();
  // Waits until at least count bytes have been received (at most timeoutMs),
  // then returns them all.
  std::string WaitRawInput(size_t count, int timeoutMs = 2000);
  std::string RawOutput();
  void ClearRaw();
  // Connections accepted over TCP.
  int Connections() const { return connections_; }
  // True while the device is in plain transfer (protocol 1 over TCP).
  bool PlainMode() const { return plain_; }

 private:
  struct Step {
    std::string expect;
    std::string reply;
    int delayMs = 0;
  };

  void ServeFd(int fd, bool pty);
  void TcpLoop();
  // Reads one byte; timeoutMs < 0 waits until stopped. False on time-out,
  // stop or a closed line.
  bool ReadByte(int timeoutMs, uint8_t& b);
  bool ReadBytes(size_t n, int timeoutMs, std::string& out);
  void WriteBytes(const std::string& bytes);
  bool SpeedOk();
  void RunScriptStep();
  bool ScriptQueued(uint8_t first);
  void Serve1();
  void Serve2();
  void SendAnswer1(const std::string& answer);
  void AwaitAck1();
  std::string WireFaults(std::string frame);
  // An answer frame with the wire faults that are due.
  void WriteFrame(const std::string& frame);
  void WriteHandshake(uint8_t b);
  bool ReadEsc2(int timeoutMs, uint8_t& b);
  void SendFrame2(uint16_t number, const std::string& data);
  static bool IsCommand(const std::string& data, uint8_t code, int sub);
  // What an answered command changes on the line.
  void AfterAnswer(const std::string& data, const std::string& answer);
  // The loader after a restart: takes an image by XMODEM-CRC.
  void RunLoader();

  EmulatorDevice device_;
  std::atomic<int> protocol_;
  std::atomic<uint32_t> speed_{0};
  std::atomic<bool> silent_{false};
  std::atomic<bool> plain_{false};
  std::atomic<int> connections_{0};

  ServeThread serve_;
  KeptPty pty_;
  std::vector<int> listeners_;
  int fd_ = -1;  // the line being served
  bool isPty_ = false;
  std::deque<uint8_t> pushback_;
  // What the line gave in one read and was not taken yet: a block of a
  // hundred bytes costs one system call, not a hundred.
  std::string inbuf_;
  size_t inpos_ = 0;

  std::mutex mutex_;  // guards what tests set while the thread runs
  std::deque<Step> script_;
  std::vector<std::string> scriptErrors_;
  int nakNext_ = 0;
  int ignoreNext_ = 0;
  int corruptAt_ = -1;
  int dropAt_ = -1;
  int duplicateAt_ = -1;
  int delayMs_ = 0;
  int stallAt_ = -1;
  int stallMs_ = 0;
  int handshakesLate_ = 0;
  int handshakeDelayMs_ = 0;
  int wrongFrameNext_ = 0;
  std::string rawIn_;
  std::string rawOut_;
  std::vector<uint32_t> speedsSeen_;

  // Protocol 1: the last answer and whether the host took it.
  std::string pending_;
  bool delivered_ = true;
  // Protocol 2: the last frame answered and its answer.
  uint16_t frameNumber_ = 0;
  std::string lastAnswer_;
  bool haveLast_ = false;
  // Its command: a frame of the same number and bytes left unanswered comes
  // again from a host that tries once more.
  std::string lastData_;
};

}  // namespace velkor::emu
