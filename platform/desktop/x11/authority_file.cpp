/*
 * Writes and reads X authority entries, and picks the cookie for one display out of them.
 * authorityEntry and Reader are the two halves of one format, so a change to the field order or
 * the length encoding must be made in both. The file's text passes from readAuthorityFile through
 * the caller to cookieFor, which cannot tell a missing file from one without a match.
 */
#include "authority_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/unique_fd.h"

namespace platform::x11 {
namespace {

constexpr std::uint16_t kFamilyLocal = 256;
constexpr std::uint16_t kFamilyWild = 65535;
// More than any authority file holds; a larger one is not read.
constexpr std::size_t kMaxFileSize = 1 << 20;

// The length takes two bytes, high byte first, so a field may hold at most 65535 bytes; the
// 18-byte protocol name is preceded by 0 and 18.
void appendCounted(std::string& text, std::string_view field) {
  text.push_back(static_cast<char>((field.size() >> 8) & 0xff));
  text.push_back(static_cast<char>(field.size() & 0xff));
  text.append(field);
}

// Takes values off the front of a view, so the text must outlive the reader and the fields it
// returns.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool done() const { return text_.empty(); }
  std::optional<std::uint16_t> number() {
    if (text_.size() < 2) return std::nullopt;
    // Without the unsigned casts a byte of 0x80 or more could sign-extend and spoil the value;
    // bytes 1 and 0 give 256.
    const auto value = static_cast<std::uint16_t>((static_cast<unsigned char>(text_[0]) << 8) |
                                                  static_cast<unsigned char>(text_[1]));
    text_.remove_prefix(2);
    return value;
  }
  std::optional<std::string_view> field() {
    const auto length = number();
    if (!length || text_.size() < *length) return std::nullopt;
    const std::string_view value = text_.substr(0, *length);
    text_.remove_prefix(*length);
    return value;
  }

 private:
  std::string_view text_;
};

}  // namespace

std::string authorityEntry(std::string_view number, std::string_view cookie) {
  std::string text;
  text.push_back(static_cast<char>(kFamilyWild >> 8));
  text.push_back(static_cast<char>(kFamilyWild & 0xff));
  // The address can stay empty because cookieFor does not compare it for the wild family.
  appendCounted(text, "");
  appendCounted(text, number);
  appendCounted(text, kCookieProtocol);
  appendCounted(text, cookie);
  return text;
}

std::optional<std::string> cookieFor(std::string_view text, std::string_view number,
                                     std::string_view host) {
  Reader reader(text);
  while (!reader.done()) {
    const auto family = reader.number();
    const auto address = reader.field();
    const auto display = reader.field();
    const auto protocol = reader.field();
    const auto data = reader.field();
    // After a cut-off entry the start of the next one is unknown, so the search ends here; a match
    // in an earlier entry has already been returned.
    if (!family || !address || !display || !protocol || !data) return std::nullopt;
    const bool hostMatches =
        *family == kFamilyWild || (*family == kFamilyLocal && *address == host);
    if (hostMatches && (display->empty() || *display == number) && *protocol == kCookieProtocol)
      return std::string(*data);
  }
  return std::nullopt;
}

std::string readAuthorityFile() {
  std::string path;
  // An empty XAUTHORITY counts as unset, but a named file that cannot be opened does not lead to
  // the one in the home folder.
  if (const char* named = std::getenv("XAUTHORITY"); named != nullptr && *named != '\0') {
    path = named;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    path = std::string(home) + "/.Xauthority";
  } else {
    return {};
  }
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (!file) return {};
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(file.get(), buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kMaxFileSize) return {};
  }
  // A read error discards what was read so far, so a partial file is not searched.
  return got < 0 ? std::string() : text;
}

}  // namespace platform::x11
