// Runs a program as the current user but with a throwaway home folder, so that
// nothing of the machine's own user is touched: in a private mount namespace (and,
// where the user may not make one, a user namespace that maps the user onto itself)
// a copy of the password database whose entry for the user names the home folder is
// mounted over /etc/passwd, and XDG_CACHE_HOME points inside that home.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace test {

struct ProgramRun {
  // Empty when the namespace was made; otherwise why not (the test then skips).
  std::string unavailable;
  int exitStatus = -1;  // -1 when it did not exit normally or ran out of time
  std::string output;   // its standard output and error
};

class PrivateHome {
 public:
  // `scratch`: an existing private folder; the home folder is made inside it.
  explicit PrivateHome(const std::string& scratch);

  const std::string& home() const { return home_; }
  // Where the renderer keeps its files for this home.
  std::string dataFolder() const;

  // Runs `program` with `arguments`; kills it after `timeout`.
  ProgramRun run(const std::string& program, const std::vector<std::string>& arguments,
                 std::chrono::seconds timeout);

 private:
  std::string scratch_;
  std::string home_;
  std::string passwd_;
  int runs_ = 0;
};

}  // namespace test
