#pragma once
// The sharing server's automation object: one per client. It identifies its
// client, links it to the shared port of a COM number and passes the client's
// command bytes, given as hex text, to that port; the answer goes back as
// hex text. The process-wide client list holds every object that connected.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/TCPDriver.h"  // CLSID_Velhost, the class the drivers create
#include "platform/com/ComObject.h"
#include "platform/com/Dispatch.h"
#include "platform/com/OleVariant.h"
#include "platform/com/TypeInfo.h"
#include "server/PrinterPort.h"

inline constexpr GUID LIBID_VelhostLib =
    velkor::com::MakeGUID("{57502EBD-88CE-40B2-ADCC-45F395FF741E}");
inline constexpr const char* kVelhostProgID = "VelhostLib.Velhost";
inline constexpr const char* kVelhostTitle = "Velhost";
inline constexpr const char* kVelhostDescription = "Сервер совместного доступа к ККТ";

struct IVelhost : IDispatch {
  static constexpr IID iid = velkor::com::MakeGUID("{3F202BD8-1ABA-4DAF-B762-F438631F2992}");
  using Base = IDispatch;
  static velkor::com::TTypeInfo& TypeInfo();

  virtual HRESULT OpenPort(int32_t PortNumber, int32_t BaudRate, int32_t Timeout, int32_t* Res) = 0;
  virtual HRESULT ClosePort(int32_t* Res) = 0;
  virtual HRESULT SendData(int32_t CmdTimeout, const std::string& TxData, int32_t* ResultCode,
                           std::string* Res) = 0;
  virtual HRESULT Get_FileVersion(std::string* Value) = 0;
  virtual HRESULT Get_ResultDescription(std::string* Value) = 0;
  virtual HRESULT OpenCheck(int32_t PortNumber, int32_t Password, int32_t* Res) = 0;
  virtual HRESULT CloseCheck(int32_t PortNumber, int32_t* Res) = 0;
  virtual HRESULT Connect(int32_t AAppPID, const std::string& AAppName,
                          const std::string& ACompName, int32_t* Res) = 0;
  virtual HRESULT GetComputerName(std::string* Res) = 0;
  virtual HRESULT Get_ResultCode(int32_t* Value) = 0;
  virtual HRESULT LockPort(int32_t PortNumber, int32_t* Res) = 0;
  virtual HRESULT UnlockPort(int32_t* Res) = 0;
  virtual HRESULT AdminUnlockPort(int32_t PortNumber, int32_t* Res) = 0;
  virtual HRESULT AdminUnlockPorts(int32_t* Res) = 0;
  virtual HRESULT Get_ProtocolType(int32_t* Value) = 0;
  virtual HRESULT Set_ProtocolType(int32_t Value) = 0;
  virtual HRESULT Get_RawAnswer(std::string* Value) = 0;
  virtual HRESULT Get_RawTxData(std::string* Value) = 0;

 protected:
  ~IVelhost() = default;
};

class TVelhost;
class TClients;

using TClientListEvent = std::function<void(TVelhost* Sender, TChangeType ChangeType)>;

// The connected clients, in order of Connect.
class TClients {
 public:
  TClients() = default;
  ~TClients();
  TClients(const TClients&) = delete;
  TClients& operator=(const TClients&) = delete;

  void Lock() { FCS.lock(); }
  void Unlock() { FCS.unlock(); }
  int Count();
  // Inside Lock.
  TVelhost* GetItem(int Index);
  TVelhost* ItemByID(int32_t ID);
  int IndexOf(const TVelhost* Item);
  void SetOnChange(TClientListEvent Value);

 private:
  friend class TVelhost;
  void Add(TVelhost* Item);
  void Remove(TVelhost* Item);
  void Changed(TVelhost* Item, TChangeType ChangeType);

  std::recursive_mutex FCS;
  std::vector<TVelhost*> FList;
  std::mutex FEventLock;
  TClientListEvent FOnChange;
};

// Keeps the process-wide client list alive; the first link makes it.
class TClientsLink {
 public:
  TClientsLink();
  TClients& Clients() const { return *FOwner; }

 private:
  std::shared_ptr<TClients> FOwner;
};

class TVelhost final : public velkor::com::TAutoObject<TVelhost, IVelhost> {
 public:
  TVelhost();
  ~TVelhost() override;

  // IVelhost
  HRESULT OpenPort(int32_t PortNumber, int32_t BaudRate, int32_t Timeout, int32_t* Res) override;
  HRESULT ClosePort(int32_t* Res) override;
  HRESULT SendData(int32_t CmdTimeout, const std::string& TxData, int32_t* ResultCode,
                   std::string* Res) override;
  HRESULT Get_FileVersion(std::string* Value) override;
  HRESULT Get_ResultDescription(std::string* Value) override;
  HRESULT OpenCheck(int32_t PortNumber, int32_t Password, int32_t* Res) override;
  HRESULT CloseCheck(int32_t PortNumber, int32_t* Res) override;
  HRESULT Connect(int32_t AAppPID, const std::string& AAppName, const std::string& ACompName,
                  int32_t* Res) override;
  HRESULT GetComputerName(std::string* Res) override;
  HRESULT Get_ResultCode(int32_t* Value) override;
  HRESULT LockPort(int32_t PortNumber, int32_t* Res) override;
  HRESULT UnlockPort(int32_t* Res) override;
  HRESULT AdminUnlockPort(int32_t PortNumber, int32_t* Res) override;
  HRESULT AdminUnlockPorts(int32_t* Res) override;
  HRESULT Get_ProtocolType(int32_t* Value) override;
  HRESULT Set_ProtocolType(int32_t Value) override;
  HRESULT Get_RawAnswer(std::string* Value) override;
  HRESULT Get_RawTxData(std::string* Value) override;

  int32_t ID() const { return FID; }
  uint32_t AppPID() const { return FAppPID; }
  const std::string& AppName() const { return FAppName; }
  const std::string& CompName() const { return FCompName; }
  TClients& Clients() const { return FClientsLink.Clients(); }
  // The client reached the server from another computer: the administrative
  // unlock is refused to it.
  void SetRemotePeer(bool Value) { FRemotePeer = Value; }
  bool RemotePeer() const { return FRemotePeer; }
  // Who the connection is in the log ("[3] 127.0.0.1"): Connect logs the
  // names the client reports after it.
  void SetPeerLabel(const std::string& Value) { FPeerLabel = Value; }
  // The linked port, nullptr when none.
  TPrinterPort* LinkedPort() const { return FPortLink ? &FPortLink->Port() : nullptr; }

 private:
  TPrinterPort& GetPort(int32_t PortNumber);
  int32_t SetSuccess();
  int32_t SetError(const std::exception& E);
  int32_t SetLockedError(TPrinterPort& Port);
  // The lock message with who keeps the port: its holder, or the client
  // that waits for it first.
  int32_t SetLockedError(const TLockerRec& Holder);
  int32_t DoClosePort();
  int32_t DoUnlockPort();
  void AdminUnlock(TPrinterPort& Port);
  // Who this client is in the log.
  std::string LogLabel() const;

  int32_t FID;
  uint32_t FAppPID = 0;
  std::string FAppName;
  std::string FCompName;
  TPrinterPortsLink FPortsLink;
  std::unique_ptr<TPrinterPortLink> FPortLink;
  int32_t FResultCode = 0;
  std::string FResultDescription;
  TClientsLink FClientsLink;
  int32_t FProtocolType = 0;
  std::string FRawAnswer;
  std::string FRawTxData;
  bool FConnected = false;
  bool FRemotePeer = false;
  std::string FPeerLabel;
};

// Hex text both ways: two upper-case digits a byte; HexToData takes either
// case, ignores an odd last character and raises -8 "Неверный формат данных"
// on any other character.
std::string DataToHex(const std::string& Data);
std::string HexToData(const std::string& Text);

// Live automation objects of the process, and a handler told when the last
// one goes (a server started by COM then ends).
int VelhostObjectCount();
void SetLastObjectReleased(std::function<void()> Handler);
