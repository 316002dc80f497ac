/*
 * Checks how TDriverPlugins passes calls on to its plugins, what happens when one of them fails,
 * and how long the list keeps them alive. Recording plugins append to one vector per test, so the
 * order of calls across plugins can be compared. The fixture points the global logger at a
 * temporary file, which LogText reads back. EDriverError and std::runtime_error are expected to be
 * logged and swallowed, except in BeforeCommand, where they reach the caller; a thrown int passes
 * through in all six operations.
 */
#include "foundation/DriverPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/DriverError.h"
#include "foundation/LogFile.h"
#include "foundation/NCInterfacedObject.h"
#include "platform/testing/TestSupport.h"

namespace {

enum class Op { Before, After, Save, Load, Connect, Disconnect };
// Other throws an int, which a handler for exception classes does not catch.
enum class Fault { None, Driver, Std, Other };

// Records each call as "<plugin>:<op>" and fails in one operation on demand.
class TRecordingPlugin : public TNCInterfacedObject<IDriverPlugin> {
 public:
  // Calls is kept by reference, so the vector must outlive the plugin; the tests declare it before
  // the list.
  TRecordingPlugin(std::string Name, std::vector<std::string>& Calls)
      : name_(std::move(Name)), calls_(Calls) {}
  void FailIn(Op op, Fault fault) {
    failOp_ = op;
    fault_ = fault;
  }
  void SaveParams() override { Call(Op::Save, "SaveParams"); }
  void LoadParams() override { Call(Op::Load, "LoadParams"); }
  void Connect() override { Call(Op::Connect, "Connect"); }
  void Disconnect() override { Call(Op::Disconnect, "Disconnect"); }
  void AfterCommand(int32_t Code) override { Call(Op::After, "After" + std::to_string(Code)); }
  void BeforeCommand(int32_t Code) override { Call(Op::Before, "Before" + std::to_string(Code)); }

 private:
  void Call(Op op, const std::string& what) {
    // Recorded before the fault is raised, so a failing call shows up in the list too.
    calls_.push_back(name_ + ":" + what);
    if (op != failOp_) return;
    switch (fault_) {
      case Fault::None:
        break;
      case Fault::Driver:
        throw EDriverError(-1, "plugin " + name_ + " failed");
      case Fault::Std:
        throw std::runtime_error("plugin " + name_ + " failed");
      case Fault::Other:
        throw 42;
    }
  }
  std::string name_;
  std::vector<std::string>& calls_;
  // Matches BeforeCommand from the start, but with fault_ at None nothing is thrown, so a plugin
  // without FailIn does not fail.
  Op failOp_ = Op::Before;
  Fault fault_ = Fault::None;
};

// The command codes must agree with the decimal texts in Suffix: 0xFF01 is 65281 and 0x10 is 16.
void RunOp(TDriverPlugins& list, Op op) {
  switch (op) {
    case Op::Before:
      return list.BeforeCommand(0xFF01);
    case Op::After:
      return list.AfterCommand(0x10);
    case Op::Save:
      return list.SaveParams();
    case Op::Load:
      return list.LoadParams();
    case Op::Connect:
      return list.Connect();
    case Op::Disconnect:
      return list.Disconnect();
  }
}

std::string Suffix(Op op) {
  switch (op) {
    case Op::Before:
      return "Before65281";
    case Op::After:
      return "After16";
    case Op::Save:
      return "SaveParams";
    case Op::Load:
      return "LoadParams";
    case Op::Connect:
      return "Connect";
    case Op::Disconnect:
      return "Disconnect";
  }
  return "";
}

class DriverPluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = velkor::testing::MakeTempDir("log") + "/plugins.log";
    Logger()->SetFileName(file_);
    Logger()->SetEnabled(true);
  }
  void TearDown() override { Logger()->SetEnabled(false); }
  // Logging is off while the file is read and goes on again afterwards. The tests need earlier
  // lines to survive this, because FanOutAndFailures counts errors as growth over a previous
  // reading.
  std::string LogText() {
    Logger()->SetEnabled(false);  // closes the file
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    Logger()->SetEnabled(true);
    return s.str();
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping matches would count as well.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
  std::string file_;
};

// Three plugins, the second failing: whether the third still runs, whether
// the failure passes on, and what the log shows.
TEST_F(DriverPluginsTest, FanOutAndFailures) {
  struct Case {
    Op op;
    Fault fault;
    bool propagates;
  };
  const Case cases[] = {
      {Op::Before, Fault::None, false},     {Op::Before, Fault::Driver, true},
      {Op::Before, Fault::Std, true},       {Op::Before, Fault::Other, true},
      {Op::After, Fault::Driver, false},    {Op::After, Fault::Std, false},
      {Op::After, Fault::Other, true},      {Op::Save, Fault::Driver, false},
      {Op::Save, Fault::Other, true},       {Op::Load, Fault::Std, false},
      {Op::Load, Fault::Other, true},       {Op::Connect, Fault::Driver, false},
      {Op::Connect, Fault::Other, true},    {Op::Disconnect, Fault::Std, false},
      {Op::Disconnect, Fault::Other, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "op " << static_cast<int>(c.op) << " fault " << static_cast<int>(c.fault));
    // All cases write to the same log, so only the increase belongs to the current one.
    const size_t errorsBefore = Count(LogText(), "[ERROR] ");
    std::vector<std::string> calls;
    auto p1 = std::make_shared<TRecordingPlugin>("1", calls);
    auto p2 = std::make_shared<TRecordingPlugin>("2", calls);
    auto p3 = std::make_shared<TRecordingPlugin>("3", calls);
    p2->FailIn(c.op, c.fault);
    TDriverPlugins list;
    list.Add(p1);
    list.Add(p2);
    list.Add(p3);

    bool thrown = false;
    try {
      RunOp(list, c.op);
    } catch (...) {
      thrown = true;
    }
    EXPECT_EQ(thrown, c.propagates);
    std::vector<std::string> expected = {"1:" + Suffix(c.op), "2:" + Suffix(c.op)};
    // A failure that passes on ends the round at plugin 2; a swallowed one must not keep plugin 3
    // from its call.
    if (!c.propagates) expected.push_back("3:" + Suffix(c.op));
    EXPECT_EQ(calls, expected);

    const std::string log = LogText();
    // The list logs only what it swallows: a failure that reaches the caller adds no error line.
    const bool logged = !c.propagates && c.fault != Fault::None;
    EXPECT_EQ(Count(log, "[ERROR] "), errorsBefore + (logged ? 1 : 0));
    if (logged) {
      EXPECT_NE(log.find("[ERROR] plugin 2 failed\r\n"), std::string::npos) << log;
    }
  }
}

TEST_F(DriverPluginsTest, ConnectAndDisconnectAreLoggedFirst) {
  std::vector<std::string> calls;
  TDriverPlugins list;
  list.Add(std::make_shared<TRecordingPlugin>("1", calls));
  list.Add(TDriverPlugins::TPlugin{});  // an empty entry is skipped
  list.Add(std::make_shared<TRecordingPlugin>("2", calls));
  list.Connect();
  list.Disconnect();
  list.BeforeCommand(1);
  list.AfterCommand(1);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"1:Connect", "2:Connect", "1:Disconnect", "2:Disconnect",
                                      "1:Before1", "2:Before1", "1:After1", "2:After1"}));
  const std::string log = LogText();
  const size_t c = log.find("[DEBUG] Plugins Connect\r\n");
  const size_t d = log.find("[DEBUG] Plugins Disconnect\r\n");
  EXPECT_NE(c, std::string::npos) << log;
  EXPECT_NE(d, std::string::npos) << log;
  EXPECT_LT(c, d);
  // The empty entry gets no calls but still takes a place in the list.
  EXPECT_EQ(list.Count(), 3);
}

// A counted plugin: the list holds one reference and frees it on Clear.
class TCountedPlugin : public IDriverPlugin {
 public:
  // The counter lives in the test, so it can still be read once the plugin has been deleted.
  explicit TCountedPlugin(std::atomic<int>& Alive) : alive_(Alive) { ++alive_; }
  virtual ~TCountedPlugin() { --alive_; }
  // Follows the COM rule: a pointer handed out carries its own reference, which the caller must
  // release, and an unknown id sets the output to null.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IUnknown::iid || riid == IDriverPlugin::iid) {
      *ppv = static_cast<IDriverPlugin*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // The count is copied first because refs_ is gone after the delete and must not be read for
    // the return value.
    const uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  void SaveParams() override {}
  void LoadParams() override {}
  void Connect() override {}
  void Disconnect() override {}
  void AfterCommand(int32_t) override { ++afterCalls; }
  void BeforeCommand(int32_t) override {}
  int afterCalls = 0;

 private:
  std::atomic<int>& alive_;
  // Starts at 0, so the first ComPtr has to add its own reference.
  std::atomic<uint32_t> refs_{0};
};

TEST_F(DriverPluginsTest, CountedPluginLivesAsLongAsTheList) {
  std::atomic<int> alive{0};
  TDriverPlugins list;
  {
    // The inner scope drops the test's own reference, leaving the list as the only owner; Clear
    // then brings the count to 0 and deletes the plugin.
    ComPtr<IDriverPlugin> plugin(new TCountedPlugin(alive));
    list.Add(plugin);
  }
  EXPECT_EQ(alive, 1);
  list.AfterCommand(5);
  // The cast is unchecked and relies on entry 0 being the TCountedPlugin added above.
  EXPECT_EQ(static_cast<TCountedPlugin*>(list.GetItem(0).get())->afterCalls, 1);
  EXPECT_THROW(list.GetItem(1), std::out_of_range);
  list.Clear();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
