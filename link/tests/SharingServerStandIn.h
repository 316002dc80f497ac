/*
 * Runs a small sharing server inside the test and lets the test script its results. TStandIn
 * starts the server and gives each connection a new TStandInServer, while one TStandInState is
 * shared by those objects and the test. The port, lock and check methods record the call first,
 * then look for a scripted result, and without one report success or use the COM port. The last
 * code and text stay in the connection's object, where the client reads them with later calls. A
 * script must therefore be in place before the driver makes the call.
 */
#pragma once
// A stand-in for the sharing server's object, written from the server's
// side: the members the remote drivers call by name, each call recorded;
// SendData frames the client's bytes on a COM port of this computer (the
// emulator's pty) with the protocol the client put, or answers what the test
// scripted. Served by a remote-dispatch server in the test's process.

#include <fmt/format.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/DriverError.h"
#include "link/LocalDriver.h"
#include "platform/com/ComObject.h"
#include "platform/com/RemoteServer.h"
#include "platform/com/TypeInfo.h"

namespace linktest {

// Two levels of outcome run through the methods: the HRESULT says whether the call itself worked,
// while the server's own result goes to Res, or to ResultCode in SendData, whose returned value is
// the answer text.
struct IStandInServer : IDispatch {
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
  ~IStandInServer() = default;
};

// What the stand-in was told and what it is to answer; one per test.
struct TStandInState {
  // Taken by Add, Named, Scripted and the answer lookup in SendData, as the test and the server's
  // calls use the same containers. It is not recursive, so none of these may be called while it is
  // held.
  std::mutex Mutex;
  std::vector<std::string> Calls;  // "Name arg arg ..."
  // Scripted results by member name: code and text.
  std::map<std::string, std::pair<int32_t, std::string>> Results;
  // Scripted answers of SendData by the command's hex text.
  std::map<std::string, std::string> Answers;
  std::string RawAnswer = "02030000";
  std::string RawTxData = "0201";
  // AdminUnlockPort answers E_ACCESSDENIED, as to a remote peer.
  bool DenyAdmin = false;
  // Called as RawAnswer is asked for, before it is answered.
  std::function<void()> BeforeRawAnswer;

  void Add(const std::string& call) {
    std::lock_guard lock(Mutex);
    Calls.push_back(call);
  }
  // Finds the name alone or followed by a blank, so AdminUnlockPort does not match a recorded
  // AdminUnlockPorts. The result is a copy, which stays valid while further calls are added.
  std::vector<std::string> Named(const std::string& name) {
    std::lock_guard lock(Mutex);
    std::vector<std::string> r;
    for (const std::string& c : Calls)
      if (c == name || c.rfind(name + " ", 0) == 0) r.push_back(c);
    return r;
  }
};

class TStandInServer final : public velkor::com::TAutoObject<TStandInServer, IStandInServer> {
 public:
  explicit TStandInServer(std::shared_ptr<TStandInState> State) : FState(std::move(State)) {}

  // A scripted result ends the call before a port is touched, leaving FPort as it was. Driver
  // errors become a result code and text, so the HRESULT stays S_OK.
  HRESULT OpenPort(int32_t PortNumber, int32_t BaudRate, int32_t Timeout, int32_t* Res) override {
    FState->Add(fmt::format("OpenPort {} {} {}", PortNumber, BaudRate, Timeout));
    if (Scripted("OpenPort", Res)) return S_OK;
    try {
      FParams.ComNumber = PortNumber;
      FParams.BaudRate = BaudRate;
      FParams.Timeout = Timeout;
      // The protocol must have been put by now: the local driver is made from these parameters at
      // the first unscripted open.
      FParams.ProtocolType = FProtocolType;
      if (!FPort) FPort = std::make_unique<TLocalDriver>(FParams);
      FPort->OpenPort();
      *Res = Success();
    } catch (const EDriverError& e) {
      *Res = Failure(e.ErrorCode, e.what());
    }
    return S_OK;
  }
  HRESULT ClosePort(int32_t* Res) override {
    FState->Add("ClosePort");
    if (Scripted("ClosePort", Res)) return S_OK;
    if (FPort) FPort->ClosePort();
    *Res = Success();
    return S_OK;
  }
  // Success is the starting state, which a script or the port may replace. A scripted answer and a
  // scripted result can be combined, and either one keeps the command from the port. An answer
  // scripted as empty counts as none.
  HRESULT SendData(int32_t CmdTimeout, const std::string& TxData, int32_t* ResultCode,
                   std::string* Res) override {
    FState->Add(fmt::format("SendData {} {}", CmdTimeout, TxData));
    *ResultCode = Success();
    {
      std::lock_guard lock(FState->Mutex);
      auto it = FState->Answers.find(TxData);
      if (it != FState->Answers.end()) {
        *Res = it->second;
        FRawAnswer = FState->RawAnswer;
        FRawTxData = FState->RawTxData;
      }
    }
    // Scripted comes first in the condition so that its code and text are set even when an answer
    // was found.
    if (Scripted("SendData", ResultCode) || !Res->empty()) return S_OK;
    if (!FPort) return S_OK;
    try {
      TCommandRec rec;
      // Two digits a step: 111e000000 becomes the five bytes 11 1E 00 00 00, and a single last
      // digit is left out.
      for (size_t i = 0; i + 1 < TxData.size(); i += 2)
        rec.Command.push_back(static_cast<char>(std::stoi(TxData.substr(i, 2), nullptr, 16)));
      rec.Code = static_cast<uint8_t>(rec.Command[0]);
      rec.Timeout = CmdTimeout;
      FPort->Send(rec);
      *Res = Hex(rec.Answer);
      // Kept in the object because the client fetches both frames with separate calls after this
      // one returns.
      FRawAnswer = Hex(rec.RxData);
      FRawTxData = Hex(rec.TxData);
    } catch (const EDriverError& e) {
      *ResultCode = Failure(e.ErrorCode, e.what());
    }
    return S_OK;
  }
  HRESULT Get_FileVersion(std::string* Value) override {
    FState->Add("FileVersion");
    *Value = "5.17.0.42";
    return S_OK;
  }
  // Text of the last result this object gave, empty until there is one. A new connection has a new
  // object, so an earlier failure's text cannot be read there.
  HRESULT Get_ResultDescription(std::string* Value) override {
    *Value = FDescription;
    return S_OK;
  }
  HRESULT OpenCheck(int32_t PortNumber, int32_t Password, int32_t* Res) override {
    FState->Add(fmt::format("OpenCheck {} {}", PortNumber, Password));
    if (!Scripted("OpenCheck", Res)) *Res = Success();
    return S_OK;
  }
  HRESULT CloseCheck(int32_t PortNumber, int32_t* Res) override {
    FState->Add(fmt::format("CloseCheck {}", PortNumber));
    if (!Scripted("CloseCheck", Res)) *Res = Success();
    return S_OK;
  }
  HRESULT Connect(int32_t AAppPID, const std::string& AAppName, const std::string& ACompName,
                  int32_t* Res) override {
    FState->Add(fmt::format("Connect {} {} {}", AAppPID, AAppName, ACompName));
    if (!Scripted("Connect", Res)) *Res = Success();
    return S_OK;
  }
  HRESULT Get_ResultCode(int32_t* Value) override {
    *Value = FCode;
    return S_OK;
  }
  // No lock is kept here: whether it is granted or refused depends on the script alone.
  HRESULT LockPort(int32_t PortNumber, int32_t* Res) override {
    FState->Add(fmt::format("LockPort {}", PortNumber));
    if (!Scripted("LockPort", Res)) *Res = Success();
    return S_OK;
  }
  HRESULT UnlockPort(int32_t* Res) override {
    FState->Add("UnlockPort");
    if (!Scripted("UnlockPort", Res)) *Res = Success();
    return S_OK;
  }
  HRESULT AdminUnlockPort(int32_t PortNumber, int32_t* Res) override {
    FState->Add(fmt::format("AdminUnlockPort {}", PortNumber));
    // Fails the call itself rather than giving a result code, so FCode and FDescription keep their
    // former values and a script for this member is not looked at.
    if (FState->DenyAdmin) return Error(E_ACCESSDENIED, "VelhostLib.Velhost", "Access is denied.");
    if (!Scripted("AdminUnlockPort", Res)) *Res = Success();
    return S_OK;
  }
  HRESULT AdminUnlockPorts(int32_t* Res) override {
    FState->Add("AdminUnlockPorts");
    if (!Scripted("AdminUnlockPorts", Res)) *Res = Success();
    return S_OK;
  }
  HRESULT Get_ProtocolType(int32_t* Value) override {
    *Value = FProtocolType;
    return S_OK;
  }
  HRESULT Set_ProtocolType(int32_t Value) override {
    FState->Add(fmt::format("ProtocolType {}", Value));
    FProtocolType = Value;
    return S_OK;
  }
  HRESULT Get_RawAnswer(std::string* Value) override {
    // Runs without the mutex held, so the hook may change the script or cut the link while the
    // client still waits for this answer.
    if (FState->BeforeRawAnswer) FState->BeforeRawAnswer();
    *Value = FRawAnswer;
    return S_OK;
  }
  HRESULT Get_RawTxData(std::string* Value) override {
    *Value = FRawTxData;
    return S_OK;
  }

  velkor::com::TRemotePeer FPeer;

 private:
  // The cast keeps bytes from 80 up positive: 8F is written 8F, where a signed char would give
  // -71.
  static std::string Hex(const std::string& Data) {
    std::string r;
    for (char c : Data) r += fmt::format("{:02X}", static_cast<uint8_t>(c));
    return r;
  }
  int32_t Success() {
    FCode = 0;
    FDescription = "Ошибок нет";
    return 0;
  }
  int32_t Failure(int32_t Code, const std::string& Text) {
    FCode = Code;
    FDescription = Text;
    return Code;
  }
  // Gives false and leaves Res alone when there is no script. A scripted 0 still counts, which
  // lets a test skip the real port. The entry is not used up and applies until the test replaces
  // it.
  bool Scripted(const std::string& Name, int32_t* Res) {
    std::lock_guard lock(FState->Mutex);
    auto it = FState->Results.find(Name);
    if (it == FState->Results.end()) return false;
    FCode = *Res = it->second.first;
    FDescription = it->second.second;
    return true;
  }

  std::shared_ptr<TStandInState> FState;
  TConnectionParams FParams;
  std::unique_ptr<TLocalDriver> FPort;
  int32_t FProtocolType = 0;
  int32_t FCode = 0;
  std::string FDescription;
  std::string FRawAnswer, FRawTxData;
};

namespace standin_detail {
constexpr velkor::com::TParamInfo kOpenPort[] = {
    {"PortNumber", VT_I4}, {"BaudRate", VT_I4}, {"Timeout", VT_I4}};
constexpr velkor::com::TParamInfo kSendData[] = {
    {"CmdTimeout", VT_I4}, {"TxData", VT_BSTR}, {"ResultCode", VT_I4, PARAMFLAG_FOUT}};
constexpr velkor::com::TParamInfo kOpenCheck[] = {{"PortNumber", VT_I4}, {"Password", VT_I4}};
constexpr velkor::com::TParamInfo kPort[] = {{"PortNumber", VT_I4}};
constexpr velkor::com::TParamInfo kConnect[] = {
    {"AAppPID", VT_I4}, {"AAppName", VT_BSTR}, {"ACompName", VT_BSTR}};
using I = IStandInServer;
using namespace velkor::com;
// Clients find members by these names, so a rename here breaks the drivers. The getter and setter
// of ProtocolType share the id 201.
constexpr TMemberInfo kMembers[] = {
    Method<&I::OpenPort>("OpenPort", 1, VT_I4, kOpenPort),
    Method<&I::ClosePort>("ClosePort", 2, VT_I4),
    Method<&I::SendData>("SendData", 5, VT_BSTR, kSendData),
    PropGet<&I::Get_FileVersion>("FileVersion", 7, VT_BSTR),
    PropGet<&I::Get_ResultDescription>("ResultDescription", 8, VT_BSTR),
    Method<&I::OpenCheck>("OpenCheck", 13, VT_I4, kOpenCheck),
    Method<&I::CloseCheck>("CloseCheck", 14, VT_I4, kPort),
    Method<&I::Connect>("Connect", 15, VT_I4, kConnect),
    PropGet<&I::Get_ResultCode>("ResultCode", 3, VT_I4),
    Method<&I::LockPort>("LockPort", 4, VT_I4, kPort),
    Method<&I::UnlockPort>("UnlockPort", 6, VT_I4),
    Method<&I::AdminUnlockPort>("AdminUnlockPort", 9, VT_I4, kPort),
    Method<&I::AdminUnlockPorts>("AdminUnlockPorts", 10, VT_I4),
    PropGet<&I::Get_ProtocolType>("ProtocolType", 201, VT_I4),
    PropPut<&I::Set_ProtocolType>("ProtocolType", 201, VT_I4),
    PropGet<&I::Get_RawAnswer>("RawAnswer", 202, VT_BSTR),
    PropGet<&I::Get_RawTxData>("RawTxData", 203, VT_BSTR),
};
}  // namespace standin_detail

// Built on the first call and kept for the process; the function's static makes that happen once
// even with several threads.
inline velkor::com::TTypeInfo& IStandInServer::TypeInfo() {
  static velkor::com::TTypeInfo info(IStandInServer::iid, "IVelhost", standin_detail::kMembers);
  return info;
}

// A server of the stand-in on loopback TCP (any port) and, when given, a
// local endpoint; every connection gets its own object over one state.
struct TStandIn {
  explicit TStandIn(std::string LocalEndpoint = {},
                    int Port = velkor::com::TRemoteServerOptions::TCPPortAny) {
    velkor::com::TRemoteServerOptions o;
    o.ListenAddresses = {"127.0.0.1"};
    o.TCPPort = Port;
    o.LocalEndpoint = std::move(LocalEndpoint);
    Server = std::make_unique<velkor::com::TRemoteServer>(o);
    // The factory captures the shared pointer instead of this, so the objects it makes hold the
    // state themselves.
    auto state = State;
    Server->RegisterClass(velkor::com::MakeGUID("{60383B93-C2C1-40B3-98CC-FE2E188FC544}"),
                          [state](const velkor::com::TRemotePeer& Peer, ComPtr<IDispatch>* Object) {
                            auto* obj = new TStandInServer(state);
                            obj->FPeer = Peer;
                            *Object = ComPtr<IDispatch>(static_cast<IStandInServer*>(obj));
                            return S_OK;
                          });
    // Started last, so no client can connect before the class is registered.
    Server->Start();
  }
  int Port() const { return Server->BoundTCPPort(); }

  std::shared_ptr<TStandInState> State = std::make_shared<TStandInState>();
  std::unique_ptr<velkor::com::TRemoteServer> Server;
};

}  // namespace linktest
