#pragma once
// The settings of the cash-register event export: one item shared by every
// port or one item per serial port, kept in "CashControl.cfg", and the
// output streams that carry the frames to the monitoring system.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class TNetProtocol : uint8_t { npUDP = 0, npTCP = 1 };
enum class TCashControlMode : uint8_t { cmCommonParams = 0, cmPortParams = 1 };

struct TCashParamRec {
  std::string Port = "4000";
  std::string Host = "127.0.0.1";
  std::string Caption;
  // The device password the protocols read operator names with.
  int32_t Password = 0;
  int32_t HeaderLineCount = 0;
  TNetProtocol NetProtocol = TNetProtocol::npTCP;
  bool UseTextAsWareName = false;
  int32_t WareNameLineNumber = 0;
  uint32_t CashProtocol = 0;
  std::string PosControlReceiptSeparator;

  bool operator==(const TCashParamRec&) const = default;
};

class TCashParam {
 public:
  TCashParam() { SetDefaults(); }
  // Leaves the caption, the header line count and the ware-name settings.
  void SetDefaults();
  bool IsEqualCaption(const std::string& Text) const;
  TCashParamRec Data;
};

class TCashParams {
 public:
  static constexpr const char* kFileName = "CashControl.cfg";
  static constexpr int kPortCount = 256;

  bool Enabled = false;
  int32_t ItemIndex = 0;
  TCashControlMode Mode = TCashControlMode::cmCommonParams;

  // Disabled, common mode, the common item "Общие" and COM1..COM256.
  void SetDefaults();
  TCashParam& Add();
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TCashParam& Items(int Index) { return *FItems.at(static_cast<size_t>(Index)); }
  // The common item, or the item of the port in port mode.
  TCashParam& GetCurrentParam(int32_t PortNumber);
  // Raises "Параметры не найдены, <caption>." when no item has the caption.
  TCashParam& ItemByCaption(const std::string& Caption);
  void Assign(const TCashParams& Source);

  // Where the file is read from (GetSettingsReadFileName: a data folder's
  // file that may be taken, else beside the library) and written to (the
  // process's settings folder only).
  static std::string ReadFileName();
  static std::string WriteFileName();
  // Nothing changes when the file is missing; a bad file raises.
  void LoadFromFile(const std::string& FileName);
  // Replaces the file, readable by its owner only (it holds passwords).
  void SaveToFile(const std::string& FileName) const;
  // The defaults, then the file; a bad file is logged and gives the defaults.
  void Load();
  // A failure is silent.
  void Save() const;

  // The file's bytes, and the list read from them (raises on a bad stream).
  std::string SaveToBytes() const;
  void LoadFromBytes(const std::string& Data);

 private:
  std::vector<std::unique_ptr<TCashParam>> FItems;
};

// Where the frames go: a TCP or UDP peer.
class IOutputStream {
 public:
  virtual ~IOutputStream() = default;
  virtual void Open() = 0;
  virtual void Close() = 0;
  // Data: the bytes of one text as the peer receives them.
  virtual void Write(const std::string& Data) = 0;
  // The texts written from BeginBatch to EndBatch may go out together, in
  // one send, at EndBatch; each is still one text of the stream.
  virtual void BeginBatch() {}
  virtual void EndBatch() {}
};

// The peer's port: a service name of Protocol ("tcp", "udp") or a decimal
// number; EConvertError "'<port>' is not a valid integer value" otherwise.
uint16_t CashPortNumber(const std::string& Port, const char* Protocol);

namespace velkor::net {
class TcpClient;
}

// Texts wait in a queue while the connection is not up; the connect and the
// sends never wait. A failed connect is tried again by a later write, at
// most once every RetryInterval.
class TTCPOutputStream : public IOutputStream {
 public:
  static constexpr size_t kMaxQueue = 1000;
  TTCPOutputStream(std::string Host, std::string Port);
  ~TTCPOutputStream() override;
  void Open() override;
  void Close() override;
  void Write(const std::string& Data) override;
  void BeginBatch() override { FBatch = true; }
  void EndBatch() override;

  size_t QueueSize() const { return FBuffer.size(); }
  bool Connected() const;
  static void SetRetryInterval(int Milliseconds);

 private:
  uint16_t PortNumber();
  // Open's work: the peer's close noticed, a new attempt started when one is
  // due; true when the connection stands.
  bool CheckConnection();
  void Flush();

  std::string FHost;
  std::string FPort;
  // The port as looked up first after the last Close: the service lookup
  // reads the services file, too slow for every write.
  uint16_t FPortNumber = 0;
  bool FPortKnown = false;
  std::vector<std::string> FBuffer;
  // Bytes of the queue's first text already sent.
  size_t FSentOfFirst = 0;
  std::unique_ptr<velkor::net::TcpClient> FConnection;
  int64_t FLastAttempt = 0;
  bool FAttempted = false;
  bool FOverflowLogged = false;
  bool FBatch = false;
};

class TUDPOutputStream : public IOutputStream {
 public:
  TUDPOutputStream(std::string Host, std::string Port);
  void Open() override;
  void Close() override;
  void Write(const std::string& Data) override;

 private:
  std::string FHost;
  std::string FPort;
  uint16_t FPortNumber = 0;
  bool FOpened = false;
};
