/*
 * Runs the COM tools as child processes and builds the test object on top of that. RunProgram
 * forks, joins the child's three standard streams to pipes and serves them from one poll loop
 * until both outputs have ended. RegisterTestServer uses it to run the regsvr tool on the test
 * library, and CreateTestObject registers first and then calls CoCreateInstance, so the registry
 * entry is there when the class is looked up.
 */
#include "platform/com/tests/ComTestSupport.h"
#include "platform/testing/TestPaths.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velkor::com::testing {

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::string& input) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The original pipe ends go too: a child that kept in[1] would hold its own input open and not
    // see its end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ProgramResult r;
  size_t written = 0;
  int inFd = in[1];
  if (input.empty()) close(inFd), inFd = -1;
  bool outOpen = true, errOpen = true;
  // Reading and writing share one loop because pipes have a limited size: writing the whole input
  // first could deadlock with a child that is blocked on its own output.
  while (outOpen || errOpen) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    poll(fds, inFd >= 0 ? 3 : 2, 10000);
    char buf[4096];
    if (outOpen && (fds[0].revents & (POLLIN | POLLHUP))) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0)
        outOpen = false;
      else
        r.out.append(buf, n);
    }
    if (errOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
      ssize_t n = read(err[0], buf, sizeof buf);
      if (n <= 0)
        errOpen = false;
      else
        r.err.append(buf, n);
    }
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(inFd, input.data() + written, input.size() - written);
      if (n > 0) written += n;
      if (n <= 0 || written == input.size()) close(inFd), inFd = -1;
    }
  }
  if (inFd >= 0) close(inFd);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal answers 128 plus the signal number, so signal 9 gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string TestServerPath() {
  return VELKOR_TEST_SERVER;
}
std::string RegsvrPath() {
  return VELKOR_REGSVR;
}
std::string ScriptPath() {
  return VELKOR_SCRIPT;
}

void RegisterTestServer(const std::vector<std::string>& switches) {
  std::vector<std::string> args = switches;
  args.push_back(TestServerPath());
  ProgramResult r = RunProgram(RegsvrPath(), args);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

ComPtr<ITestObject2> CreateTestObject() {
  RegisterTestServer({"/s"});
  ComPtr<ITestObject2> obj;
  EXPECT_EQ(CoCreateInstance(CLSID_VelkorTest, nullptr, CLSCTX_INPROC_SERVER, ITestObject2::iid,
                             obj.PutVoid()),
            S_OK);
  return obj;
}

}  // namespace velkor::com::testing
