#pragma once
// Stand-in peers for tests: a python3 program started with its source and
// arguments, which writes the port it listens on into the file named by its
// first argument; and a test CA with a server certificate for 127.0.0.1 and
// one for another name.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/testing/TestSupport.h"

extern char** environ;

namespace velkor::testing {

inline std::string ReadWholeFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void RunQuietly(const std::string& Command) {
  ASSERT_EQ(std::system((Command + " >/dev/null 2>&1").c_str()), 0) << Command;
}

// "ca.pem" with "good.pem"/"good.key" (127.0.0.1) and "wrong.pem"/"wrong.key"
// (wrong.example) in Dir, made by openssl; removed with the object.
struct TTestCertificates {
  std::string Dir;
  TTestCertificates() {
    char tmpl[] = "/tmp/velkor-ca-XXXXXX";
    Dir = mkdtemp(tmpl);
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    RunQuietly("cd " + Dir + " && openssl req -x509 " + ec +
               " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Velkor Test CA'"
               " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
    for (const auto& [name, san] : {std::pair<std::string, std::string>{"good", "IP:127.0.0.1"},
                                    {"wrong", "DNS:wrong.example"}}) {
      RunQuietly("cd " + Dir + " && openssl req " + ec + " -keyout " + name + ".key -out " + name +
                 ".csr -subj '/CN=" + name + "'");
      std::ofstream(Dir + "/" + name + ".ext") << "subjectAltName=" << san << "\n";
      RunQuietly("cd " + Dir + " && openssl x509 -req -in " + name +
                 ".csr -CA ca.pem -CAkey ca.key" + " -CAcreateserial -days 2 -out " + name +
                 ".pem -extfile " + name + ".ext");
    }
  }
  ~TTestCertificates() { std::system(("rm -rf " + Dir).c_str()); }
  TTestCertificates(const TTestCertificates&) = delete;
  TTestCertificates& operator=(const TTestCertificates&) = delete;
};

// A python3 program in a folder of its own (Dir), ended with SIGTERM.
class TPythonPeer {
 public:
  TPythonPeer(const std::string& Source, const std::vector<std::string>& Args) {
    Dir = MakeTempDir("peer");
    std::ofstream(Dir + "/peer.py") << Source;
    const std::string portFile = Dir + "/port";
    std::vector<std::string> args = {"python3", Dir + "/peer.py", portFile};
    args.insert(args.end(), Args.begin(), Args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawnp(&FPid, "python3", nullptr, nullptr, argv.data(), environ), 0);
    // python3 and its imports start slowly on a busy machine: up to 30 s.
    for (int i = 0; i < 1200 && Port == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      const std::string text = ReadWholeFile(portFile);
      if (!text.empty()) Port = std::stoi(text);
    }
    EXPECT_NE(Port, 0) << "the stand-in did not start";
  }
  ~TPythonPeer() {
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
    }
  }
  TPythonPeer(const TPythonPeer&) = delete;
  TPythonPeer& operator=(const TPythonPeer&) = delete;

  std::string Dir;
  int Port = 0;

 private:
  pid_t FPid = -1;
};

// The message an operation raises, empty when it succeeds.
template <typename F>
std::string Raised(F&& Fn) {
  try {
    Fn();
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace velkor::testing
