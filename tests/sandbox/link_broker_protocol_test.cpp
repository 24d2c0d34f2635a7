// The link broker on its own: the one request form it takes, what it answers to
// anything else, and its end with the socket.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "descriptor_passing.h"
#include "link_broker.h"
#include "support/subprocess.h"

namespace sandbox {
namespace {

// Checks the link broker at three levels: the parser alone, a running broker addressed with raw
// messages, and the client class the supervisor uses. The parser test walks a table of paths
// through executableLinkOwner. The process tests share a fixture that starts a fresh broker for
// each test, and ask sends one request and splits the answer into an error number and a text. A
// test that has collected the broker's exit must leave reaped_ set, because the teardown otherwise
// kills and reaps the same process id again.
struct Form {
  const char* path;
  std::optional<pid_t> owner;
};

TEST(LinkBrokerRequest, OnlyTheExactFormNamesAProcess) {
  const Form forms[] = {
      {"/proc/1/exe", 1},
      {"/proc/4194304/exe", 4194304},
      {"/proc/2147483647/exe", 2147483647},
      {"/proc/2147483648/exe", std::nullopt},  // beyond pid_t
      {"/proc/99999999999999999999/exe", std::nullopt},
      {"/proc/0/exe", std::nullopt},
      {"/proc/01/exe", std::nullopt},
      {"/proc/-1/exe", std::nullopt},
      {"/proc/+1/exe", std::nullopt},
      {"/proc/ 1/exe", std::nullopt},
      {"/proc/1x/exe", std::nullopt},
      {"/proc//exe", std::nullopt},
      {"/proc/exe", std::nullopt},
      {"/proc/1/exe/", std::nullopt},
      {"/proc/1/exe/..", std::nullopt},
      {"/proc/1/./exe", std::nullopt},
      {"/proc/1/cwd", std::nullopt},
      {"/proc/1/task/1/exe", std::nullopt},
      {"/proc/self/exe", std::nullopt},
      {"//proc/1/exe", std::nullopt},
      {"proc/1/exe", std::nullopt},
      {"/proc/1/exe\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Form& form : forms) {
    EXPECT_EQ(executableLinkOwner(form.path), form.owner) << form.path;
  }
  // The length is given because a C string would end at the NUL and be read as "/proc/1". The 12
  // bytes are 7 for "/proc/1", the NUL and 4 for "/exe".
  EXPECT_EQ(executableLinkOwner(std::string_view("/proc/1\0/exe", 12)), std::nullopt);
}

struct RawAnswer {
  // Stays -1 when nothing was sent or no whole error number came back, which is neither success
  // (0) nor an errno, so a comparison with either fails.
  int error = -1;
  std::string text;
};

class LinkBrokerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { broker_ = startLinkBroker(); }
  void TearDown() override {
    // A process id of 0 or below would make kill address a whole group of processes, and a reaped
    // id may already belong to another one.
    if (broker_.pid > 0 && !reaped_) {
      ::kill(broker_.pid, SIGKILL);
      test::reap(broker_.pid);
    }
  }

  RawAnswer ask(std::string_view request, int descriptor = -1) {
    RawAnswer answer;
    if (!sandbox::sendWithDescriptor(broker_.channel.get(), request, descriptor)) return answer;
    char buffer[sizeof(int) + PATH_MAX];
    const ssize_t got = ::recv(broker_.channel.get(), buffer, sizeof buffer, 0);
    if (got < static_cast<ssize_t>(sizeof(int))) return answer;
    std::memcpy(&answer.error, buffer, sizeof(int));
    answer.text.assign(buffer + sizeof(int), static_cast<std::size_t>(got) - sizeof(int));
    return answer;
  }

  // Whether the broker exits within a few seconds.
  bool exits() {
    const auto status = test::waitForExit(broker_.pid, std::chrono::seconds(5));
    // Only a collected status counts as reaped. After a timeout the broker still runs and the
    // teardown has to kill it.
    reaped_ = status.has_value();
    return status && status->exited();
  }

  static std::string ownExecutable() {
    char text[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", text, sizeof text);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
  }

  LinkBrokerProcess broker_;
  bool reaped_ = false;
};

TEST_F(LinkBrokerProcessTest, AnswersTheLinksTextOrItsErrno) {
  const RawAnswer own = ask("/proc/" + std::to_string(::getpid()) + "/exe");
  EXPECT_EQ(own.error, 0);
  EXPECT_EQ(own.text, ownExecutable());
  // The number has the exact form and fits pid_t, so it passes the parser, but it is above the
  // highest id Linux gives out. The ENOENT therefore comes from reading the link.
  const RawAnswer missing = ask("/proc/2147483647/exe");
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.text, "");
}

// Every malformed request gets EINVAL and no text, and the broker goes on answering.
TEST_F(LinkBrokerProcessTest, RefusesEveryOtherRequest) {
  const std::string pid = std::to_string(::getpid());
  // With "/proc/" and "/exe" around it the request is 11 bytes over the limit.
  const std::string longer(kMaxLinkRequest + 1, '1');
  const std::string refused[] = {
      "/proc/" + pid + "/cwd",    "/proc/" + pid + "/root", "/proc/0" + pid + "/exe",
      "/proc/self/exe",           "/proc/" + pid + "/exe/", "/etc/passwd",
      "/proc/" + longer + "/exe",  // longer than any request
      std::string("\0", 1),
  };
  for (const std::string& request : refused) {
    const RawAnswer answer = ask(request);
    EXPECT_EQ(answer.error, EINVAL) << request;
    EXPECT_EQ(answer.text, "") << request;
  }
  // An empty message is a request too, not the end.
  EXPECT_EQ(ask("").error, EINVAL);
  EXPECT_EQ(ask("/proc/" + pid + "/exe").text, ownExecutable());
}

// A descriptor sent along is never kept: the request is refused.
TEST_F(LinkBrokerProcessTest, RefusesARequestThatCarriesADescriptor) {
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  // The path is one the broker answers without a descriptor, so the descriptor alone causes the
  // EINVAL.
  const RawAnswer answer = ask("/proc/" + std::to_string(::getpid()) + "/exe", pipe[0]);
  EXPECT_EQ(answer.error, EINVAL);
  ::close(pipe[0]);
  // The broker closed its copy of the read end: writing finds no reader.
  char byte = 0;
  ::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(::write(pipe[1], &byte, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(pipe[1]);
}

TEST_F(LinkBrokerProcessTest, EndsWhenTheSocketCloses) {
  // Closing this end is the only cue the broker gets; no signal is sent.
  broker_.channel.reset();
  EXPECT_TRUE(exits());
}

TEST_F(LinkBrokerProcessTest, TheSupervisorsEndAsksAndGivesUpOnAGoneBroker) {
  LinkBroker client(std::move(broker_.channel), broker_.pid);
  EXPECT_TRUE(client.isBroker(broker_.pid));
  EXPECT_FALSE(client.isBroker(::getpid()));
  const auto own = client.executableOf(::getpid());
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->error, 0);
  EXPECT_EQ(own->target, ownExecutable());
  const auto missing = client.executableOf(2147483647);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->error, ENOENT);

  ::kill(broker_.pid, SIGKILL);
  test::reap(broker_.pid);
  reaped_ = true;
  EXPECT_FALSE(client.executableOf(::getppid()).has_value());
  // Once given up on, not even what it answered before is told.
  EXPECT_FALSE(client.executableOf(::getpid()).has_value());
}

TEST_F(LinkBrokerProcessTest, EachRunOfAProgramIsAskedAboutOnce) {
  LinkBroker client(std::move(broker_.channel), broker_.pid);
  ASSERT_TRUE(client.executableOf(::getpid()).has_value());
  // A stopped broker makes a question fail after the deadline.
  ::kill(broker_.pid, SIGSTOP);
  const auto again = client.executableOf(::getpid());
  ::kill(broker_.pid, SIGCONT);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->error, 0);
  EXPECT_EQ(again->target, ownExecutable());

  // Another run in the same process is asked about anew: an exec changes the name.
  char name[16] = {};
  ::prctl(PR_GET_NAME, name, 0, 0, 0);
  ::prctl(PR_SET_NAME, "renamed", 0, 0, 0);
  ::kill(broker_.pid, SIGSTOP);
  EXPECT_FALSE(client.executableOf(::getpid()).has_value());
  ::kill(broker_.pid, SIGCONT);
  ::prctl(PR_SET_NAME, name, 0, 0, 0);
}

}  // namespace
}  // namespace sandbox
