// The X authority file: the entry the sandbox runner writes is the one the socket-file
// connection finds, and of a caller's file only an entry for this display and host
// (or any host) counts.
#include <gtest/gtest.h>

#include <string>

#include "authority_file.h"

namespace {

using platform::x11::authorityEntry;
using platform::x11::cookieFor;

// An entry of family `family` for `address`, as xauth writes them.
std::string entry(std::uint16_t family, const std::string& address, const std::string& number,
                  const std::string& protocol, const std::string& data) {
  std::string text;
  text.push_back(static_cast<char>(family >> 8));
  text.push_back(static_cast<char>(family & 0xff));
  for (const std::string* field : {&address, &number, &protocol, &data}) {
    text.push_back(static_cast<char>(field->size() >> 8));
    text.push_back(static_cast<char>(field->size() & 0xff));
    text += *field;
  }
  return text;
}

TEST(AuthorityFile, FindsTheCookieForThisDisplayAndHost) {
  const std::string cookie("\x01\x00\xff", 3);
  EXPECT_EQ(cookieFor(authorityEntry("7", cookie), "7", "vm"), cookie);

  const std::string other = entry(256, "elsewhere", "7", "MIT-MAGIC-COOKIE-1", "no");
  const std::string otherDisplay = entry(256, "vm", "8", "MIT-MAGIC-COOKIE-1", "no");
  const std::string otherProtocol = entry(256, "vm", "7", "XDM-AUTHORIZATION-1", "no");
  const std::string mine = entry(256, "vm", "7", "MIT-MAGIC-COOKIE-1", "yes");
  const std::string anyDisplay = entry(65535, "", "", "MIT-MAGIC-COOKIE-1", "any");
  EXPECT_EQ(cookieFor(other + otherDisplay + otherProtocol + mine, "7", "vm"), "yes");
  EXPECT_EQ(cookieFor(other + anyDisplay + mine, "7", "vm"), "any");
  EXPECT_EQ(cookieFor(other + otherDisplay, "7", "vm"), std::nullopt);
  EXPECT_EQ(cookieFor("", "7", "vm"), std::nullopt);
  // A file cut short ends the search rather than being read past its end.
  EXPECT_EQ(cookieFor(mine.substr(0, mine.size() - 1), "7", "vm"), std::nullopt);
}

}  // namespace
