#pragma once
// The connection drivers that reach the device through the sharing server:
// type 1 over its TCP listener, type 2 by its class (the local endpoint of
// this computer, or another computer by name). Both call the server
// object's members by name and pass command and answer bytes as hex text.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/untLogger.h"
#include "link/ConnectionParams.h"
#include "link/PrinterDriver.h"
#include "platform/com/LateBound.h"
#include "platform/com/RemoteClient.h"

// The sharing server's class.
inline constexpr CLSID CLSID_Velhost =
    velkor::com::MakeGUID("{60383B93-C2C1-40B3-98CC-FE2E188FC544}");

// Bytes as two lower-case hex digits each, nothing between them.
std::string DataToHexText(std::string_view Data);
// Hex text back to bytes (a trailing odd digit is ignored); any character
// that is not a hex digit raises "Неверный формат данных".
std::string HexTextToData(std::string_view Text);

// A failure text of the connection to the sharing server, which the COM
// layer words in English, in the user's language (Russian by default); a
// text it does not know stays as it is. SecretFile is named where the text
// is about the shared secret.
std::string ConnectionFailureText(const std::string& Text, const std::string& SecretFile);

class TRemoteDriver : public IPrinterDriver {
 public:
  explicit TRemoteDriver(TConnectionParams& AParams, std::string AClassName);
  ~TRemoteDriver() override;

  // The link to the server is up.
  virtual bool Connected();
  // The server object, connecting first when the link is down.
  virtual velkor::com::TLateBound& GetDriver();

  void Send(TCommandRec& Command) override;
  std::string ServerVersion() override;
  void OpenCheck(int32_t ComNumber, int32_t Password) override;
  void CloseCheck(int32_t ComNumber) override;
  void LockPort() override;
  void OpenPort() override;
  void ClosePort() override;
  void UnlockPort() override;
  void AdminUnlockPorts() override;
  void Sync() override {}
  std::string GetPortName() override;
  std::string GetPortNames() override { return {}; }
  bool GetPortOpened() override { return FPortOpened; }
  // False too once the link that held the lock is seen down.
  bool GetPortLocked() override;
  // The link broke, or the server took the lock back, while this client
  // held the port's lock or had a receipt open: commands are refused until
  // the lock is taken again; after a Disconnect those of a receipt lost so
  // still are (reads pass).
  bool LinkLost() const override { return FLinkLost || !FLostReceipt.empty(); }
  // Also the receipt open now: a driver made in this one's place has a new
  // connection, and the server ends the receipt with the old one.
  std::string LostReceipt() const override;
  void KeepLostReceipt(const std::string& Text) override { FLostReceipt = Text; }
  bool IsCommandBuffered() override { return false; }
  void AdminUnlockPort(int32_t ComNumber) override;

 protected:
  TLogger& Logger();
  // How long a call waits for the server beyond a command's own time-out.
  int CallMargin() const;
  // Says "Connect" with this process's id and names, and checks the result.
  void Introduce();
  // A non-zero result raises a driver error with the server's text.
  void Check(int32_t ResultCode);
  int32_t CallInt(const std::string& Name, std::vector<OleVariant> Args = {});
  // One call on the server object, waiting TimeoutMs at most for its answer
  // (the margin when 0); a failure of the link raises as Failed says.
  // Device: the call is a command for the device.
  OleVariant Call(const std::function<OleVariant(velkor::com::TLateBound&)>& What,
                  int TimeoutMs = 0, bool Device = false);
  // A call on the server object of the link that is up now; raises, and
  // connects nothing, when it is down.
  OleVariant CallOnThisLink(const std::function<OleVariant(velkor::com::TLateBound&)>& What);
  // The link's proxy; none without a server object.
  ComPtr<IRemoteConnection> Link() const;
  // Forgets a server object whose link went down; the lock and the receipt
  // went with it.
  void LinkDown();
  // A call failed: -1 when a device command went out and its answer did not
  // come back (the device may have carried it out); the lost lock's refusal
  // when the link went with the lock or a receipt; otherwise the failure
  // itself.
  [[noreturn]] void Failed(const EOleSysError& E, bool Device);
  [[noreturn]] void RaiseLinkLost();
  // The lock and the receipt are gone (Why says how): later commands are
  // refused with Why.
  void LockLost(const std::string& Why);
  // The server refused a command of a holder: it took the lock back.
  [[noreturn]] void LockTakenBack();
  // A Disconnect: what the link held is the program's to start anew, but a
  // receipt open on it is refused as one lost with the link.
  void Forget();
  static std::string EndedReceiptText();
  // The server object made from the connection settings.
  ComPtr<IDispatch> CreateServer(const std::string& Host, bool LocalServer);

  std::unique_ptr<velkor::com::TLateBound> FServer;
  bool FPortOpened = false;
  bool FPortLocked = false;
  bool FConnected = false;
  // A receipt was opened through this link and not closed.
  bool FCheckOpened = false;
  bool FLinkLost = false;
  std::string FLostText;     // why commands are refused
  std::string FLostReceipt;  // a receipt went with the lock: why, kept over Disconnect
  int32_t FLockedPort = 0;   // the port LockPort took
  TConnectionParams& FParams;

 private:
  std::string FClassName;
  std::unique_ptr<TLogger> FLogger;
};

// Connection type 1: the server's TCP listener on IPAddress (UseIPAddress),
// ComputerName, or this computer as localhost; TLS when TLSMode is set.
class TTCPDriver : public TRemoteDriver {
 public:
  explicit TTCPDriver(TConnectionParams& AParams);
  ~TTCPDriver() override;

  void Connect() override;
  void Disconnect() override;
  bool GetPortOpened() override;
  // The host type 1 connects to.
  std::string Host() const;
};

// Connection type 2: the server's local endpoint when ComputerName is empty,
// a loopback name or this computer's name; otherwise as type 1 with
// ComputerName as the host.
class TDCOMDriver : public TRemoteDriver {
 public:
  explicit TDCOMDriver(TConnectionParams& AParams);
  ~TDCOMDriver() override;

  void Connect() override;
  void Disconnect() override;
  // Whether the server is reached on this computer's local endpoint.
  bool UsesLocalServer() const;
};
