/*
 * Lists a folder and keeps the entries that pass a name check and then a file type check, so only
 * matching names cost an lstat.
 */
#include "render_nodes.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace sandbox {
namespace {

constexpr std::string_view kPrefix = "renderD";

// The size check is needed because all_of holds for an empty range: "renderD" alone would pass.
bool isRenderNodeName(std::string_view name) {
  if (!name.starts_with(kPrefix) || name.size() == kPrefix.size()) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kPrefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::string> renderNodes(std::string_view folder) {
  std::vector<std::string> nodes;
  const std::string base(folder);
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(base.c_str()), ::closedir);
  if (!listing) return nodes;  // no GPU: nothing to grant
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!isRenderNodeName(entry->d_name)) continue;
    const std::string path = base + "/" + entry->d_name;
    struct stat status {};
    // An entry removed since readdir fails lstat and is skipped.
    if (::lstat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode)) nodes.push_back(path);
  }
  // readdir promises no order; this one is by text, so renderD1000 precedes renderD128.
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

}  // namespace sandbox
