// Firmware updating through an updater of the test's own, and the device's
// client authorisation, against the emulated cash register over a pty.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "engine/EngineSeams.h"
#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/LangUtils.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestSupport.h"

namespace {

using enginetest::TTestPrinter;
using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::kPw;

const std::string kUpdating =
    "Идет обновление прошивки ККТ. Не отключайте питание и не закрывайте приложение";

// An update that runs on a thread of its own until the test finishes it or
// the engine stops it, as the firmware subsystem's updaters do.
class TTestUpdater : public IFWUpdater {
 public:
  explicit TTestUpdater(TFWUpdateMethod AMethod) : Method(AMethod) {}
  // Stop joins the thread; destroying a std::thread that is still joinable would end the program.
  ~TTestUpdater() override { Stop(); }

  bool GetStarted() override { return FStarted; }
  // Stores the arguments for the test to check and starts the thread, which waits until End sets
  // FEnd. A Start during a running update changes nothing, not even Starts.
  void Start(const std::string& AFileName, int32_t AConnectionType, const TConnectionParams&,
             bool ASaveTables, bool ASaveCashCounter, const TFFDUpdateParams& AFFD) override {
    if (FStarted) return;
    ++Starts;
    FileName = AFileName;
    ConnectionType = AConnectionType;
    SaveTables = ASaveTables;
    SaveCashCounter = ASaveCashCounter;
    FFD = AFFD;
    FStatus = 1;
    FStarted = true;
    FEnd = 0;
    FThread = std::thread([this] {
      std::unique_lock<std::mutex> lock(FMutex);
      // The condition is checked before sleeping too, so an End that comes before the thread
      // reaches this line is not lost.
      FWake.wait(lock, [this] { return FEnd != 0; });
      const bool ok = FEnd == 1;
      lock.unlock();
      // Status, FStarted and FinishThread are set before the handler is called, so that whoever it
      // reaches already sees an update that has ended. The lock is released by then.
      FStatus = ok ? 0 : 2;
      FStarted = false;
      FinishThread = std::this_thread::get_id();
      if (FOnFinished) FOnFinished(*this);
    });
  }
  void Stop() override { End(2); }
  int GetStatus() override { return FStatus; }
  std::string GetStatusMessage() override {
    return FStatus == 1 ? "running" : FStatus == 2 ? "stopped" : "done";
  }
  void SetOnFinished(TFinished Handler) override { FOnFinished = std::move(Handler); }

  // Ends the update as a success and waits for its thread.
  void Finish() { End(1); }

  const TFWUpdateMethod Method;
  int Starts = 0;
  std::string FileName;
  int32_t ConnectionType = -1;
  bool SaveTables = false;
  bool SaveCashCounter = false;
  TFFDUpdateParams FFD;
  std::thread::id FinishThread;

 private:
  // Tells the thread how to end, 1 for success and 2 for a stop, and joins it, so the finish
  // handler has run by the time this returns. With no thread to join, because none was started or
  // it was joined before, it does nothing. It must not be called from the handler: a thread cannot
  // join itself.
  void End(int How) {
    if (!FThread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FEnd = How;
    }
    FWake.notify_all();
    FThread.join();
  }

  // Atomic because the update's thread writes them while the test's thread may be reading. FEnd is
  // passed to the thread under FMutex instead, and FinishThread is read after the join.
  std::atomic<bool> FStarted{false};
  std::atomic<int> FStatus{0};
  TFinished FOnFinished;
  std::mutex FMutex;
  std::condition_variable FWake;
  int FEnd = 0;
  std::thread FThread;
};

std::unique_ptr<IFWUpdater> MakeTestUpdater(TFWUpdateMethod Method) {
  return std::make_unique<TTestUpdater>(Method);
}

// Counts the plugin list's disconnects and notes the thread of the last.
class TCountingPlugin : public IDriverPlugin {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The counts are dummies: the fixture's shared_ptr owns the object, and Release never deletes
  // it.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  void SaveParams() override {}
  void LoadParams() override {}
  void Connect() override {}
  void Disconnect() override {
    ++Disconnects;
    Thread = std::this_thread::get_id();
  }
  void AfterCommand(int32_t) override {}
  void BeforeCommand(int32_t) override {}

  std::atomic<int> Disconnects{0};
  std::thread::id Thread;
};

// Connect builds a printer with the test updater and joins it to the emulator. The emulator keeps
// running between the cases of a test, so Connect may be called again after P.reset().
class FirmwareTest : public ::testing::Test {
 protected:
  // With WithUpdaters false the engine is made as the library makes it
  // today: no firmware subsystem.
  void Connect(bool WithUpdaters = true, const std::function<void(DeviceState&)>& Setup = {}) {
    // The factory is global and is in place only while the printer is made. The printer takes it
    // then, and later printers do not inherit it.
    if (WithUpdaters) SetFWUpdaterFactory(&MakeTestUpdater);
    P = std::make_unique<TTestPrinter>();
    SetFWUpdaterFactory(nullptr);
    if (!emu.Running()) {
      linktest::ClearComMap();
      linktest::MapCom(7, emu.StartPty());
    }
    // The device's state is changed before connecting, so that a model or version set here is what
    // the engine meets from its first command.
    if (Setup) emu.Device().WithState(Setup);
    P->Set_ComNumber(7);
    P->Set_ProtocolType(1);
    P->Set_Timeout(300);
    P->UseCommandTimeout = true;
    P->FCommandTimeout = 300;
    ASSERT_EQ(P->Connect(), 0) << P->ResultCodeDescription;
    // What the connection itself sent is dropped, so that Received lists the commands that follow
    // it.
    emu.Device().ClearReceived();
    P->GetPlugins().Add(plugin);
    firmware = velkor::testing::MakeTempDir("fw") + "/firmware.bin";
    std::ofstream(firmware) << "firmware";
    P->FileName = firmware;
  }

  TTestUpdater* Updater() { return dynamic_cast<TTestUpdater*>(P->GetFWUpdater()); }
  std::vector<std::string> Received() {
    std::vector<std::string> out;
    for (const auto& c : emu.Device().Received()) out.push_back(linktest::Hex(c));
    return out;
  }

  velkor::emu::Emulator emu{2};
  std::unique_ptr<TTestPrinter> P;
  std::shared_ptr<TCountingPlugin> plugin = std::make_shared<TCountingPlugin>();
  std::string firmware;
};

TEST_F(FirmwareTest, UpdateRunsOnItsOwnThreadAndPutsTheCallersFlagsBack) {
  for (bool suspended : {false, true}) {
    SCOPED_TRACE(suspended ? "exchange suspended before" : "exchange running before");
    Connect();
    P->OFDExchangeSuspended = suspended;
    // 0Bh is 1011 in binary: bit 2 is clear, and Pawnshop is the one of the four flags that comes
    // out false.
    P->FWUpdateFFDParams = 0x0B;
    P->FWUpdateFFDWaitInterval = 7;
    P->FWUpdateSaveCashCounter = true;
    ASSERT_EQ(P->UpdateFirmware(), 0) << P->ResultCodeDescription;
    TTestUpdater* u = Updater();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->Method, TFWUpdateMethod::DFU);
    EXPECT_EQ(u->Starts, 1);
    EXPECT_EQ(u->FileName, firmware);
    EXPECT_EQ(u->ConnectionType, P->ConnectionType);
    EXPECT_TRUE(u->SaveTables);
    EXPECT_TRUE(u->SaveCashCounter);
    EXPECT_TRUE(u->FFD.Enabled && u->FFD.Marking && !u->FFD.Pawnshop && u->FFD.Insurance);
    EXPECT_EQ(u->FFD.WaitForDocumentSendingCompleteMin, 7);
    // The port is the updater's now.
    EXPECT_FALSE(P->HasDriver());
    // The caller's flags are back as soon as UpdateFirmware returns, while the update is still
    // running, and the end of the update must leave them so.
    EXPECT_EQ(P->OFDExchangeSuspended, suspended);
    EXPECT_TRUE(P->PluginsEnabled);
    EXPECT_EQ(P->GetUpdateFirmwareStatus(), 1);
    EXPECT_EQ(P->GetUpdateFirmwareStatusMessage(), "running");

    // Meanwhile nothing reaches the device, another update included.
    emu.Device().ClearReceived();
    const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
        {"Beep", [&] { return P->Beep(); }},
        {"GetECRStatus", [&] { return P->GetECRStatus(); }},
        {"ReadRandomSequence", [&] { return P->ReadRandomSequence(); }},
        {"SetDFUMode", [&] { return P->SetDFUMode(); }},
        {"UpdateFirmware", [&] { return P->UpdateFirmware(); }},
    };
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(name);
      EXPECT_EQ(call(), -48);
      EXPECT_EQ(P->ResultCodeDescription, GetRes(kUpdating));
    }
    EXPECT_EQ(u->Starts, 1);
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(P->OFDExchangeSuspended, suspended);

    // Finish joins the updater's thread, so the checks after it need no waiting. The one further
    // disconnect happens on that thread, because the finish handler runs there.
    const int disconnects = plugin->Disconnects;
    u->Finish();
    EXPECT_EQ(plugin->Disconnects, disconnects + 1);
    EXPECT_EQ(plugin->Thread, u->FinishThread);
    EXPECT_EQ(P->GetUpdateFirmwareStatus(), 0);
    EXPECT_EQ(P->GetUpdateFirmwareStatusMessage(), "done");
    // Documents reach the OFD again as they did before the update.
    EXPECT_EQ(P->OFDExchangeSuspended, suspended);
    EXPECT_TRUE(P->PluginsEnabled);
    // The connection was given up for the update, so this call has to open it again by itself.
    EXPECT_EQ(P->Beep(), 0) << P->ResultCodeDescription;
    // Assigning a new printer to P would destroy the old one only after the new one was built;
    // dropping it here keeps the two from existing at once.
    P.reset();
  }
}

// Every method gets a relative FileName in its absolute form, taken from
// the caller's working folder (the DFU tool runs in a folder of its own);
// the property keeps what the caller set.
TEST_F(FirmwareTest, EveryMethodGetsARelativeFileNameAsTheCallersAbsolutePath) {
  // The working folder belongs to the whole process, so it is put back in a destructor, which also
  // runs when a failed ASSERT leaves the test early.
  struct TBack {
    std::filesystem::path Folder = std::filesystem::current_path();
    ~TBack() { std::filesystem::current_path(Folder); }
  } back;
  for (const int32_t method : {0, 1, 2}) {
    SCOPED_TRACE(method);
    Connect();
    std::filesystem::current_path(std::filesystem::path(firmware).parent_path());
    P->FileName = "firmware.bin";
    P->UpdateFirmwareMethod = method;
    ASSERT_EQ(P->UpdateFirmware(), 0) << P->ResultCodeDescription;
    TTestUpdater* u = Updater();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->FileName, (std::filesystem::current_path() / "firmware.bin").string());
    EXPECT_EQ(std::string(P->FileName), "firmware.bin");
    u->Finish();
    P.reset();
  }
}

TEST_F(FirmwareTest, CancelStopsTheUpdateWhileTheFinishTakesTheLock) {
  Connect();
  P->UpdateFirmwareMethod = 1;
  ASSERT_EQ(P->UpdateFirmware(), 0) << P->ResultCodeDescription;
  TTestUpdater* u = Updater();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->Method, TFWUpdateMethod::XModem);
  // Changing the method meanwhile keeps the running update in use.
  P->SetFWUpdater(0);
  EXPECT_EQ(P->Beep(), -48);
  // The cancel waits for the updater's thread, and that thread runs the finish handler before it
  // ends. A cancel that held a lock the handler needs would therefore never return.
  EXPECT_EQ(P->CancelFirmwareUpdate(), 0);
  EXPECT_FALSE(u->GetStarted());
  EXPECT_EQ(plugin->Thread, u->FinishThread);
  EXPECT_EQ(P->GetUpdateFirmwareStatus(), 2);
  EXPECT_EQ(P->GetUpdateFirmwareStatusMessage(), "stopped");
  EXPECT_EQ(P->Beep(), 0) << P->ResultCodeDescription;
  // Nothing runs: cancelling again does nothing.
  EXPECT_EQ(P->CancelFirmwareUpdate(), 0);
}

TEST_F(FirmwareTest, RefusedUpdatesStartNothingAndKeepTheConnection) {
  struct TCase {
    const char* Name;
    bool WithUpdaters;
    uint8_t Model;
    int32_t Method;
    bool Suspended;
    bool MissingFile;
    int32_t Result;
    const char* Text;
  };
  // Suspended is no error: the call answers 0 and still starts nothing. Method 7 is unknown and is
  // treated as DFU, so model 46 is refused with -49 like the two DFU cases before it. Without the
  // firmware subsystem the result is -12.
  const std::vector<TCase> cases = {
      {"suspended", true, 0, 0, true, false, 0, "Ошибок нет"},
      {"missing file", true, 0, 1, false, true, -40, "Файл не найден"},
      {"DFU, second table layout", true, 16, 0, false, false, -49,
       "Режим DFU не поддерживается моделью"},
      {"DFU, model 152", true, 152, 0, false, false, -49, "Режим DFU не поддерживается моделью"},
      {"DFU by an unknown method", true, 46, 7, false, false, -49,
       "Режим DFU не поддерживается моделью"},
      {"no firmware subsystem", false, 0, 0, false, false, -12,
       "Не поддерживается в данной версии драйвера"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Connect(c.WithUpdaters, [&](DeviceState& s) { s.model = c.Model; });
    // Set to true so that the check below can tell a flag left alone from one reset to false.
    P->OFDExchangeSuspended = true;
    P->UpdateFirmwareMethod = c.Method;
    P->UpdateFirmwareSuspended = c.Suspended;
    if (c.MissingFile) P->FileName = firmware + ".missing";
    EXPECT_EQ(P->UpdateFirmware(), c.Result);
    EXPECT_EQ(P->ResultCodeDescription, GetRes(c.Text));
    if (TTestUpdater* u = Updater()) {
      EXPECT_EQ(u->Starts, 0);
    }
    EXPECT_TRUE(P->HasDriver());
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(P->OFDExchangeSuspended);
    EXPECT_TRUE(P->PluginsEnabled);
    EXPECT_EQ(plugin->Disconnects, 1);
    P.reset();
    // A new plugin starts its count at zero, so the check for one disconnect means the same in
    // each case.
    plugin = std::make_shared<TCountingPlugin>();
  }
}

TEST_F(FirmwareTest, TablesAreSavedByTheFirmwareTheDeviceReports) {
  struct TCase {
    const char* Name;
    char Version;
    bool StatusRefused;
    bool SaveTables;
    bool Expected;
  };
  // The device's version outweighs the caller's wish: with firmware D the tables are not saved
  // though asked for, with firmware A they are though not asked for. When the status request is
  // refused there is no version to go by, and FWUpdateSaveTables decides.
  const std::vector<TCase> cases = {
      {"firmware D", 'D', false, true, false},
      {"firmware A", 'A', false, false, true},
      {"status refused", 'D', true, false, false},
      {"status refused, tables asked", 'D', true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Connect(true, [&](DeviceState& s) { s.softVersion[0] = c.Version; });
    // The emulator outlives the case, so the handler for the status request is kept and put back
    // at the end of the loop body.
    const auto status = emu.Device().GetHandler(0x11);
    if (c.StatusRefused)
      emu.Device().SetHandler(0x11, [](const std::string& cmd, DeviceState&) {
        return velkor::emu::EmulatorDevice::Answer(cmd, 0x4F);
      });
    P->UpdateFirmwareMethod = 2;
    P->FWUpdateSaveTables = c.SaveTables;
    ASSERT_EQ(P->UpdateFirmware(), 0) << P->ResultCodeDescription;
    TTestUpdater* u = Updater();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->Method, TFWUpdateMethod::SDCard);
    EXPECT_EQ(u->SaveTables, c.Expected);
    const auto sent = Received();
    // Exactly one status request is expected: the update asks for the version itself, since the
    // connection's own commands were cleared from the list.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "11 1E 00 00 00"), 1);
    EXPECT_FALSE(P->HasDriver());
    u->Finish();
    emu.Device().SetHandler(0x11, status);
    P.reset();
  }
}

TEST_F(FirmwareTest, RandomSequenceAndAuthorisationPassThrough) {
  Connect();
  struct TCase {
    size_t Length;
    int32_t Result;
  };
  // Sixteen bytes are needed: of 20 the first 16 are kept, while 15 give -7 and leave the former
  // sequence in place.
  for (const TCase& c : {TCase{16, 0}, TCase{20, 0}, TCase{15, -7}}) {
    SCOPED_TRACE(c.Length);
    const std::string before = P->FRandomSequence;
    emu.Device().WithState([&](DeviceState& s) { s.service.randomLength = c.Length; });
    EXPECT_EQ(P->ReadRandomSequence(), c.Result);
    const std::string sent = emu.Device().State().service.randomSequence;
    if (c.Result == 0) {
      EXPECT_EQ(P->FRandomSequence, sent.substr(0, 16));
    } else {
      EXPECT_EQ(P->ResultCodeDescription, GetRes("Неверная длина ответа"));
      EXPECT_EQ(P->FRandomSequence, before);
    }
  }
  EXPECT_EQ(Received(), std::vector<std::string>(3, "FF 65 1E 00 00 00"));

  emu.Device().ClearReceived();
  // Zero bytes and FF are included because the data is raw and has to arrive unchanged, not as
  // text that ends at a NUL.
  const std::string data = B({0x00, 0xFF, 0x02, 0x00, 0xE9, 0x10});
  EXPECT_EQ(P->Authorization(data), 0) << P->ResultCodeDescription;
  EXPECT_EQ(emu.Device().Received(), std::vector<std::string>{B({0xFF, 0x66}) + kPw + data});
  EXPECT_EQ(emu.Device().State().service.authorizationData, data);

  emu.Device().ClearReceived();
  P->AuthKey = "secret";
  EXPECT_EQ(P->GetAuthKey(), "");
  // These methods share one signature, so pointers to them can be called in a loop. None of the
  // five reaches the device.
  for (auto call : {&TFiscalPrinter::WriteAuthKey, &TFiscalPrinter::RewriteAuthKey,
                    &TFiscalPrinter::ResetAuthKey, &TFiscalPrinter::SaveAuthKey,
                    &TFiscalPrinter::DeleteAuthKey}) {
    EXPECT_EQ(((*P).*call)(), -12);
    EXPECT_EQ(P->ResultCodeDescription, GetRes("Не поддерживается в данной версии драйвера"));
  }
  EXPECT_TRUE(Received().empty());
}

TEST_F(FirmwareTest, ServiceCommandsAndTheSilenceOfDownloadMode) {
  Connect();
  EXPECT_EQ(P->ResetFont(), 0) << P->ResultCodeDescription;
  EXPECT_EQ(P->SetDFUMode(), 0) << P->ResultCodeDescription;
  EXPECT_EQ(Received(), (std::vector<std::string>{"FE 0A 00 00 00 00", "FE ED 00 00 00 00"}));
  EXPECT_EQ(emu.Device().State().service.fontResets, 1);
  // The loader has the device now.
  EXPECT_EQ(P->Beep(), -1);
  emu.Device().Restart();
  // The engine recovers the link by itself once the device answers again; the test makes no new
  // Connect after the failed Beep.
  EXPECT_EQ(P->Beep(), 0) << P->ResultCodeDescription;
}

}  // namespace
