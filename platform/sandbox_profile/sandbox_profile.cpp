/*
 * Writes and reads back a sandbox profile of one fixed shape, in which four lists of paths are the
 * variable part that is kept. format puts the lists between constant clauses, with paths quoted as
 * JSON strings. parse moves a Reader over the text from left to right, matching the same constant
 * pieces exactly and collecting the filters between them. The first mismatch throws Malformed,
 * which parse turns into an error text. A change to a clause in format needs the same change in
 * parse.
 */
#include "platform/sandbox_profile.h"

#include <optional>
#include <string>

#include "platform/json_reader.h"
#include "platform/json_writer.h"
#include "platform/utf8.h"

namespace platform::sandbox_profile {
namespace {

// Why the text is not a profile; caught in parse.
struct Malformed {
  std::string reason;
};

// In the profile language a literal matches exactly its path, a subpath the folder and all that
// lies beneath it.
enum class FilterKind { literal, subpath };

struct Filter {
  FilterKind kind;
  std::string path;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void expect(std::string_view expected) {
    // Near the end substr returns a shorter piece, which compares unequal. The position moves on a
    // match alone, so a failure reports where the expected text should have begun.
    if (text_.substr(at_, expected.size()) != expected) {
      fail("expected \"" + std::string(expected) + "\"");
    }
    at_ += expected.size();
  }

  bool next(char c) const { return at_ < text_.size() && text_[at_] == c; }

  void expectEnd() const {
    if (at_ != text_.size()) fail("unexpected text after the last clause");
  }

  // One or more "(kind "path")" filters of the allowed kinds, separated by single
  // blanks.
  std::vector<Filter> filters(bool literals, bool subpaths) {
    std::vector<Filter> result;
    // A blank after a filter commits to another one; any other character ends the list and is left
    // for the caller's next expect. At least one filter is required.
    do {
      if (!result.empty()) expect(" ");
      result.push_back(filter(literals, subpaths));
    } while (next(' '));
    return result;
  }

  // One or more "(global-name "name")" filters; the names have no meaning on Linux.
  void globalNames() {
    bool first = true;
    do {
      if (!first) expect(" ");
      first = false;
      expect("(global-name ");
      // The name must be a valid string, but its value is dropped.
      quoted();
      expect(")");
    } while (next(' '));
  }

  [[noreturn]] void fail(const std::string& reason) const {
    // The position is a byte offset counted from zero.
    throw Malformed{reason + " at character " + std::to_string(at_)};
  }

 private:
  Filter filter(bool literals, bool subpaths) {
    expect("(");
    Filter result{FilterKind::literal, {}};
    // Both keywords are 8 characters long with their blank, hence the same step below. A kind that
    // the clause does not allow is refused even if it is spelled correctly.
    if (literals && text_.substr(at_).starts_with("literal ")) {
      at_ += 8;
    } else if (subpaths && text_.substr(at_).starts_with("subpath ")) {
      result.kind = FilterKind::subpath;
      at_ += 8;
    } else {
      fail(literals && subpaths ? "expected a literal or subpath filter"
           : literals           ? "expected a literal filter"
                                : "expected a subpath filter");
    }
    const std::size_t pathAt = at_;
    result.path = quoted();
    if (!isPlainAbsolute(result.path)) {
      // Back to the opening quote, so that the error points at the path and not behind it.
      at_ = pathAt;
      fail("a path must be absolute, without NUL and without empty, \".\" or \"..\" components");
    }
    expect(")");
    return result;
  }

  // The JSON string literal at the reading position, decoded by the JSON reader. The
  // literal ends at the first quote that no backslash escapes; whether what lies
  // between is a valid string is the reader's to say.
  std::string quoted() {
    if (!next('"')) fail("expected a JSON string");
    // A backslash skips the character after it: in "a\"b" the scan goes from offset 2 to 4 and
    // stops at the quote at 5. A backslash at the very end carries it past the text, which the
    // check below catches.
    std::size_t end = at_ + 1;
    while (end < text_.size() && text_[end] != '"') end += text_[end] == '\\' ? 2u : 1u;
    if (end >= text_.size()) fail("expected a JSON string");
    const json::Document literal(text_.substr(at_, end + 1 - at_));
    std::optional<std::string> value = literal.root().asString();
    if (!value) fail("expected a JSON string");
    at_ = end + 1;
    return std::move(*value);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// Two paths of kind "literal" become (literal "/a") (literal "/b"). A path that cannot be quoted
// makes the whole result absent; an empty list gives an empty text.
std::optional<std::string> filters(const std::vector<std::string>& paths, std::string_view kind) {
  std::string text;
  for (const auto& path : paths) {
    auto quoted = json::quote(path);
    if (!quoted) return std::nullopt;
    if (!text.empty()) text.push_back(' ');
    text.push_back('(');
    text += kind;
    text.push_back(' ');
    text += *quoted;
    text.push_back(')');
  }
  return text;
}

// The last matching rule decides in this language, so the write-data allowance must follow the
// file-write denial. Paths are not checked here, and parse accepts the result only if each list
// has an entry and each path passes isPlainAbsolute.
std::optional<std::string> format(const Lists& lists) {
  const auto readLiterals = filters(lists.readLiterals, "literal");
  const auto readSubpaths = filters(lists.readSubpaths, "subpath");
  const auto writeSubpaths = filters(lists.writeSubpaths, "subpath");
  const auto writeDataLiterals = filters(lists.writeDataLiterals, "literal");
  if (!readLiterals || !readSubpaths || !writeSubpaths || !writeDataLiterals) return std::nullopt;
  return "(version 1)(allow default)(deny network*)(deny file-read* (require-not (require-any " +
         *readLiterals + " " + *readSubpaths + ")))(deny file-write* (require-not (require-any " +
         *writeSubpaths + ")))(allow file-write-data " + *writeDataLiterals +
         ")(deny mach-lookup (global-name \"com.apple.lsd.open\") (global-name "
         "\"com.apple.lsd.modifydb\"))";
}

// Paths are compared as text, with no resolving: "/a//b" fails on the empty component between its
// slashes, "/a/" on its trailing slash. The root is the one path that may end in a slash.
bool isPlainAbsolute(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  if (path == "/") return true;
  if (path.back() == '/' || path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<Lists> parse(std::string_view text, std::string& error) {
  if (!isValidUTF8(text)) {
    error = "the text is not valid UTF-8";
    return std::nullopt;
  }
  try {
    Reader reader(text);
    Lists profile;

    reader.expect(
        "(version 1)(allow default)(deny network*)"
        "(deny file-read* (require-not (require-any ");
    // The folders on the way down by their exact path first, then the read subpaths.
    bool subpathSeen = false;
    // The reader takes both kinds in any order here; the flag enforces literals first.
    for (auto& filter : reader.filters(true, true)) {
      if (filter.kind == FilterKind::literal) {
        if (subpathSeen) reader.fail("literal filters must come before the subpath filters");
        profile.readLiterals.push_back(std::move(filter.path));
      } else {
        subpathSeen = true;
        profile.readSubpaths.push_back(std::move(filter.path));
      }
    }
    // The reader guarantees one filter but not one of each kind.
    if (profile.readLiterals.empty() || profile.readSubpaths.empty()) {
      reader.fail("the read clause needs literal filters followed by subpath filters");
    }

    // The three brackets close require-any, require-not and the deny clause.
    reader.expect(")))(deny file-write* (require-not (require-any ");
    for (auto& filter : reader.filters(false, true))
      profile.writeSubpaths.push_back(std::move(filter.path));

    reader.expect(")))(allow file-write-data ");
    for (auto& filter : reader.filters(true, false)) {
      profile.writeDataLiterals.push_back(std::move(filter.path));
    }

    reader.expect(")(deny mach-lookup ");
    // One or more names of any value pass, not just the two that format writes.
    reader.globalNames();
    reader.expect(")");
    reader.expectEnd();
    return profile;
  } catch (const Malformed& malformed) {
    error = malformed.reason;
    return std::nullopt;
  }
}

}  // namespace platform::sandbox_profile
