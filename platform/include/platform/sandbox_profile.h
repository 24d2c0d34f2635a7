// The sandbox profile's text, in the one form renderer-launcher writes and
// sandbox-exec reads: seven clauses in a fixed order, "literal" and "subpath"
// filters with JSON-quoted paths separated by single blanks, and the "global-name"
// list of the service clause. Written and parsed here only, so that the launcher and
// the runner cannot drift apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sandbox_profile {

struct Lists {
  std::vector<std::string> readLiterals;       // readable by their exact path only
  std::vector<std::string> readSubpaths;       // readable with everything beneath
  std::vector<std::string> writeSubpaths;      // writable with everything beneath
  std::vector<std::string> writeDataLiterals;  // existing files whose data may be written
  bool operator==(const Lists&) const = default;
};

// One "(kind "path")" expression per path, the path as a JSON string literal with "/"
// left plain, joined with single blanks; "" for no paths. Absent when a path is not
// valid UTF-8 and so has no JSON form.
std::optional<std::string> filters(const std::vector<std::string>& paths, std::string_view kind);

// The profile text for `lists`. Absent when a path cannot be quoted.
std::optional<std::string> format(const Lists& lists);

// A path the rules can be matched against as written: absolute, without NUL and
// with no empty, "." or ".." component (which would name another folder than the
// text says). Every path of a profile is one.
bool isPlainAbsolute(std::string_view path);

// The lists of a profile in that form. Anything else is absent, with `error` saying
// where the text leaves the form ("... at character N"). Every path must be absolute,
// without NUL and without empty, "." or ".." components, and each list but the
// write-data literals must have an entry.
std::optional<Lists> parse(std::string_view text, std::string& error);

}  // namespace platform::sandbox_profile
