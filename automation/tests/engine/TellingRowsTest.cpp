// Members whose effect is more than a plain forward, called by name through
// the automation object on a real engine against the emulator over a pty:
// what each reads back, returns and sends.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "automation/tests/engine/EngineHost.h"
#include "emulator/Emulator.h"
#include "engine/FiscalPrinter.h"
#include "foundation/DriverTypes.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "link/XmlDriverParams.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/OleVariant.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

namespace {

using linktest::Bytes;
using linktest::Hex;

// One step of a case. Put: Value written, the put must succeed. Refuse: the
// put must fail. Read: the property's text must be Expect. Call: the method
// must return Expect (any result when Expect is "*").
enum class TKind { Put, Refuse, Read, Call };

// Value matters to Put and Refuse alone, Expect to Read and Call alone; the helpers below fill the
// one and leave the other empty.
struct TRowStep {
  TKind Kind;
  const char* Name;
  OleVariant Value;
  std::string Expect;
};

// These four helpers only build a step. Nothing reaches the object until TRig::Run walks the case,
// so whatever a step expects must be known when the table is written.
TRowStep Put(const char* Name, OleVariant Value) {
  return {TKind::Put, Name, std::move(Value), {}};
}
TRowStep Refuse(const char* Name, OleVariant Value) {
  return {TKind::Refuse, Name, std::move(Value), {}};
}
TRowStep Read(const char* Name, std::string Expect) {
  return {TKind::Read, Name, OleVariant(), std::move(Expect)};
}
// Expect is the returned result code as text, such as "0" or "-9", because Run compares what
// VarToStr makes of the answer.
TRowStep Call(const char* Name, std::string Expect) {
  return {TKind::Call, Name, OleVariant(), std::move(Expect)};
}

struct TCase {
  const char* What;
  // Run in order on the rig the neighbouring cases share: a property put here still has its value
  // in the next case unless a step puts it back.
  std::vector<TRowStep> Steps;
  // The commands the device must receive during the case (see Run).
  std::vector<std::string> Sent;
};

// The automation object on a fresh engine and an emulator of its own.
class TRig {
 public:
  // Host and Object are one object seen two ways: Host reaches the driver, the log and the C++
  // methods, Object serves the calls by name.
  TRig() : Emu(2), Host(new TEngineHost), Object(Host) {}

  // A failed assertion leaves only this function, not the test that called it, so the test runs on
  // with an unconnected rig and its later checks fail too.
  void Connect() {
    // The port number mapped to the emulator's pty and the one given to Setup must be the same,
    // and the mapping must stand before the method Connect opens the port.
    linktest::MapCom(5, Emu.StartPty());
    Setup(5);
    ASSERT_EQ(Invoke("Connect"), "0") << Text("ResultCodeDescription");
  }
  // Puts the settings of the line and opens nothing. That lets a test name a port that leads
  // nowhere, or make a connection that is meant to fail, without going through Connect above.
  void Setup(int32_t Com) {
    SetProp("ComNumber", Com);
    SetProp("BaudRate", int32_t{6});
    SetProp("ProtocolType", int32_t{1});
    SetProp("Timeout", int32_t{150});
    SetProp("Password", int32_t{30});
    // The command time-out is set on the driver itself, not through a property of the object.
    Host->GetDriver().UseCommandTimeout = true;
    Host->GetDriver().FCommandTimeout = 500;
  }
  // The commands of one code the device received.
  int Count(uint8_t Code) {
    int n = 0;
    // The code is the first byte of a command. The cast is needed where char is signed: FCh would
    // otherwise compare as -4 and match no code. Commands with a two-byte code are counted
    // together under their first byte.
    for (const std::string& c : Emu.Device().Received())
      if (!c.empty() && static_cast<uint8_t>(c[0]) == Code) ++n;
    return n;
  }

  // An unknown name fails the test with that name in the message, and DISPID_UNKNOWN is still
  // returned, so the call that follows fails as well.
  DISPID Id(const char* Name) {
    std::string n = Name;
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(Object->GetIDsOfNames(IID_NULL, &n, 1, 0, &id), S_OK) << Name;
    return id;
  }
  // Automation passes the new value of a property as one argument named DISPID_PROPERTYPUT, hence
  // the counts 1 and 1. The result is handed back unjudged because SetProp needs a success and a
  // Refuse step a failure.
  HRESULT TryPut(const char* Name, OleVariant Value) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{&Value, &named, 1, 1};
    return Object->Invoke(Id(Name), IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr,
                          nullptr);
  }
  void SetProp(const char* Name, OleVariant Value) {
    EXPECT_EQ(TryPut(Name, std::move(Value)), S_OK) << Name;
  }
  // The value in the form the cases write it: a truth value as "True" or "False", a number in
  // decimal. A get that fails is reported here.
  std::string Text(const char* Name) {
    DISPPARAMS none;
    OleVariant v;
    EXPECT_EQ(
        Object->Invoke(Id(Name), IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr),
        S_OK)
        << Name;
    return VarToStr(v);
  }
  // Two results are kept apart: the HRESULT must be S_OK even when the method fails, while the
  // driver's own error comes back as the returned value, "-9" for instance.
  std::string Invoke(const char* Name) {
    DISPPARAMS none;
    OleVariant v;
    EXPECT_EQ(Object->Invoke(Id(Name), IID_NULL, 0, DISPATCH_METHOD, &none, &v, nullptr, nullptr),
              S_OK)
        << Name;
    return VarToStr(v);
  }

  // Plays each case's steps, then compares the commands the device received with Sent as a whole
  // list: number, order and leading bytes must agree. Expectations that fail do not stop the run,
  // so the later cases still execute on whatever state was left.
  void Run(const std::vector<TCase>& Cases) {
    for (const TCase& c : Cases) {
      SCOPED_TRACE(c.What);
      // Cleared once a case and not between steps, so Sent covers all the steps together and
      // nothing of the connection or of the case before.
      Emu.Device().ClearReceived();
      for (const TRowStep& s : c.Steps) {
        SCOPED_TRACE(s.Name);
        switch (s.Kind) {
          case TKind::Put:
            SetProp(s.Name, s.Value);
            break;
          case TKind::Refuse:
            EXPECT_NE(TryPut(s.Name, s.Value), S_OK);
            break;
          case TKind::Read:
            EXPECT_EQ(Text(s.Name), s.Expect);
            break;
          case TKind::Call: {
            const std::string r = Invoke(s.Name);
            // With "*" the returned code is not judged, but Invoke has still required the call
            // itself to succeed.
            if (s.Expect != "*") {
              EXPECT_EQ(r, s.Expect) << Text("ResultCodeDescription");
            }
            break;
          }
        }
      }
      // Of the commands received, those of the codes written out, each cut to
      // the length written; with none written out, nothing may be sent.
      std::vector<std::string> expected;
      // Turned to bytes and back, so that both sides of the comparison are spelled by the same
      // Hex.
      for (const std::string& h : c.Sent) expected.push_back(Hex(Bytes(h)));
      std::vector<std::string> sent;
      for (const std::string& r : Emu.Device().Received()) {
        // With no command written out each one received is kept whole, so a single unexpected
        // command fails the case and shows in the message.
        if (c.Sent.empty()) {
          sent.push_back(Hex(r));
          continue;
        }
        // Only the first byte selects. For "FE 0B" a received FE 0C is picked too and then
        // differs, which is the failure wanted; a command whose first byte no entry has is left
        // out of the comparison. An entry must hold at least one byte, since want[0] is read.
        for (const std::string& h : c.Sent) {
          const std::string want = Bytes(h);
          if (!r.empty() && r[0] == want[0]) {
            // Cut to the written length: "F7 10 05" judges three bytes and ignores what follows.
            // The break keeps one received command from being added twice when two entries begin
            // with the same byte.
            sent.push_back(Hex(r.substr(0, want.size())));
            break;
          }
        }
      }
      EXPECT_EQ(sent, expected);
    }
  }

  velkor::emu::Emulator Emu;
  // Must stay declared before Object: members are initialised in the order of declaration, and
  // Object is made from Host.
  TEngineHost* Host;
  ComPtr<IVelkor49> Object;
};

// A driver-side failure to start from: -9, nothing sent.
const TRowStep kFail[] = {Put("FinishDocumentMode", int32_t{256}), Call("FinishDocument", "-9")};

// Puts the two steps of kFail before the given ones, so the case starts with ResultCode at -9. A
// member that clears the result then reads 0 and one that leaves it alone still reads -9; starting
// from 0 the two could not be told apart.
std::vector<TRowStep> AfterFailure(std::vector<TRowStep> Steps) {
  Steps.insert(Steps.begin(), std::begin(kFail), std::end(kFail));
  return Steps;
}

// All the cases share one connected rig. In the expected commands 1E 00 00 00 is the password 30
// that Setup put, as four bytes with the lowest first.
TEST(TellingRows, ReadBackReturnAndSendAsTheirRowsSay) {
  TRig rig;
  rig.Connect();
  auto& Emu = rig.Emu;
  const std::vector<std::string> none;
  int model = 0;
  // Taken from the emulator before the table is built, because the last case expects this number
  // as text.
  Emu.Device().WithState([&](velkor::emu::DeviceState& s) { model = s.model; });
  // Values too wide for a field show what is kept. WareCode 65537 is 10001h and reads 1, its low
  // 16 bits; CheckingType 260 is 104h and reads 4, the byte CheckFM then sends. INN 3000000000 is
  // above the 32-bit maximum 2147483647, so as a number it reads 0. Hex text is taken up to the
  // first bad pair: "41 42 4G 43" leaves "AB". With the four tape flags off, CarryStrings and
  // DelayedPrint together make the byte C0h.
  const std::vector<TCase> cases = {
      {"journal members clear a failure, reading a row keeps it",
       AfterFailure({Call("JournalClear", "0"), Read("ResultCode", "0"),
                     Read("ResultCodeDescription", "Ошибок нет")}),
       none},
      {"journal init", AfterFailure({Call("JournalInit", "0"), Read("ResultCode", "0")}), none},
      {"journal row", AfterFailure({Call("JournalGetRow", "0"), Read("ResultCode", "-9")}), none},
      {"journal reads nothing",
       {Read("JournalRowCount", "0"), Read("JournalText", ""), Put("LogFileMaxSize", int32_t{5}),
        Read("LogFileMaxSize", "0")},
       none},
      {"retry counts",
       {Put("MaxCommandSendCount", int32_t{4}), Put("MaxCommandSendCount", int32_t{0}),
        Read("MaxCommandSendCount", "4"), Put("MaxAnswerReadCount", int32_t{0}),
        Read("MaxAnswerReadCount", "1")},
       none},
      {"INN as a number",
       {Put("INN", std::string("123456")), Read("INNAsInteger", "123456"),
        Put("INN", std::string("3000000000")), Read("INNAsInteger", "0")},
       none},
      {"finish mode out of a byte",
       {Put("FinishDocumentMode", int32_t{256}), Call("FinishDocument", "-9"),
        Read("ResultCode", "-9")},
       none},
      {"state saved over a failure",
       {Call("Beep", "0"), Call("SaveState", "0"), kFail[0], kFail[1], Call("RestoreState", "0"),
        Read("ResultCode", "0"), Read("ResultCodeDescription", "Ошибок нет")},
       {"13 1E 00 00 00"}},
      {"a failure saved is a failure restored",
       AfterFailure({Call("SaveState", "0"), Read("ResultCode", "-9"), Call("Beep", "0"),
                     Call("RestoreState", "0"), Read("ResultCode", "-9")}),
       {"13 1E 00 00 00"}},
      {"narrowed fields",
       {Put("WareCode", int32_t{65537}), Read("WareCode", "1"), Put("CheckingType", int32_t{260}),
        Read("CheckingType", "4"), Call("CheckFM", "*"), Read("CheckingType", "4")},
       {"6A 1E 00 00 00 04"}},
      {"extended FM flags only where the model has them",
       {Call("GetECRStatus", "0"), Read("FMFlagsEx", "0"), Read("FMMode", "0")},
       {"11 1E 00 00 00"}},
      {"tape flags of carrying and delayed printing",
       {Put("UseReceiptRibbon", false), Put("UseJournalRibbon", false),
        Put("UseSlipDocument", false), Put("UseSlipCheck", false), Put("CarryStrings", true),
        Put("DelayedPrint", true), Put("StringForPrinting", std::string("x")),
        Call("PrintString", "*")},
       {"2F 1E 00 00 00 C0"}},
      {"protocol 2 refused and kept",
       {Refuse("ProtocolType", int32_t{2}), Read("ProtocolType", "1"),
        Put("ProtocolType", int32_t{1}), Read("ProtocolType", "1")},
       none},
      {"EJ connection check alone",
       {Put("CheckFMConnection", false), Put("CheckEJConnection", true),
        Call("CheckConnection", "-12"), Put("CheckEJConnection", false)},
       none},
      {"device parameters of request type 5",
       {Put("OperationType", int32_t{16}), Put("RequestType", int32_t{5}),
        Put("LineData", std::string("zz")), Call("GetECRParams", "*")},
       {"F7 10 05"}},
      {"barcode hex",
       {Put("BarcodeHex", std::string("41 42 4G 43")), Read("BarCode", "AB"),
        Put("BarcodeHex", std::string("414243")), Read("BarCode", "ABC"),
        Read("BarcodeHex", "41 42 43"),
        // The bytes are those of the ANSI code page.
        Put("BarCode", std::string("Ж1")), Read("BarcodeHex", "C6 31"),
        Put("BarcodeHex", std::string("C7 32")), Read("BarCode", "З2")},
       none},
      {"customer code",
       {Put("CustomerCode", int32_t{256}), Call("MFPSetCustomerCode", "-9"),
        Put("CustomerCode", int32_t{255}), Call("MFPSetCustomerCode", "*")},
       {"E9 1E 00 00 00 FF"}},
      {"name of a plain register",
       {Put("RegisterNumber", int32_t{1}), Read("NameCashRegEx", "")},
       none},
      {"negative ninth sum",
       {Put("Summ1", 10.0), Put("Summ9", -1.0), Call("CloseCheckEx", "-9"), Put("Summ9", 0.0)},
       none},
      {"cloud cash desk keeps a failure",
       AfterFailure({Call("GetCloudCashdeskParams", "0"), Read("ResultCode", "-9")}), none},
      {"model id as a parameter",
       {Put("ModelParamNumber", int32_t{32}), Call("ReadModelParamValue", "0"),
        Read("ModelParamValue", std::to_string(model)), Put("ModelParamNumber", int32_t{31}),
        Call("ReadModelParamDescription", "-9")},
       none},
  };
  // The order of the cases counts, since they share the properties. Those that switch on something
  // that would disturb later ones, such as CheckEJConnection or a negative Summ9, put it back in
  // their last step.
  rig.Run(cases);
}

}  // namespace

namespace {

// The text of the pending COM error, or empty when there is none. GetErrorInfo hands the error
// object over and clears it, so a second call finds nothing, and the reference received has to be
// released here.
std::string ErrorDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
  std::string d;
  info->GetDescription(&d);
  info->Release();
  return d;
}

// Without a device the call itself fails, and the error object carries the same text as
// ResultCodeDescription. With one, the factor is asked of the device at most once.
TEST(TellingRows, SummFactorFailsTheCallWithoutADeviceAndIsCachedWithOne) {
  {
    TRig rig;
    rig.Setup(77);  // a port nobody mapped
    int32_t factor = -1;
    EXPECT_EQ(rig.Host->GetSummFactor(&factor), E_UNEXPECTED);
    const std::string text = ErrorDescription();
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, rig.Text("ResultCodeDescription"));
  }
  TRig rig;
  rig.Connect();
  // Drops the commands of the connection, so that Count below sees only what the two calls send.
  rig.Emu.Device().ClearReceived();
  for (int i = 0; i < 2; ++i) {
    // Set to 0 on each pass, so the second call has to deliver the 100 itself and cannot pass on
    // what the first one wrote.
    int32_t factor = 0;
    EXPECT_EQ(rig.Host->GetSummFactor(&factor), S_OK);
    EXPECT_EQ(factor, 100);
  }
  // None is allowed as well as one: the factor may already be known from the connection.
  EXPECT_LE(rig.Count(0x11), 1);
}

TEST(TellingRows, WaitConnectionWithoutATimeoutTriesOnce) {
  TRig rig;
  // A device that takes the metrics request and never answers it.
  rig.Emu.Device().SetHandler(
      0xFC, [](const std::string&, velkor::emu::DeviceState&) { return std::string(); });
  linktest::MapCom(5, rig.Emu.StartPty());
  rig.Setup(5);
  // Invoked directly because TRig::Connect would report the failure that is expected here. It
  // measures how many metrics requests one attempt sends, repeats included.
  EXPECT_NE(rig.Invoke("Connect"), "0");
  const int once = rig.Count(0xFC);
  // Without this a count of 0 on both sides would let the last comparison pass with nothing tried.
  ASSERT_GT(once, 0);
  rig.Emu.Device().ClearReceived();
  rig.SetProp("ConnectionTimeout", int32_t{0});
  EXPECT_EQ(rig.Invoke("WaitConnection"), "-1");
  // The same number as one failed Connect means exactly one attempt, however many repeats that
  // attempt makes.
  EXPECT_EQ(rig.Count(0xFC), once);
}

// What the protocol version the device reports at connection decides.
TEST(TellingRows, ProtocolVersionChoosesTheStatusCommand) {
  struct TCase {
    uint8_t Major, Minor;
    int32_t StatusCommand;
    uint8_t Sent;
    const char* CapOpenCheck;
  };
  // StatusCommand 1 gives 10h and 2 gives 11h whatever the version. With 0 the version decides:
  // 1.0 and 1.1 give 11h, 1.2 and 2.0 give 10h. The row 2.0 shows that the minor number is not
  // compared alone. CapOpenCheck follows the version and not StatusCommand: True from 1.2 on.
  const TCase cases[] = {
      {1, 0, 1, 0x10, "False"}, {1, 0, 0, 0x11, "False"}, {1, 1, 0, 0x11, "False"},
      {1, 2, 0, 0x10, "True"},  {2, 0, 0, 0x10, "True"},  {1, 2, 2, 0x11, "True"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Major) + "." + std::to_string(c.Minor) + " command " +
                 std::to_string(c.StatusCommand));
    TRig rig;
    // Set before Connect, which is when the engine learns the version; for the same reason each
    // row has a rig of its own.
    rig.Emu.Device().WithState([&](velkor::emu::DeviceState& s) {
      s.protocolVersion = c.Major;
      s.protocolSubVersion = c.Minor;
    });
    rig.Connect();
    EXPECT_EQ(rig.Text("CapOpenCheck"), c.CapOpenCheck);
    rig.SetProp("StatusCommand", c.StatusCommand);
    rig.Emu.Device().ClearReceived();
    EXPECT_EQ(rig.Host->GetDriver().GetStatus(), 0);
    const auto received = rig.Emu.Device().Received();
    // Asserted, not merely expected, because the next line reads the first element.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(static_cast<uint8_t>(received[0][0]), c.Sent);
  }
}

}  // namespace

namespace {

// Binary, so the bytes arrive unchanged for the code page conversion. A file that cannot be opened
// gives an empty string.
std::string ReadAll(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The caller's own log line, and the members around it that log nothing of
// their own.
TEST(TellingRows, WriteLogAndTheDescriptionLogNothingOfTheirOwn) {
  TRig rig;
  const std::string log = velkor::testing::MakeTempDir("rowslog") + "/rows.log";
  rig.SetProp("ComLogFile", log);
  rig.SetProp("LogOn", true);
  rig.Connect();
  // Emptied after the connection, so the comparison with an empty list below judges only the
  // members called from here on.
  rig.Host->Log.clear();
  rig.SetProp("LogLevel", int32_t{6});
  rig.SetProp("LogMessage", std::string("строка-вне-уровней"));
  // The call returns 0 for level 6 too, although its message must be absent from the file, as
  // checked at the end.
  EXPECT_EQ(rig.Invoke("WriteLog"), "0");
  rig.SetProp("LogLevel", int32_t{2});
  rig.SetProp("LogMessage", std::string("строка-уровня-2"));
  EXPECT_EQ(rig.Invoke("WriteLog"), "0");
  const std::string first = rig.Text("DriverDescription");
  EXPECT_EQ(rig.Text("DriverDescription"), first);
  EXPECT_EQ(rig.Host->Log, std::vector<std::string>{});
  // The text is checked in pieces, its start, the joint before the version and its end, so that
  // the test does not depend on the description and version themselves.
  EXPECT_EQ(first.rfind("{\"description\":", 0), 0u) << first;
  EXPECT_NE(first.find("\",\"version\":\""), std::string::npos) << first;
  EXPECT_NE(first.find("\",\"bit_depth\":\"64-bit\"}"), std::string::npos) << first;
  // A register without a name of its own: empty, with the lookup's error.
  rig.SetProp("RegisterNumber", int32_t{1});
  // Stands after the check of the host's log because this lookup does leave a line, the one
  // searched for in the file below.
  EXPECT_EQ(rig.Text("NameCashRegEx"), "");

  // The log is stored in a code page of its own; it is converted first, or the Cyrillic messages
  // could not be found in it.
  const std::string text = AnsiToUnicode(ReadAll(log), LogFileCodePage());
  EXPECT_EQ(text.find("строка-вне-уровней"), std::string::npos);
  EXPECT_NE(text.find("строка-уровня-2"), std::string::npos) << text;
  EXPECT_EQ(text.find("WriteLog"), std::string::npos);
  EXPECT_EQ(text.find("DriverDescription"), std::string::npos);
  EXPECT_NE(text.find("GetCashRegNameEx: 1: "), std::string::npos) << text;
}

// Log names of the members that log under another name.
TEST(TellingRows, MembersLoggingUnderAnotherName) {
  TRig rig;
  struct TCase {
    const char* Name;
    OleVariant Value;
    std::vector<std::string> Log;
  };
  const TCase cases[] = {
      {"TessalProcessingID",
       int32_t{7},
       {"Set_TessalProcessingId", "Set_TessalProcessingId: 7", "Get_TessalProcessingId",
        "Get_TessalProcessingId: 7"}},
      {"MCScannerStatusHex",
       std::string("01 02"),
       {"Set_MCScannerStatus", "Set_MCScannerStatus: 01 02", "Get_MCScannerStatus",
        "Get_MCScannerStatus: 01 02"}},
  };
  // A put and a get leave four lines: the setter's name, the setter with the value, then the same
  // two for the getter. Clearing the log first keeps the rows apart.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    rig.Host->Log.clear();
    rig.SetProp(c.Name, c.Value);
    // This read produces the two Get_ lines, so it has to come before the log is compared.
    EXPECT_EQ(rig.Text(c.Name), VarToStr(c.Value));
    EXPECT_EQ(rig.Host->Log, c.Log);
  }
}

// The fast-payment members: not supported, whatever they are given, and
// nothing reaches the device.
TEST(TellingRows, FastPaymentMembersAreNotSupported) {
  TRig rig;
  rig.Connect();
  const char* readOnly[][2] = {{"TessalErrorCode", "0"},
                               {"TessalErrorMessage", ""},
                               {"TessalProcessingResponse", ""},
                               {"TessalPayStatus", "0"},
                               {"TessalIsStatusFinal", "False"}};
  const char* methods[] = {"TessalSetParam",
                           "TessalCreatePayData",
                           "TessalGetPayStatus",
                           "TessalCancel",
                           "TessalRefund",
                           "TessalCreateCashRegisterCode",
                           "TessalCreatePayDataByCode",
                           "TessalReadParam"};
  // One list used in both cases: the read-only values, every method refused with -12, and the same
  // values again to show that the refused calls filled nothing.
  std::vector<TRowStep> steps;
  for (auto& r : readOnly) steps.push_back(Read(r[0], r[1]));
  for (const char* m : methods) steps.push_back(Call(m, "-12"));
  steps.push_back(Read("ResultCodeDescription", "Не поддерживается в данной версии драйвера"));
  for (auto& r : readOnly) steps.push_back(Read(r[0], r[1]));
  std::vector<TRowStep> filled = {
      Put("TessalServerURL", std::string("https://pay.example.test/")),
      Put("TessalParamName", std::string("amount")), Put("TessalParamValue", std::string("100")),
      Put("TessalUseQRDisplay", int16_t{1}), Put("QRDisplayPortNumber", int32_t{3})};
  filled.insert(filled.end(), steps.begin(), steps.end());
  // Both cases have an empty Sent, so any command at all reaching the device fails them.
  rig.Run({{"empty", steps, {}}, {"filled", filled, {}}});
}

// The read-only properties no command fills keep their first value through a
// whole receipt and the status reads, and their lines in the member table say
// so, with that value.
TEST(TellingRows, PropertiesNoCommandFillsReadAsTheirLinesSay) {
  const std::pair<const char*, const char*> kept[] = {
      {"IsCheckClosed", "False"},       {"IsCheckMadeOut", "False"},
      {"EmergencyStopCode", "0"},       {"EmergencyStopCodeDescription", ""},
      {"Motor", "False"},               {"Pistol", "False"},
      {"RoughValve", "False"},          {"SlowingValve", "False"},
      {"StatusRK", "0"},                {"StatusRKDescription", ""},
      {"OperationCode", "0"},           {"WaitPrintingTime", "0"},
      {"JournalRow", ""},               {"TessalErrorCode", "0"},
      {"TessalErrorMessage", ""},       {"TessalProcessingResponse", ""},
      {"TessalPayStatus", "0"},         {"TessalIsStatusFinal", "False"}};
  std::map<std::string, std::string> lines;
  std::ifstream table(VELKOR_MEMBER_TABLE);
  for (std::string line; std::getline(table, line);) {
    std::vector<std::string> cells;
    // Splits at tabs and keeps empty cells, the last one included: a line ending in a tab yields a
    // final empty cell. That matters for the count of 12 below. At the last cell tab is npos,
    // which substr takes as the rest of the line and which ends the loop.
    for (size_t at = 0; at != std::string::npos;) {
      const size_t tab = line.find('\t', at);
      cells.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
      at = tab == std::string::npos ? tab : tab + 1;
    }
    if (cells.size() >= 12 && line[0] != '#' && cells[5] == "get") lines[cells[2]] = cells[11];
  }
  for (const auto& [name, value] : kept) {
    SCOPED_TRACE(name);
    // Turns the value into the table's wording: "False" becomes "false", an empty text becomes
    // "empty", and "0" stays as it is.
    const std::string said = *value ? (std::string(value) == "False" ? "false" : value) : "empty";
    // Indexing the map with a name the table lacks adds an empty line, so a missing row fails here
    // with an empty message.
    EXPECT_NE(lines[name].find("no command fills it, so it reads " + said), std::string::npos)
        << lines[name];
  }
  TRig rig;
  // Called in three states, before the connection, with a receipt open and after it is closed, and
  // expects the same first values in each.
  auto readAll = [&](const char* When) {
    SCOPED_TRACE(When);
    for (const auto& [name, value] : kept) EXPECT_EQ(rig.Text(name), value) << name;
  };
  readAll("new");
  rig.Connect();
  // Replaces the 30 of Setup, the system administrator's password, with the administrator's, since
  // the former sells nothing.
  rig.SetProp("Password", int32_t{29});
  ASSERT_EQ(rig.Invoke("OpenSession"), "0") << rig.Text("ResultCodeDescription");
  rig.SetProp("CheckType", int32_t{1});
  rig.SetProp("Quantity", 1.0);
  rig.SetProp("Price", 100.0);
  rig.SetProp("Tax1", int32_t{1});
  rig.SetProp("Department", int32_t{1});
  rig.SetProp("StringForPrinting", OleVariant(std::string("Хлеб")));
  ASSERT_EQ(rig.Invoke("FNOperation"), "0") << rig.Text("ResultCodeDescription");
  ASSERT_EQ(rig.Invoke("GetECRStatus"), "0");
  // Mode 8 proves that the receipt is really open, and mode 2 further down that it is closed with
  // the shift still open; otherwise readAll could pass without having seen those states.
  ASSERT_EQ(rig.Text("ECRMode"), "8");
  readAll("a receipt open");
  // Pays the receipt exactly: quantity 1 at a price of 100.
  rig.SetProp("Summ1", 100.0);
  rig.SetProp("TaxType", int32_t{1});
  rig.SetProp("StringForPrinting", OleVariant(std::string()));
  ASSERT_EQ(rig.Invoke("FNCloseCheckEx"), "0") << rig.Text("ResultCodeDescription");
  ASSERT_EQ(rig.Invoke("GetShortECRStatus"), "0");
  ASSERT_EQ(rig.Text("ECRMode"), "2");
  readAll("the receipt closed");
}

// A save writes the four fast-payment values of the object and loads them
// back; the values a payment fills are never stored.
TEST(TellingRows, SettingsKeepFourFastPaymentValues) {
  // Removes what earlier runs or tests stored, so the names listed below come from this save.
  TRegistry(GetRegRootKey(GetStorageType())).DeleteKey("\\SOFTWARE\\Korvath\\Ostvel");
  TRig rig;
  rig.SetProp("TessalServerURL", std::string("https://pay.example.test/"));
  // The 16-bit value comes back as the caller wrote it; a load gives -1.
  VARIANT_BOOL shown = 0;
  // Called on the interface itself, since the raw 16-bit number is what matters: 1 must come back
  // as 1 and not as VARIANT_TRUE, which is -1.
  ASSERT_EQ(rig.Object->Set_TessalUseQRDisplay(1), S_OK);
  ASSERT_EQ(rig.Object->Get_TessalUseQRDisplay(&shown), S_OK);
  EXPECT_EQ(shown, 1);
  rig.SetProp("QRDisplayPortNumber", int32_t{6});
  rig.SetProp("TessalCashRegisterCode", std::string("KR-1"));
  // This value and the processing number are given so that their absence from the stored names
  // means they were left out, not that they were empty.
  rig.SetProp("TessalKDevice", std::string("kept-out"));
  rig.SetProp("TessalProcessingID", int32_t{9});
  EXPECT_EQ(rig.Invoke("SaveParams"), "0");
  TRegistry reg(GetRegRootKey(GetStorageType()));
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\Korvath\\Ostvel\\Param"));
  std::vector<std::string> names, stored;
  reg.GetValueNames(names);
  for (const std::string& n : names)
    if (n.find("Tessal") != std::string::npos || n.find("QRDisplay") != std::string::npos)
      stored.push_back(n);
  // Sorted because the registry promises no order. The order is by byte, so the names with an
  // underscore after Tessal come after those with a capital letter there.
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored,
            (std::vector<std::string>{"QRDisplayPortNumber", "TessalCashRegisterCode",
                                      "TessalServerURL", "TessalUseQRDisplay", "Tessal_Sbp_INN",
                                      "Tessal_Sbp_Login", "Tessal_Sbp_Password"}));

  TRig other;
  // Put before the load to show that loading neither fills nor clears this property: it still
  // reads "own" at the end.
  other.SetProp("TessalKDevice", std::string("own"));
  EXPECT_EQ(other.Invoke("LoadParams"), "0");
  EXPECT_EQ(other.Text("TessalServerURL"), "https://pay.example.test/");
  ASSERT_EQ(other.Object->Get_TessalUseQRDisplay(&shown), S_OK);
  EXPECT_EQ(shown, VARIANT_TRUE);
  EXPECT_EQ(other.Text("QRDisplayPortNumber"), "6");
  EXPECT_EQ(other.Text("TessalCashRegisterCode"), "KR-1");
  EXPECT_EQ(other.Text("TessalKDevice"), "own");
}

// The scanner's FN commands and the special-accounting flag.
TEST(TellingRows, ScannerCommandsOfTheDevice) {
  TRig rig;
  // 48 bytes, one fewer than a whole status. The command then returns -7 and the property keeps
  // the "AA" put before the call.
  std::string lastStatus(48, '\x01');
  rig.Emu.Device().WithState(
      [&](velkor::emu::DeviceState& s) { s.fn.marking.lastStatus = lastStatus; });
  rig.Connect();
  rig.Run({
      {"a status one byte short",
       {Put("MCScannerStatusHex", std::string("AA")), Call("MCScannerGetLastMCStatus", "-7"),
        Read("MCScannerStatusHex", "AA")},
       {"FE 0B"}},
      {"the key agreement's answer",
       {Put("BarcodeStartBlockNumber", int32_t{5}), Put("MCScannerKeyHex", std::string("01 02 03")),
        Call("MCScannerKeyAgreement", "0"), Read("BarcodeDataLength", "3"),
        Read("BarcodeStartBlockNumber", "0")},
       {"FE 0C"}},
      {"the Crpt check sends nothing", {Call("FNCheckItemBarcodeCrpt", "0")}, {}},
      {"the special-accounting sign after a load",
       {Put("MCOSUSign", true), Call("LoadParams", "0"), Read("MCOSUSign", "False")},
       {}},
  });
  // The 49th byte makes the status whole. The device holds a copy made earlier, so it has to be
  // given the string again.
  lastStatus.push_back('\x02');
  rig.Emu.Device().WithState(
      [&](velkor::emu::DeviceState& s) { s.fn.marking.lastStatus = lastStatus; });
  rig.Run({{"a whole status",
            {Call("MCScannerGetLastMCStatus", "0"), Read("MCScannerStatusHex", Hex(lastStatus))},
            {"FE 0B"}}});
}

}  // namespace

namespace {

// Single registry values by name, and the feed before a cut.
TEST(TellingRows, RegistryValuesAndTheFeedBeforeACut) {
  TRegistry reg(GetRegRootKey(GetStorageType()));
  // Starts from an empty product key, so nothing an earlier test saved can be read instead of the
  // values written here.
  reg.DeleteKey("\\SOFTWARE\\Korvath\\Ostvel");
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Korvath\\Ostvel", true));
  reg.WriteInteger("", 17);  // the product key's unnamed value
  // Differs from the unnamed value on purpose: asking for "TLSMode" without a backslash must read
  // 17, and a 2 would show that the name had been used.
  reg.WriteInteger("TLSMode", 2);
  reg.CloseKey();
  // The writes go to the key that is open, so the product key is closed before Param is opened for
  // the value the case reads as "Param\Zero".
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Korvath\\Ostvel\\Param", true));
  reg.WriteInteger("Zero", 0);
  reg.CloseKey();
  TRig rig;
  rig.Connect();
  // In the flag case RegistryParamValue is emptied before the read, so the text seen comes from
  // the registry and not from the put. The last case relies on the one before it for the count of
  // 300: with FeedBeforeCut off the count is not used and only the cut is sent, with it on 300
  // exceeds the 255 a byte holds, and CutCheck returns -9 before sending anything.
  rig.Run({
      {"a name without a backslash is the unnamed value",
       {Put("RegistryParamName", std::string("TLSMode")), Put("RegistryParamType", int32_t{1}),
        Call("ReadRegistryParam", "0"), Read("RegistryParamValue", "17")},
       {}},
      {"a stored 0 read as a flag",
       {Put("RegistryParamName", std::string("Param\\Zero")), Put("RegistryParamType", int32_t{3}),
        Call("ReadRegistryParam", "0"), Read("RegistryParamValue", "false")},
       {}},
      {"a flag written from \"True\"",
       {Put("RegistryParamName", std::string("Param\\Flag")), Put("RegistryParamType", int32_t{3}),
        Put("RegistryParamValue", std::string("True")), Call("WriteRegistryParam", "0"),
        Put("RegistryParamValue", std::string()), Call("ReadRegistryParam", "0"),
        Read("RegistryParamValue", "false")},
       {}},
      {"no feed before the cut, whatever the count",
       {Put("FeedBeforeCut", false), Put("FeedAfterCut", false),
        Put("FeedLineCountBeforeCut", int32_t{300}), Put("CutType", true), Call("CutCheck", "0")},
       {"25 1E 00 00 00 01"}},
      {"a count out of a byte stops the feed before the cut",
       {Put("FeedBeforeCut", true), Call("CutCheck", "-9"), Put("FeedBeforeCut", false)},
       {}},
  });
}

}  // namespace
