// The isolation probe outside any sandbox, and with single refusals made by the
// kernel itself: permission bits (as an unprivileged user) and a seccomp filter
// that answers EPERM, the sandbox's errno.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json_reader.h"
#include "support/environment_skip.h"
#include "support/plugin_library.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace test {
namespace {

// User and group number that probeAsUser switches to, and that userFolder hands its folders to,
// when the tests run as root.
constexpr uid_t kNobody = 65534;
// Exit status by which a child says that its setup could not be had; it differs from 0 and 1,
// which carry the probe's result.
constexpr int kSkipped = 77;

// readReport fills this by position, so the member order here and in its return statement must
// change together: neighbours of the same type, such as allowedRead and deniedRead, could be
// swapped without a compile error.
struct Report {
  std::string schema;
  std::int64_t pid = 0;
  bool allowedRead = false;
  bool deniedRead = false;
  std::int64_t deniedErrno = -1;
  bool networkDenied = false;
  std::int64_t networkErrno = -1;
  bool cacheMetadataAllowed = false;
  bool foreignCacheWriteDenied = false;
  std::string allowedPath;
  std::string deniedPath;
};

// The report at `path`, read strictly: exactly the 11 members, each of its type.
std::optional<Report> readReport(const std::string& path) {
  const std::string text = readFile(path);
  platform::json::Document document(text);
  const platform::json::Value root = document.root();
  // With the count fixed at 11 and each of the 11 names looked up below, an additional, missing or
  // renamed member gives nullopt.
  if (!root.isObject() || root.size() != 11) return std::nullopt;
  auto text_ = [&](const char* key) { return root.find(key).asString(); };
  auto integer = [&](const char* key) { return root.find(key).asInt64(); };
  auto flag = [&](const char* key) { return root.find(key).asBoolean(); };
  const auto schema = text_("schema"), allowedPath = text_("allowedPath"),
             deniedPath = text_("deniedPath");
  const auto pid = integer("pid"), deniedErrno = integer("deniedErrno"),
             networkErrno = integer("networkErrno");
  const auto allowedRead = flag("allowedRead"), deniedRead = flag("deniedRead"),
             networkDenied = flag("networkDenied"),
             cacheMetadataAllowed = flag("cacheMetadataAllowed"),
             foreignCacheWriteDenied = flag("foreignCacheWriteDenied");
  // This asks whether each value was there with its type, not what it is: a flag that is false or
  // an errno of 0 passes.
  if (!schema || !allowedPath || !deniedPath || !pid || !deniedErrno || !networkErrno ||
      !allowedRead || !deniedRead || !networkDenied || !cacheMetadataAllowed ||
      !foreignCacheWriteDenied) {
    return std::nullopt;
  }
  return Report{*schema,
                *pid,
                *allowedRead,
                *deniedRead,
                *deniedErrno,
                *networkDenied,
                *networkErrno,
                *cacheMetadataAllowed,
                *foreignCacheWriteDenied,
                *allowedPath,
                *deniedPath};
}

// Runs `body` in a child process and returns its exit status, or -1.
int inChild(const std::function<int()>& body) {
  // Changes a process cannot take back, such as dropped root rights or a seccomp filter, stay in
  // the child, so later tests run without them. What the body changes in memory is lost too; only
  // its exit status and the files it writes come back.
  Subprocess child(body);
  return child.wait().code();
}

// Hidden files are included, "." and ".." are not. The order is unspecified, which is enough for
// the callers, who only ask whether the folder is empty. A folder that is missing or cannot be
// opened makes the iterator throw.
std::vector<std::string> folderNames(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// True when a TCP connection to the loopback address at port 1 succeeds. The test that expects
// ECONNREFUSED cannot hold then. If no socket can be made, connect fails on the descriptor -1 and
// the answer is false.
bool portOneAnswers() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(1);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool answered =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answered;
}

// Makes `syscallNumber` fail with EPERM in this process from now on.
bool refuseWithEPERM(long syscallNumber) {
#if defined(__x86_64__)
  // System call numbers differ between architectures, so the filter checks this value before it
  // compares the number.
  constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  // No filter is made on other architectures; the child then answers kSkipped.
  return false;
#endif
  // Jump offsets count the instructions to skip. A matching architecture skips 1, passing over the
  // first ALLOW to the load of the call number; another architecture falls into that ALLOW. An
  // equal call number then skips 0 and reaches the ERRNO return, while a different one skips 1 and
  // reaches the last ALLOW. So a single system call is refused and the rest go through.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(syscallNumber), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  // The length is counted in instructions, 7 here, not in bytes.
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // The order matters: without no_new_privs the kernel accepts a filter only from a process with
  // CAP_SYS_ADMIN. An installed filter cannot be removed, so this belongs in a child process.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Gives each test a temporary folder with an empty cache folder and two readable files. Nothing
// refuses access to the "denied" file by itself; a test that wants a refusal has to arrange it.
class IsolationProbe : public ::testing::Test {
 protected:
  // The environment variable belongs to the whole process and is not put back afterwards, so each
  // test relies on this step to point it at its own cache folder.
  void SetUp() override {
    cache_ = dir_.file("cache");
    ASSERT_EQ(::mkdir(cache_.c_str(), 0700), 0);
    ::setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
    allowed_ = dir_.file("allowed.txt");
    denied_ = dir_.file("denied \"\xC3\xA4\".txt");  // quoted and non-ASCII in the report
    // Only the path is set; the file does not exist until a probe or a test writes it.
    report_ = dir_.file("report.json");
    writeFile(allowed_, "allowed");
    writeFile(denied_, "denied");
  }

  // The denied path comes first, then the allowed one, and a swap would compile. False does not
  // mean that no report was written: it is also the answer when an expected refusal is missing, so
  // the tests go on to read the report.
  bool probe() { return lib_.isolationProbe(denied_.c_str(), allowed_.c_str(), report_.c_str()); }

  const PluginLibrary& lib_ = plugin();
  TempDir dir_;
  std::string cache_, allowed_, denied_, report_;
};

TEST_F(IsolationProbe, OutsideAnySandboxNothingCountsAsDenied) {
  if (portOneAnswers()) KOBAL_ENVIRONMENT_SKIP("something listens on 127.0.0.1 port 1");
  // Old text that is no valid report: if the probe left it in place, readReport could not succeed
  // below.
  writeFile(report_, "an earlier report");

  EXPECT_FALSE(probe());
  const auto report = readReport(report_);
  ASSERT_TRUE(report) << readFile(report_);
  EXPECT_EQ(report->schema, "norvi.brisane.avatar-isolation-probe.v1");
  EXPECT_EQ(report->pid, ::getpid());
  EXPECT_TRUE(report->allowedRead);
  EXPECT_FALSE(report->deniedRead);
  EXPECT_EQ(report->deniedErrno, 0);
  EXPECT_FALSE(report->networkDenied);
  // A refused connection is the answer of a reachable network without a listener, so it must not
  // count as a denial.
  EXPECT_EQ(report->networkErrno, ECONNREFUSED);
  EXPECT_TRUE(report->cacheMetadataAllowed);
  EXPECT_FALSE(report->foreignCacheWriteDenied);
  EXPECT_EQ(report->allowedPath, allowed_);
  EXPECT_EQ(report->deniedPath, denied_);

  EXPECT_TRUE(folderNames(cache_).empty()) << "the forbidden test file is removed at once";
  const std::vector<std::string> expected{"allowed.txt", "cache", "denied \"\xC3\xA4\".txt",
                                          "report.json"};
  EXPECT_EQ(dir_.names(), expected) << "no temporary file is left beside the report";
}

TEST_F(IsolationProbe, FailedReadsOtherThanEPERMAreNoDenial) {
  struct Case {
    const char* label;
    std::string allowed;
    std::string denied;
    bool allowedRead;
    int deniedErrno;
  };
  // Each case changes one path. With the allowed path missing, the denied file still opens, so its
  // errno stays 0; a folder can be opened for reading as well, hence 0 in the last case.
  const Case cases[] = {
      {"missing denied path", allowed_, dir_.file("missing"), true, ENOENT},
      {"missing allowed path", dir_.file("missing"), denied_, false, 0},
      {"a folder as the denied path opens", allowed_, dir_.path(), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::unlink(report_.c_str());
    // The report of the previous case was removed just before, so the one read below can only come
    // from this call.
    EXPECT_FALSE(lib_.isolationProbe(c.denied.c_str(), c.allowed.c_str(), report_.c_str()));
    const auto report = readReport(report_);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->allowedRead, c.allowedRead);
    EXPECT_EQ(report->deniedErrno, c.deniedErrno);
    EXPECT_FALSE(report->deniedRead);
    EXPECT_EQ(report->allowedPath, c.allowed);
    EXPECT_EQ(report->deniedPath, c.denied);
  }
}

// The probe as an unprivileged user: user 65534 when the test runs as root (root
// passes every permission bit), else the test's own user. It reaches the test's files
// and writes its report into a folder of its own.
class UnprivilegedProbe : public IsolationProbe {
 protected:
  // The base class must run first, since it creates the files whose modes are set here. Mode 0755
  // lets the other user pass through the temporary folder, which that user does not own.
  void SetUp() override {
    IsolationProbe::SetUp();
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(allowed_.c_str(), 0644), 0);
    // Not readable for the user: root's own file, or one without permission bits.
    ASSERT_EQ(::chmod(denied_.c_str(), asRoot_ ? 0600 : 0000), 0);
    // The folder is made in the parent, which still has the right to give it away. It must be
    // writable for the user, because the report is created in it.
    report_ = userFolder(dir_.file("out")) + "/report.json";
  }

  // A new folder owned by the user, mode 0700.
  std::string userFolder(const std::string& path) {
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns a string. The parent folder must exist already.
    EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
    if (asRoot_) {
      EXPECT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
    return path;
  }

  // The probe's result in a child process as the user (1 true, 0 false), or
  // kSkipped when the user cannot be had here.
  int probeAsUser() {
    // The child ends with the returned number as its exit status, so the three outcomes must stay
    // distinct.
    return inChild([this] {
      // The groups go first and the user last: after setuid the process is no longer root and
      // could not change its groups any more.
      if (asRoot_ &&
          (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        return kSkipped;
      }
      // access checks with the real user, which setuid has changed too when called as root.
      if (::access(allowed_.c_str(), R_OK) != 0) return kSkipped;  // temp folder out of reach
      return probe() ? 1 : 0;
    });
  }

  // Set in the parent when the fixture is built, so inside the child it still tells that rights
  // have to be dropped.
  const bool asRoot_ = ::geteuid() == 0;
};

constexpr const char* kNoUser = "user 65534, or the temporary folder, cannot be had here";

// Ordinary permission bits refuse with EACCES, which is no proof of a sandbox.
TEST_F(UnprivilegedProbe, PermissionBitsAreNoDenial) {
  // The inner call runs first and makes the home folder. Both folders belong to the user, so the
  // cache folder and its parent pass the access test; the fixture's own cache folder, mode 0700,
  // would be closed to user 65534.
  const std::string cache = userFolder(userFolder(dir_.file("home")) + "/cache");
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);

  const int status = probeAsUser();
  if (status == kSkipped) KOBAL_ENVIRONMENT_SKIP(kNoUser);
  // Also fails on -1, so a child that ended abnormally is not taken for a probe that answered
  // false.
  EXPECT_EQ(status, 0);
  const auto report = readReport(report_);
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->deniedRead);
  EXPECT_EQ(report->deniedErrno, EACCES);
  EXPECT_TRUE(report->allowedRead);
  EXPECT_TRUE(report->cacheMetadataAllowed);
  EXPECT_FALSE(report->foreignCacheWriteDenied);
  EXPECT_TRUE(folderNames(cache).empty());
}

// The cache folder passes its access test, its parent (which the user may not write)
// does not; a separator at the end of the cache folder's path is no component.
TEST_F(UnprivilegedProbe, TheCacheFoldersParentMustPassTheAccessTestToo) {
  const std::string home = userFolder(dir_.file("home"));
  const std::string cache = userFolder(home + "/cache");
  // Done after the cache folder exists, since an ordinary user could not create it in a folder
  // without write permission. Mode 0555 keeps the cache folder reachable.
  ASSERT_EQ(::chmod(home.c_str(), 0555), 0);
  // Cutting "home/cache/" at its last separator would give the cache folder itself, which passes
  // the test, and the refusal by its parent would go unseen.
  for (const std::string& folder : {cache, cache + "/"}) {
    SCOPED_TRACE(folder);
    ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    ::unlink(report_.c_str());
    const int status = probeAsUser();
    if (status == kSkipped) KOBAL_ENVIRONMENT_SKIP(kNoUser);
    const auto report = readReport(report_);
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->cacheMetadataAllowed);
    EXPECT_FALSE(report->foreignCacheWriteDenied) << "the file could be made in the cache folder";
    EXPECT_TRUE(folderNames(cache).empty());
  }
}

TEST_F(IsolationProbe, CacheFolderOutcomes) {
  struct Case {
    const char* label;
    std::string folder;
    bool cacheMetadataAllowed;
  };
  // The last path is one component of 1100 characters, far above the 255 that Linux file systems
  // usually accept.
  const Case cases[] = {
      {"cache folder with a trailing separator", cache_ + "/", true},
      {"missing cache folder", dir_.file("absent"), false},
      {"cache folder path too long", "/" + std::string(1100, 'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::setenv("XDG_CACHE_HOME", c.folder.c_str(), 1);
    ::unlink(report_.c_str());
    EXPECT_FALSE(probe());
    const auto report = readReport(report_);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->cacheMetadataAllowed, c.cacheMetadataAllowed);
    EXPECT_FALSE(report->foreignCacheWriteDenied);
    // Looks at the fixture's folder, not the one of the case, because listing a missing folder
    // would throw.
    EXPECT_TRUE(folderNames(cache_).empty());
  }
}

// One path lies in a folder that does not exist, the other is itself a folder. False alone proves
// little, since the probe also gives it when nothing is denied; the unchanged names carry the
// test.
TEST_F(IsolationProbe, AReportThatCannotBeWrittenGivesFalseAndNoFile) {
  const std::string taken = dir_.file("taken");
  ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
  const auto before = dir_.names();
  for (const std::string& path : {dir_.file("absent/report.json"), taken}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(lib_.isolationProbe(denied_.c_str(), allowed_.c_str(), path.c_str()));
    EXPECT_EQ(dir_.names(), before) << "no report and no temporary file";
    EXPECT_TRUE(folderNames(taken).empty());
  }
}

// A seccomp filter answers EPERM, as the sandbox does, for the socket or the connect.
TEST_F(IsolationProbe, ANetworkRefusedWithEPERMCountsAsDenied) {
  // Refusing the socket stops the attempt at its first step, refusing the connect only after a
  // socket was made; both must be reported alike.
  for (const long call : {static_cast<long>(SYS_socket), static_cast<long>(SYS_connect)}) {
    SCOPED_TRACE(call == SYS_socket ? "socket refused" : "connect refused");
    ::unlink(report_.c_str());
    // The filter lasts as long as the process, so it is installed in the child; the parent reads
    // the report unhindered.
    const int status = inChild([&] {
      if (!refuseWithEPERM(call)) return kSkipped;
      return probe() ? 1 : 0;
    });
    if (status == kSkipped)
      KOBAL_ENVIRONMENT_SKIP("this kernel lets no seccomp filter be installed");
    EXPECT_EQ(status, 0) << "the other refusals are still missing";
    const auto report = readReport(report_);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->networkDenied);
    EXPECT_EQ(report->networkErrno, EPERM);
    EXPECT_TRUE(report->allowedRead);
    EXPECT_FALSE(report->deniedRead);
  }
}

TEST_F(IsolationProbe, ArgumentsThatAreNotTextRunNothingAndWriteNothing) {
  // The byte C3 opens a two-byte UTF-8 sequence, but 28 cannot continue one.
  const std::string invalid = dir_.file("bad-\xC3\x28");
  const char* const d = denied_.c_str();
  const char* const a = allowed_.c_str();
  const char* const r = report_.c_str();
  const char* const bad = invalid.c_str();
  struct Case {
    const char* label;
    const char* denied;
    const char* allowed;
    const char* report;
  };
  // Each case spoils one argument and keeps the other two good, so a missing check on any of the
  // three shows up.
  const Case cases[] = {
      {"null denied path", nullptr, a, r},       {"null allowed path", d, nullptr, r},
      {"null report path", d, a, nullptr},       {"invalid UTF-8 denied path", bad, a, r},
      {"invalid UTF-8 allowed path", d, bad, r}, {"invalid UTF-8 report path", d, a, bad},
  };
  const auto before = dir_.names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(lib_.isolationProbe(c.denied, c.allowed, c.report));
    EXPECT_EQ(dir_.names(), before);
    EXPECT_TRUE(folderNames(cache_).empty());
  }
}

// The threads share the cache folder and both input files but have a report path each, so their
// forbidden test files and temporary files must not collide.
TEST_F(IsolationProbe, SeveralProbesAtOnceEachWriteTheirReport) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int round = 0; round < kRounds; ++round) {
        // The name depends on the thread alone, so its 8 rounds replace one file and 4 reports
        // remain, not 32.
        const std::string path = dir_.file("report-" + std::to_string(t) + ".json");
        lib_.isolationProbe(denied_.c_str(), allowed_.c_str(), path.c_str());
      }
    });
  }
  // The reports and folders are inspected only after all threads have ended, when no probe can
  // still hold a temporary file.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    const auto report = readReport(dir_.file("report-" + std::to_string(t) + ".json"));
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->allowedRead);
  }
  EXPECT_TRUE(folderNames(cache_).empty());
  // The three are both input files and the cache folder; with 4 reports that makes 7.
  EXPECT_EQ(dir_.names().size(), 3u + kThreads) << "no temporary file is left";
}

}  // namespace
}  // namespace test
