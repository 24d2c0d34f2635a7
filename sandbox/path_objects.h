// The objects at the rules' paths, each opened once (O_PATH) before the program starts
// for both things asked of it: its real path, in which the rules are written
// (rules.h), and the descriptor that the kernel's rule on it is made with (landlock.h).
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/unique_fd.h"

namespace sandbox {

class PathObjects {
 public:
  // The real path of `path` (absolute, every link resolved), absent when it has none;
  // the object found is kept for object().
  std::optional<std::string> realPath(const std::string& path);
  // The object at `path`, links followed: the one kept for it, else opened now; -1
  // when nothing is there. Valid until the next call, which may let go of what is kept.
  int object(const std::string& path);
  // Closes what is kept: nothing started later is to hold it.
  void clear();

 private:
  // `path` names `found` (-1 with an empty `found`: nothing); its index in objects_.
  int keep(const std::string& path, platform::UniqueFd found);
  // What `open` gives, the descriptor table made room in when it is full.
  template <typename Open>
  platform::UniqueFd withRoom(Open open);

  std::vector<platform::UniqueFd> objects_;
  std::unordered_map<std::string, int> byPath_;  // an index in objects_, or -1
};

}  // namespace sandbox
