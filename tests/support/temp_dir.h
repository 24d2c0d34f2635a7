// A private folder for one test or benchmark (mode 0700, as a session directory must
// be), removed with its contents afterwards. Needs no test framework.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace test {

class TempDir {
 public:
  // In $TMPDIR, or /tmp when that is not set.
  TempDir();
  // In `parent`.
  explicit TempDir(const std::string& parent);
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const;
  // Names in the folder, sorted, without "." and "..".
  std::vector<std::string> names() const;

 private:
  std::string path_;
};

// Names in the folder at `path`, sorted, without "." and "..".
std::vector<std::string> listNames(const std::string& path);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view contents);

}  // namespace test
