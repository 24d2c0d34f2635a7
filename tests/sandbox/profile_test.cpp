// The runner reads the profile only in the launcher's form: anything else, and a
// program that cannot be run, end it before anything runs, with one "sandbox-exec: "
// line and a non-zero status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "confined_folders.h"
#include "sandbox_run.h"

namespace test {
namespace {

namespace fs = std::filesystem;

// Changes the first occurrence only. A text that is not found throws, because the case would
// otherwise run with an unchanged profile and test nothing.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at == std::string::npos) throw std::invalid_argument("no " + from + " in the profile");
  return text.replace(at, from.size(), to);
}

// The runner's refusal: one line, a failing status, and the program never started.
void expectRefusal(const SandboxRun& run, const std::string& marker, const std::string& what) {
  EXPECT_NE(run.exitStatus, 0) << what;
  EXPECT_TRUE(run.err.starts_with("sandbox-exec: ")) << what << ": " << run.err;
  // One newline in all, together with the check that the text ends with it, means exactly one
  // complete line.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << what << ": " << run.err;
  EXPECT_TRUE(run.err.ends_with("\n")) << what;
  EXPECT_TRUE(run.out.empty()) << what;
  EXPECT_FALSE(fs::exists(marker)) << what;
}

// Each case departs from a profile in the launcher's form and asks for a shell command that would
// create the marker. The marker lies under a folder the unchanged profile lets the program write
// to, so its absence shows that the shell did not start, not that its write was denied.
TEST(SandboxProfile, AnythingButTheLaunchersFormIsRefusedBeforeAnythingRuns) {
  const ConfinedFolders folders;
  const std::string marker = folders.path("home/data/ran");
  const std::string good = folders.profile();
  // Has to match what filters() writes to the letter. Literals are written as "(literal", so this
  // finds the entry in the subpath list, and the case with two blanks also needs another filter to
  // follow it.
  const std::string readRoot = "(subpath \"/usr/lib\")";
  // Works on a copy of the lists, so one case's change does not reach the next. A cleared list
  // leaves its clause in place with no filter of that kind, which replacing text could not do as
  // simply.
  auto withLists = [&](auto change) {
    ProfileLists lists = folders.lists();
    change(lists);
    return profileText(lists);
  };
  // The blank at the end belongs to the text: with both names taken out, the clause that remains
  // is "(deny mach-lookup )".
  const std::string services = "(global-name \"com.apple.lsd.open\") ";

  // clang-format off
  const std::vector<std::pair<std::string, std::string>> profiles = {
      {"empty", ""},
      {"another version", replaced(good, "(version 1)", "(version 2)")},
      {"a clause left out", replaced(good, "(deny network*)", "")},
      {"clauses in another order", replaced(good, "(allow default)(deny network*)", "(deny network*)(allow default)")},
      {"an unknown clause", good + "(allow network-outbound)"},
      {"a blank between clauses", replaced(good, ")(deny network*)", ") (deny network*)")},
      {"two blanks between filters", replaced(good, readRoot + " ", readRoot + "  ")},
      {"a blank inside a filter", replaced(good, readRoot, "(subpath  \"/usr/lib\")")},
      {"a trailing newline", good + "\n"},
      {"a relative path", replaced(good, readRoot, "(subpath \"usr/lib\")")},
      {"a '..' component", replaced(good, readRoot, "(subpath \"/usr/../etc\")")},
      {"a '.' component", replaced(good, readRoot, "(subpath \"/usr/./lib\")")},
      {"a doubled separator", replaced(good, readRoot, "(subpath \"/usr//lib\")")},
      {"a trailing separator", replaced(good, readRoot, "(subpath \"/usr/lib/\")")},
      {"a NUL in a path", replaced(good, readRoot, "(subpath \"/usr\\u0000/lib\")")},
      {"an unknown escape", replaced(good, readRoot, "(subpath \"/usr\\x/lib\")")},
      {"a lone surrogate", replaced(good, readRoot, "(subpath \"/usr\\ud800\")")},
      {"a raw control character", replaced(good, readRoot, "(subpath \"/usr\tlib\")")},
      {"an unterminated string", replaced(good, readRoot, "(subpath \"/usr/lib)")},
      {"an unquoted path", replaced(good, readRoot, "(subpath /usr/lib)")},
      {"single quotes", replaced(good, readRoot, "(subpath '/usr/lib')")},
      {"bytes that are not UTF-8", replaced(good, readRoot, "(subpath \"/usr/\xff\")")},
      {"an unknown filter", replaced(good, readRoot, "(regex #\"^/usr/lib\")")},
      {"a literal after the subpaths", replaced(good, readRoot, readRoot + " (literal \"/x\")")},
      {"no literal in the read clause", withLists([](ProfileLists& l) { l.readLiterals.clear(); })},
      {"no subpath in the read clause", withLists([](ProfileLists& l) { l.readSubpaths.clear(); })},
      {"no write subpath", withLists([](ProfileLists& l) { l.writeSubpaths.clear(); })},
      {"no write-data literal", withLists([](ProfileLists& l) { l.writeDataLiterals.clear(); })},
      {"a literal among the write subpaths", replaced(good, "(require-any (subpath \"" + folders.path("home/data"), "(require-any (literal \"" + folders.path("home/data"))},
      {"a subpath among the write-data literals", replaced(good, "(allow file-write-data (literal", "(allow file-write-data (subpath")},
      {"no global names", replaced(replaced(good, services, ""), "(global-name \"com.apple.lsd.modifydb\")", "")},
      {"text after the last clause", good + " "},
  };
  // clang-format on
  for (const auto& [what, profile] : profiles) {
    const SandboxRun run = runRunner({"-p", profile, "/bin/sh", "-c", "echo ran > " + marker});
    expectRefusal(run, marker, what);
    // The expectations do not stop the loop, so a marker left by one failed case would make the
    // following ones fail too. Removing a file that does not exist is no error.
    fs::remove(marker);
  }
}

// The profile and the shell command are the ones a correct call could use; only the arguments
// around them vary, so a refusal here comes from the shape of the command line.
TEST(SandboxProfile, ACommandLineOtherThanTheLaunchersIsRefused) {
  const ConfinedFolders folders;
  const std::string marker = folders.path("home/data/ran");
  const std::string profile = folders.profile();
  const std::string command = "echo ran > " + marker;
  const std::vector<std::pair<std::string, std::vector<std::string>>> lines = {
      {"no arguments", {}},
      {"a profile file", {"-f", folders.path("isolation.sb"), "/bin/sh", "-c", command}},
      {"no program", {"-p", profile}},
      {"a profile after the program", {"/bin/sh", "-p", profile, "-c", command}},
  };
  for (const auto& [what, arguments] : lines) expectRefusal(runRunner(arguments), marker, what);
}

// The profile is in the accepted form, so the program is what fails. The statuses follow the
// shell's convention: 127 for a program that is not found, 126 for one that is found but cannot be
// executed.
TEST(SandboxProfile, AProgramThatCannotRunIsReportedAsSuch) {
  const ConfinedFolders folders;
  const std::string marker = folders.path("home/data/ran");
  const std::string profile = folders.profile();
  const std::string notExecutable = folders.path("home/data/existing.txt");

  SandboxRun missing = runRunner({"-p", profile, folders.path("home/data/missing")});
  expectRefusal(missing, marker, "a missing program");
  EXPECT_EQ(missing.exitStatus, 127);
  // A name without a slash is looked up in PATH, unlike the full path above; both must end with
  // the same status.
  SandboxRun unknown = runRunner({"-p", profile, "kobal-no-such-program"});
  expectRefusal(unknown, marker, "a name not in PATH");
  EXPECT_EQ(unknown.exitStatus, 127);
  SandboxRun plainFile = runRunner({"-p", profile, notExecutable});
  expectRefusal(plainFile, marker, "a file that is not executable");
  EXPECT_EQ(plainFile.exitStatus, 126);
}

// Paths are JSON string literals: quotes, backslashes, control characters and
// non-ASCII letters in folder names reach the rules decoded.
TEST(SandboxProfile, QuotedPathsAreDecoded) {
  // The refusal tests end before any rule applies; this one has to see a write allowed and another
  // denied.
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  // The name holds a quote, a backslash, a tab and "é" as its two UTF-8 bytes, so the writer has
  // to escape the first three for the profile to stay readable.
  const std::string odd = folders.path("home/data/a\"b\\c\td \xc3\xa9");
  fs::create_directories(odd);
  ProfileLists lists = folders.lists();
  // The odd folder becomes the only write subpath, which puts "beside.txt", one level up, outside
  // the rule.
  lists.writeSubpaths = {odd};
  std::string profile = profileText(lists);
  // The writer leaves "/" and "é" as they are; the same paths with escapes for them.
  std::string escaped = replaced(profile, "(subpath \"" + folders.base(),
                                 "(subpath \"\\/" + folders.base().substr(1));
  escaped = replaced(escaped, "d \xc3\xa9\")))", "d \\u00e9\")))");
  for (const auto& text : {profile, escaped}) {
    const SandboxRun run = runProbe(
        text, {"create", odd + "/inside.txt", "create", folders.path("home/data/beside.txt")});
    // The probe is expected to exit with 0 although its second operation is denied: the status
    // tells that it ran, and the printed lines tell how each operation went.
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.lines(), (std::vector<std::string>{"ok", "EPERM"}));
    // Gives the second text the same starting point as the first, with no file in the folder.
    fs::remove(odd + "/inside.txt");
  }
}

}  // namespace
}  // namespace test
