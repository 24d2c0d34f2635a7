/*
 * Takes slash-separated paths apart, joins them and resolves links. join, deletingLastComponent,
 * lastComponent and extension work on the text alone. resolvingSymlinks reads links from the disk
 * but keeps components that do not exist, while realPath needs the whole path to exist.
 */
#include "platform/paths.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "platform/user_folders.h"

namespace platform::paths {
namespace {

// The path without separators at its end, "/" staying "/".
std::string_view withoutTrailingSeparators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Drops empty pieces: "/a//b/" gives a and b. Whether the path began at the root is lost, so the
// caller must know it.
std::deque<std::string> components(std::string_view path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Puts components back under the root: a and b give "/a/b".
std::string absolute(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string path;
  for (const auto& part : parts) {
    path.push_back('/');
    path += part;
  }
  return path;
}

// The text a link stores, or absent when `path` is not a link that can be read.
std::optional<std::string> linkTarget(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return std::nullopt;
  // One byte more than the reported size, so a complete read leaves space and can be told from a
  // cut one. A link that reports size 0 starts at 1 byte and grows by doubling.
  std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
  for (;;) {
    ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    // The link grew since lstat: try again with more room.
    target.resize(target.size() * 2);
  }
}

// As many links as the kernel follows in one lookup before it reports a loop.
constexpr int kMaxLinks = 40;

}  // namespace

// An empty left side gives right alone, since a separator would make a relative path absolute.
// Only the end of left is checked: "/a" and "/b" give "/a//b".
std::string join(std::string_view left, std::string_view right) {
  std::string joined(left);
  if (joined.empty()) return std::string(right);
  if (joined.back() != '/') joined.push_back('/');
  joined.append(right);
  return joined;
}

// "/a/b/" gives "/a", "/a" gives "/", and a lone "a" gives the empty string.
std::string deletingLastComponent(std::string_view path) {
  path = withoutTrailingSeparators(path);
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  std::string_view head = path.substr(0, slash);
  while (!head.empty() && head.back() == '/') head.remove_suffix(1);
  return head.empty() ? "/" : std::string(head);
}

std::string lastComponent(std::string_view path) {
  path = withoutTrailingSeparators(path);
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Takes what follows the last dot of the last component: "/x/a.tar.gz" gives "gz"; no dot, or one
// at the end, gives the empty string.
std::string extension(std::string_view path) {
  const std::string last = lastComponent(path);
  const std::size_t dot = last.rfind('.');
  return dot == std::string::npos ? "" : last.substr(dot + 1);
}

// pending holds the components still to look at, resolved those settled so far. If /a/b links to
// "../c", b is taken off again, ".." and "c" go to the front of pending, ".." drops a, and the
// result is "/c". A relative path comes back unchanged.
std::string resolvingSymlinks(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::string(path);
  std::deque<std::string> pending = components(path);
  std::vector<std::string> resolved;
  int linksFollowed = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // Links before this point are already replaced, so ".." leaves the folder a link led to, not
      // the one holding the link. At the root it does nothing.
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(std::move(part));
    auto target = linkTarget(absolute(resolved));
    // Not a link, missing or unreadable: the component stays as written.
    if (!target) continue;
    // The 41st link gives up and returns the path as it came, which ends loops such as a link to
    // itself.
    if (++linksFollowed > kMaxLinks) return std::string(path);
    resolved.pop_back();
    // An absolute target starts again from the root; a relative one continues from the link's
    // folder.
    if (!target->empty() && target->front() == '/') resolved.clear();
    auto inserted = components(*target);
    pending.insert(pending.begin(), inserted.begin(), inserted.end());
  }
  return absolute(resolved);
}

std::optional<std::string> realPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it must go to free.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  std::string result(resolved.get());
  if (result.size() + 1 > kPathBufferBytes) return std::nullopt;
  return result;
}

// Keeps the order of names. Prefix and suffix may overlap: "aba" matches "ab" with "ba".
std::vector<std::string> namesMatching(const std::vector<std::string>& names,
                                       std::string_view prefix, std::string_view suffix) {
  std::vector<std::string> kept;
  for (const auto& name : names) {
    if (name.starts_with(prefix) && name.ends_with(suffix)) kept.push_back(name);
  }
  return kept;
}

void sortByBytes(std::vector<std::string>& names) {
  // std::string compares through char_traits<char>, which orders as unsigned char:
  // plain byte order, whatever the signedness of char.
  std::sort(names.begin(), names.end());
}

}  // namespace platform::paths
