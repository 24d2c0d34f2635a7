// The sandbox profile, read only as far as renderer-launcher writes it: seven clauses
// in a fixed order, "literal" and "subpath" filters with JSON-quoted absolute paths
// separated by single blanks, and the "global-name" list of the service clause.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

struct Profile {
  std::vector<std::string> readLiterals;       // readable by their exact path only
  std::vector<std::string> readSubpaths;       // readable with everything beneath
  std::vector<std::string> writeSubpaths;      // writable with everything beneath
  std::vector<std::string> writeDataLiterals;  // existing files whose data may be written
};

// Throws Failure, saying where the text leaves the form, for anything else.
Profile parseProfile(std::string_view text);

}  // namespace sandbox
