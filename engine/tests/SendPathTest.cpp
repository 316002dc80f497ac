// The command road against the emulator over a pty, in frame protocol 2 where
// a test names none: the identity read before the first command of a
// connection, retries, the device's own error text, answer checks, plugin
// hooks, the log's masking and its lines while a command waits.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/Command.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/LangUtils.h"
#include "foundation/PrinterError.h"

using enginetest::Bench;
using enginetest::Bytes;
using enginetest::Count;
using enginetest::Hex;
using testing::ElementsAre;

namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;

// The record written back the way the device lays it out: the 52 flags, bit
// k of byte k / 8, then the numbers in order.
std::string EncodeRecord(const TModelParamsRec& r) {
  // The order of this list is the bit order of the record. CapFN, for instance, has index 43 and
  // lands in byte 5, bit 3 (value 08). A member put in the wrong place makes the record comparison
  // fail even when the driver decodes correctly.
  const bool flags[] = {r.CapJrnSensor,
                        r.CapRecSensor,
                        r.CapJrnOpticalSensor,
                        r.CapRecOpticalSensor,
                        r.CapCoverSensor,
                        r.CapJrnLeverSensor,
                        r.CapRecLeverSensor,
                        r.CapSlpDocumentHiSensor,
                        r.CapSlpDocumentLoSensor,
                        r.CapPresenter,
                        r.CapPresenterCommands,
                        r.CapEKLZOverflowSensor,
                        r.CapEJournal,
                        r.CapCutterPresent,
                        r.CapCashDrawerAsPresenter,
                        r.CapCashDrawerSensor,
                        r.CapPrsPaperInSensor,
                        r.CapPrsPaperOutSensor,
                        r.CapBillAcceptor,
                        r.CapTaxKeyboard,
                        r.CapJournal,
                        r.CapSlip,
                        r.CapNonfiscalDocument,
                        r.CapVazuRovo,
                        r.CapInnLeadingZeros,
                        r.CapRnmLeadingZeros,
                        r.SwapLineBytes,
                        r.CapTaxPasswordLock,
                        r.CapAltProtocol,
                        r.CapWrapNonFiscalString,
                        r.CapWrapWithFontNonFiscapString,
                        r.CapWrapFiscalString,
                        r.CapWrapWithFontFiscalString,
                        r.CapChiefCashier,
                        r.CapLastPrintResult,
                        r.CapLoadBlockGraphics,
                        r.CapErrorDescription,
                        r.CapPrintFlagsGraphics,
                        r.CapSKNO,
                        r.CapMFP,
                        r.CapEJ5,
                        r.CapDrawScale,
                        r.CapGraphics512,
                        r.CapFN,
                        r.CapEoD,
                        r.CapTagAutoPrint,
                        r.Cap2DBarcodeFooter,
                        r.CapFN11,
                        r.CapCorrectionAsRec,
                        r.CapExtendedErrorCode,
                        r.CapFDExtendedAnswer,
                        r.CapAuthorization};
  // The 52 flags need six and a half bytes, but the field takes eight. Bits 52 to 63 stay zero
  // here, so the comparison also expects them to be zero in the emulator's record.
  std::string s(8, '\0');
  for (int k = 0; k < 52; ++k)
    if (flags[k]) s[k / 8] = static_cast<char>(s[k / 8] | (1 << (k % 8)));
  // Appends the n low bytes of v, lowest first: put(0x0102, 2) adds 02 01.
  auto put = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // The numbers take 28 bytes. With the 8 flag bytes that makes 36, the length that the identity
  // test cuts from the emulator's record. A field added here has to change that length too.
  put(r.Font1Width, 1);
  put(r.Font2Width, 1);
  put(r.FirstDrawLine, 1);
  put(r.InnDigitCount, 1);
  put(r.RnmDigitCount, 1);
  put(r.LongRnmDigitCount, 1);
  put(r.LongSerialDigitCount, 1);
  put(r.DefaultTaxPassword, 4);
  put(r.DefaultSysPassword, 4);
  put(r.BluetoothTableNumber, 1);
  put(r.TaxCalcField, 1);
  put(r.MaxCmdLength, 2);
  put(r.MaxLineWidth, 1);
  put(r.MaxLineWidth512, 1);
  put(r.MaxLineCount512, 2);
  put(r.FSTableNumber, 1);
  put(r.OFDTableNumber, 1);
  put(r.EmbeddedTableNumber, 1);
  put(r.FFDVersionTableNumber, 1);
  put(r.FFDVersionFieldNumber, 1);
  return s;
}

// The four identity commands as the emulator receives them. 1E 00 00 00 is password 30, low byte
// first. 12 is table 18, followed in the third command by field 1 and in the fourth by row 1 in
// two bytes and then field 1.
const std::vector<std::string> kIdentity = {"F7 01", "FC", "2E 1E 00 00 00 12 01",
                                            "1F 1E 00 00 00 12 01 00 01"};

// The first list is taken by value, so the insertion works on a copy and kIdentity keeps its four
// entries.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(IdentityRead, PrecedesTheFirstCommandOfEachConnectionOnly) {
  Bench b;
  // The serial number sits in the very cell that the last identity command asks for: table 18, row
  // 1, field 1.
  b.emu.Device().WithState([](DeviceState& s) { s.SetTableText(18, 1, 1, "0012345678"); });
  // A password other than the administrator's 30 makes the two distinguishable in the received
  // bytes: 01 for the beep, 1E for the identity.
  b.printer->FPassword = 1;
  ASSERT_EQ(b.printer->Beep(), 0) << b.printer->ResultCodeDescription;
  // The identity commands carry the administrator's password, whatever the
  // operator's is.
  EXPECT_EQ(b.Received(), Concat(kIdentity, {"13 01 00 00 00"}));

  const TDeviceContext& dc = b.printer->FDeviceContext;
  EXPECT_TRUE(dc.Loaded);
  std::string record = b.emu.Device().State().modelParams;
  // The decoded record is encoded again and compared as a whole, so one check covers the place and
  // width of each field.
  EXPECT_EQ(Hex(EncodeRecord(dc.ModelParams)), Hex(record.substr(0, 36)));
  EXPECT_EQ(dc.ModelName, "ККТ-ЭМУЛЯТОР");
  EXPECT_EQ(dc.ProtocolMajorVersion, 1);
  EXPECT_EQ(dc.ProtocolMinorVersion, 13);
  EXPECT_EQ(dc.Serial, "0012345678");
  EXPECT_TRUE(b.printer->GetPrinterModelRef().GetCapFN());
  // This number from the record is the table that the third and fourth identity commands address.
  EXPECT_EQ(b.printer->GetPrinterModelRef().GetFSTableNumber(), 18);
  // The caller's settings come back after the read.
  EXPECT_EQ(b.printer->FPassword, 1);
  EXPECT_EQ(b.printer->Get_MaxENQCount(), 4);

  b.emu.Device().ClearReceived();
  ASSERT_EQ(b.printer->Beep(), 0);
  ASSERT_EQ(b.printer->GetShortECRStatus(), 0);
  // No identity commands come before these two: the context stays loaded from one command to the
  // next while the connection lasts.
  EXPECT_EQ(b.Received(), (std::vector<std::string>{"13 01 00 00 00", "10 01 00 00 00"}));

  // Cleared before the disconnect, so a command sent by the disconnect itself would also make the
  // list below differ.
  b.emu.Device().ClearReceived();
  b.printer->Disconnect();
  EXPECT_FALSE(b.printer->FDeviceContext.Loaded);
  ASSERT_EQ(b.printer->Beep(), 0);
  EXPECT_EQ(b.Received(), Concat(kIdentity, {"13 01 00 00 00"}));
}

TEST(IdentityRead, DeviceErrorsLeaveTheirPartEmptyAndTheCommandGoesOn) {
  Bench b;
  // A model without the model-parameter command and with no such table.
  b.emu.Device().SetHandler(0xF7, [](const std::string& c, DeviceState&) {
    // A refusal is still an answer, so unlike a dead link it does not end the identity read.
    return EmulatorDevice::Answer(c, velkor::emu::kErrUnknownCommand);
  });
  ASSERT_EQ(b.printer->Beep(), 0) << b.printer->ResultCodeDescription;
  // Field structure of table 0, field 1: refused, so no value is read.
  EXPECT_EQ(b.Received(),
            (std::vector<std::string>{"F7 01", "FC", "2E 1E 00 00 00 00 01", "13 1E 00 00 00"}));
  // With the record empty, the table number in it is 0. That is why the third command above asks
  // for table 00 instead of 12, and no value read (1F) follows.
  EXPECT_EQ(b.printer->FDeviceContext.ModelParams, TModelParamsRec{});
  EXPECT_FALSE(b.printer->GetPrinterModelRef().GetCapFN());
  EXPECT_EQ(b.printer->FDeviceContext.ModelName, "ККТ-ЭМУЛЯТОР");
  EXPECT_EQ(b.printer->FDeviceContext.Serial, "");
}

TEST(IdentityRead, NoLinkEndsTheCommandWithTheLinkError) {
  Bench b;
  b.emu.StopAnswering(true);
  // One send for each command, so that the counts below show which commands were tried and not how
  // often.
  b.printer->Set_CommandRetryCount(1);
  EXPECT_EQ(b.printer->Beep(), -1);
  EXPECT_FALSE(b.printer->FDeviceContext.Loaded);
  // Only the first identity command went out.
  std::string log = b.Log();
  // The beep has its log line although the identity read before it failed. The missing fch line
  // shows that the read stopped at its first command.
  EXPECT_EQ(Count(log, "Команда: f7h"), 1u);
  EXPECT_EQ(Count(log, "Команда: 13h"), 1u);
  EXPECT_EQ(Count(log, "Команда: fch"), 0u);
}

TEST(SendPath, RepeatableCommandsAreSentTheRetryCountNonRepeatableOnce) {
  struct Case {
    const char* name;
    int32_t retries;
    // A pointer to the member, so that one loop can run different commands under different retry
    // counts.
    int32_t (TFiscalPrinter::*member)();
    const char* line;
    size_t sends;
  };
  const Case cases[] = {
      {"short status, 3", 3, &TFiscalPrinter::GetShortECRStatus, "Команда: 10h", 3},
      {"full status, 2", 2, &TFiscalPrinter::GetECRStatus, "Команда: 11h", 2},
      {"metrics, 1", 1, &TFiscalPrinter::GetDeviceMetrics, "Команда: fch", 1},
      // A count below 1 still sends once and reports the missing answer.
      {"short status, 0", 0, &TFiscalPrinter::GetShortECRStatus, "Команда: 10h", 1},
      {"short status, -5", -5, &TFiscalPrinter::GetShortECRStatus, "Команда: 10h", 1},
      {"beep, 3", 3, &TFiscalPrinter::Beep, "Команда: 13h", 1},
  };
  Bench b;
  // The identity has to be read while the emulator still answers. Otherwise the cases would fail
  // in the identity read and not in the command under test.
  ASSERT_EQ(b.printer->GetShortECRStatus(), 0);  // the identity is loaded
  b.emu.StopAnswering(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b.printer->Set_CommandRetryCount(c.retries);
    // The log grows over all the cases and some commands occur in several of them, so each case
    // compares the growth of the counts.
    size_t before = Count(b.Log(), c.line);
    size_t retryLines = Count(b.Log(), "Повтор команды");
    EXPECT_EQ((b.printer.get()->*c.member)(), -1);
    EXPECT_EQ(b.printer->ResultCode, -1);
    std::string log = b.Log();
    EXPECT_EQ(Count(log, c.line) - before, c.sends);
    // The first send has no retry line: three sends give two lines, one send gives none.
    EXPECT_EQ(Count(log, "Повтор команды") - retryLines, c.sends > 1 ? c.sends - 1 : 0);
    // These are counts over the whole log. They can be 1 because a single case in the table
    // expects three sends; a second such case would need differences here as well.
    if (c.sends == 3) {
      EXPECT_EQ(Count(log, "Повтор команды 2/3"), 1u);
      EXPECT_EQ(Count(log, "Повтор команды 3/3"), 1u);
    }
    // A missing answer does not discard the identity, so the next case does not read it again.
    EXPECT_TRUE(b.printer->FDeviceContext.Loaded);
  }
}

TEST(SendPath, DeviceErrorAsksForTheDeviceTextOnceExceptForExcludedCases) {
  struct Case {
    const char* name;
    uint16_t code;  // the command the emulator refuses
    uint8_t error;
    bool requestSetting;
    bool textRequested;
  };
  const Case cases[] = {
      {"beep refused", 0x13, 0x4F, true, true},
      {"setting off", 0x13, 0x4F, false, false},
      {"still printing", 0x13, 0x50, true, false},
      {"power failure", 0x13, 0x75, true, false},
      {"technological reset", 0x16, 0x4F, true, false},
      {"model parameters", 0xF7, 0x4F, true, false},
      {"device metrics", 0xFC, 0x4F, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bench for each case keeps the handler and settings of one case out of the next.
    Bench b;
    // The device has a text for the error in every case. Where the driver's own text is expected
    // below, it is because the device was not asked, not because it had nothing to say.
    b.emu.Device().WithState([&](DeviceState& s) { s.errorTexts[c.error] = "Текст устройства"; });
    // Later, the refusal of F7 or FC would also hit the identity read, and its commands would be
    // mixed into the received list.
    ASSERT_EQ(b.printer->Beep(), 0);  // identity loaded, before the refusals
    b.emu.Device().SetHandler(c.code, [&](const std::string& cmd, DeviceState&) {
      return EmulatorDevice::Answer(cmd, c.error);
    });
    b.printer->RequestErrorDescription = c.requestSetting;
    b.emu.Device().ClearReceived();
    int32_t r = 0;
    std::string first;
    switch (c.code) {
      case 0x13:
        r = b.printer->Beep();
        first = "13 1E 00 00 00";
        break;
      case 0x16:
        r = b.printer->ResetSettings();
        // This command carries no password, so its code is all that the emulator receives.
        first = "16";
        break;
      case 0xF7:
        b.printer->OperationType = 1;
        r = b.printer->GetECRParams();
        first = "F7 01";
        break;
      case 0xFC:
        // One attempt, so that FC appears once in the received list whatever the retry rules make
        // of a refusal.
        b.printer->Set_CommandRetryCount(1);
        r = b.printer->GetDeviceMetrics();
        first = "FC";
        break;
    }
    EXPECT_EQ(r, c.error);
    // The text request that follows succeeds, yet the result code stays that of the refused
    // command.
    EXPECT_EQ(b.printer->ResultCode, c.error);
    if (c.textRequested) {
      EXPECT_EQ(b.Received(), (std::vector<std::string>{first, "6B"}));
      EXPECT_EQ(b.printer->ResultCodeDescription, "Текст устройства");
    } else {
      EXPECT_EQ(b.Received(), std::vector<std::string>{first});
      // Without a request the description comes from the driver's own error table.
      EXPECT_EQ(b.printer->ResultCodeDescription, TPrinterError::GetDescription(c.error, true));
    }
  }
}

TEST(SendPath, FailedTextRequestKeepsTheFirstErrorAndItsDisplay) {
  Bench b;
  ASSERT_EQ(b.printer->Beep(), 0);
  b.emu.Device().SetHandler(
      0x13, [](const std::string& cmd, DeviceState&) { return EmulatorDevice::Answer(cmd, 0x4F); });
  // The text request is refused with an error of its own, 37, so it can be told apart from the
  // beep's 4F in the checks below.
  b.emu.Device().SetHandler(
      0x6B, [](const std::string& cmd, DeviceState&) { return EmulatorDevice::Answer(cmd, 0x37); });
  EXPECT_EQ(b.printer->Beep(), 0x4F);
  EXPECT_EQ(b.printer->ResultCode, 0x4F);
  // The table text of the request's own error; the display still shows the
  // beep.
  EXPECT_EQ(b.printer->ResultCodeDescription, TPrinterError::GetDescription(0x37, true));
  // ECRInput must hold the bytes of the beep and not those of the 6B request sent after it.
  EXPECT_NE(b.printer->ECRInput.find("13 1E 00 00 00"), std::string::npos) << b.printer->ECRInput;
}

TEST(SendPath, AnswerOfAnotherCommandIsNotDecoded) {
  Bench b;
  ASSERT_EQ(b.printer->Beep(), 0);
  // The bare refusal of an FN command: the device's error for whichever FN
  // command was sent.
  b.emu.Device().SetHandler(0xFF01,
                            [](const std::string&, DeviceState&) { return Bytes("FF 02"); });
  b.emu.Device().WithState([](DeviceState& s) { s.errorTexts[2] = "Неверное состояние ФН"; });
  b.emu.Device().ClearReceived();
  // The answer FF 02 lacks the second byte of the command code, yet it is taken as device error 2
  // and not as a code mismatch.
  EXPECT_EQ(b.printer->Send(Bytes("FF 01 1E 00 00 00")), 2);
  EXPECT_EQ(b.printer->ResultCodeDescription, "Неверное состояние ФН");
  EXPECT_EQ(b.Received(), (std::vector<std::string>{"FF 01 1E 00 00 00", "6B"}));
  // With the request off, the same refusal gets its text from the driver's table.
  b.printer->RequestErrorDescription = false;
  EXPECT_EQ(b.printer->Send(Bytes("FF 01 1E 00 00 00")), 2);
  EXPECT_EQ(b.printer->ResultCodeDescription, TPrinterError::GetDescription(2, true));

  // The short status answered with the full status's answer.
  b.emu.Device().SetHandler(0x10, [](const std::string&, DeviceState& s) {
    // The explicit length 2 is needed because the literal holds a zero byte, which would end a
    // plain C string. The error byte is 0, so the answer differs from a good one in its code and
    // not by reporting an error.
    std::string full = std::string("\x11\x00", 2) + std::string(46, '\x01');
    (void)s;
    return full;
  });
  // A marker value: had the foreign answer been decoded, its 01 bytes could have replaced it.
  b.printer->OperatorNumber = 77;
  b.printer->Set_CommandRetryCount(1);
  EXPECT_EQ(b.printer->GetShortECRStatus(), -1);
  EXPECT_EQ(b.printer->OperatorNumber, 77);
  EXPECT_NE(b.Log().find("Answer code mismatch: sent 0010, answered 0011"), std::string::npos);
}

TEST(SendPath, TheLogShowsACommandWhileItWaits) {
  for (int protocol : {1, 2}) {
    SCOPED_TRACE(protocol);
    Bench b(3, protocol);
    ASSERT_EQ(b.printer->Beep(), 0);
    b.printer->RequestErrorDescription = false;
    // What the log holds while the device works on the command.
    std::string seen;
    // The handler holds back the answer until the log shows the command, or for five seconds. A
    // driver that logged the command only after the answer would run into the time limit, and the
    // counts below would be 0.
    b.emu.Device().SetHandler(0xFF01, [&](const std::string&, DeviceState&) {
      enginetest::WaitFor([&] { return Count(b.Log(), "CommandCode=ff01") > 0; },
                          std::chrono::seconds(5));
      // The copy is taken before the answer exists, so nothing logged after the answer can get
      // into it.
      seen = b.Log();
      return Bytes("FF 02");
    });
    EXPECT_EQ(b.printer->Send(Bytes("FF 01 1E 00 00 00")), 2);
    EXPECT_EQ(Count(seen, "CommandCode=ff01"), 1u);
    EXPECT_EQ(Count(seen, "Команда: ff01h"), 1u);

    // And while it waits for another thread's command to end.
    const size_t locks = Count(b.Log(), "TFiscalPrinter Lock");
    // Holding the lock here stops the other thread inside its Send. The line it is expected to log
    // therefore has to be written before it gets the lock.
    b.printer->FLock.Enter();
    std::thread other([&] { b.printer->Send(Bytes("FF 01 1E 00 00 00")); });
    // EXPECT and not ASSERT: an early return would leave the lock held and destroy a thread that
    // was not joined, which ends the process.
    EXPECT_TRUE(enginetest::WaitFor([&] { return Count(b.Log(), "TFiscalPrinter Lock") > locks; },
                                    std::chrono::seconds(5)));
    // The lock is released before the join, since the other thread needs it to finish.
    b.printer->FLock.Leave();
    other.join();
  }
}

TEST(SendPath, FirmwareUpdateRefusesEveryCommandWithoutTouchingTheDisplay) {
  struct TRunningUpdater : IFWUpdater {
    // This answer is what makes the driver refuse commands; the other members are there to satisfy
    // the interface.
    bool GetStarted() override { return true; }
    void Start(const std::string&, int32_t, const TConnectionParams&, bool, bool,
               const TFFDUpdateParams&) override {}
    void Stop() override {}
    void SetOnFinished(TFinished) override {}
    int GetStatus() override { return 1; }
    std::string GetStatusMessage() override { return {}; }
  } updater;
  Bench b;
  b.printer->ECRInput = "keep";
  b.printer->SetFWUpdaterObject(&updater);
  EXPECT_EQ(b.printer->Beep(), -48);
  EXPECT_EQ(b.printer->ResultCodeDescription,
            GetRes("Идет обновление прошивки ККТ. Не отключайте питание и не закрывайте "
                   "приложение"));
  EXPECT_EQ(b.printer->ECRInput, "keep");
  // A refused command does not count as activity for the idle timer: the time stays 0.
  EXPECT_EQ(b.printer->FDisconnectTimerLastCommandTime.load(), 0u);
  // Even the identity read, which would normally come first on a new connection, is not sent.
  EXPECT_TRUE(b.Received().empty());
  // The updater is a local object, so it is detached from the printer before both go out of scope.
  b.printer->SetFWUpdaterObject(nullptr);
}

namespace {

// A plugin that, during its hook, changes caller inputs and sends a command
// of its own.
class TStatusPlugin : public IDriverPlugin {
 public:
  explicit TStatusPlugin(TFiscalPrinter& P) : FPrinter(P) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The counts are fixed because a shared_ptr owns the plugin; Release frees nothing.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  void SaveParams() override {}
  void LoadParams() override {}
  void Connect() override {}
  void Disconnect() override {}
  void BeforeCommand(int32_t Code) override {
    // The hook acts on the beep alone. The status command it sends has code 10 and is passed over
    // by the first test, while FBusy keeps out a beep nested inside the hook.
    if (Code != 0x13 || FBusy) return;
    FBusy = true;
    // These values differ from the ones the test sets, so one that leaks past the hook shows up in
    // the caller's fields or in the beep's password bytes.
    FPrinter.Summ1 = 999 * kCurrencyScale;
    FPrinter.FPassword = 30;
    FPrinter.TableNumber = 200;
    FResult = FPrinter.GetShortECRStatus();
    FBusy = false;
  }
  void AfterCommand(int32_t) override {}
  // The start value tells a hook that did not run from a status command that returned 0.
  int32_t FResult = -100;

 private:
  TFiscalPrinter& FPrinter;
  bool FBusy = false;
};

}  // namespace

TEST(SendPath, PluginChangesAreUndoneButItsCommandsStatusStays) {
  Bench b;
  b.emu.Device().WithState([](DeviceState& s) {
    s.mode = 2;  // session open
    s.operatorNumber = 7;
  });
  ASSERT_EQ(b.printer->Beep(), 0);  // identity loaded
  // Reset after the first beep, so that the 2 expected at the end has to come from the plugin's
  // status command.
  b.printer->FECRMode = 0;
  b.emu.Device().ClearReceived();
  auto plugin = std::make_shared<TStatusPlugin>(*b.printer);
  // Added after the identity is loaded, so the hook sees just the second beep.
  b.printer->GetPlugins().Add(plugin);
  b.printer->Summ1 = 5 * kCurrencyScale;
  b.printer->FPassword = 1;
  b.printer->TableNumber = 3;
  ASSERT_EQ(b.printer->Beep(), 0);
  EXPECT_EQ(plugin->FResult, 0);
  // Inputs come back from before the hook...
  EXPECT_EQ(b.printer->Summ1, 5 * kCurrencyScale);
  EXPECT_EQ(b.printer->FPassword, 1);
  EXPECT_EQ(b.printer->TableNumber, 3);
  // ...the status the plugin's command read stays.
  EXPECT_EQ(b.printer->FECRMode, 2);
  // The plugin's status request went first, with its password; the beep with
  // the caller's.
  EXPECT_EQ(b.Received(), (std::vector<std::string>{"10 1E 00 00 00", "13 01 00 00 00"}));
}

TEST(SendPath, PasswordsNeverReachTheLog) {
  Bench b;
  // Four different bytes. On the wire they go low byte first, as 1D 7C 6B 5A, which is the order
  // searched for below.
  const uint32_t secret = 0x5A6B7C1D;
  // The device must know this password, or the first beep would be refused.
  b.emu.Device().WithState([&](DeviceState& s) { s.passwords.insert(secret); });
  // Both passwords are set because the identity read uses the administrator's and the beep the
  // operator's.
  b.printer->SysAdminPassword = static_cast<int32_t>(secret);
  b.printer->FPassword = static_cast<int32_t>(secret);
  ASSERT_EQ(b.printer->Beep(), 0) << b.printer->ResultCodeDescription;
  // Commands that time out and are repeated write log lines of their own, so they are covered as
  // well.
  b.emu.StopAnswering(true);
  b.printer->Set_CommandRetryCount(2);
  EXPECT_EQ(b.printer->GetShortECRStatus(), -1);
  std::string log = b.Log();
  // The log must contain command data at all; otherwise finding no password in it would prove
  // nothing.
  ASSERT_NE(log.find("Data: "), std::string::npos);
  for (const char* form : {"1D 7C 6B 5A", "1D7C6B5A", "1d 7c 6b 5a", "1d7c6b5a"})
    EXPECT_EQ(log.find(form), std::string::npos) << form;
}

TEST(SendPath, TaxInspectorCommandsRememberTheirPassword) {
  Bench b;
  ASSERT_EQ(b.printer->Beep(), 0);
  b.printer->FPassword = 1;
  EXPECT_EQ(b.printer->Beep(), 0);
  // An ordinary command with a password leaves the tax password unset.
  EXPECT_FALSE(b.printer->Get_LDIsEnteredTaxPassword());
  b.printer->FPassword = 777;
  // Refused by the device: remembered all the same.
  EXPECT_GT(b.printer->Send(std::string("\x64\x09\x03\x00\x00", 5)), 0);
  EXPECT_TRUE(b.printer->Get_LDIsEnteredTaxPassword());
  EXPECT_EQ(b.printer->Get_LDTaxPassword(), 777);
}
