// What the confined program may do with a path, decided on its real path (absolute,
// every link resolved, no "." or ".."). Built from the profile with the Linux
// spellings of its paths and the folders a Linux process needs besides; its /dev
// rule gives only the devices a player needs.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "profile.h"

namespace sandbox {

// The real path of `path`, absent when it has none.
using RealPath = std::function<std::optional<std::string>(const std::string&)>;

class Rules {
 public:
  // `renderNodes`: the GPU's render nodes (render_nodes.h), which the /dev rule gives.
  // `realPath`: how a path's real spelling is found (path_objects.h; none: every path
  // is taken as its own real path), so that the rules do no file-system work of their
  // own.
  explicit Rules(const Profile& profile, const std::vector<std::string>& renderNodes = {},
                 RealPath realPath = {});

  // Opening for reading (a file or a folder's listing).
  bool mayRead(std::string_view path) const;
  // Creating, removing, renaming or linking the path, or writing to it.
  bool mayWrite(std::string_view path) const;
  // Writing the data of an existing file, truncation included.
  bool mayWriteData(std::string_view path) const;
  // Connecting to the local socket at the path: as writing to it.
  bool mayConnect(std::string_view path) const;

  // The socket at `path` may be connected to, outside the write rules.
  void allowSocket(const std::string& path);

  const std::vector<std::string>& readLiterals() const { return readLiterals_; }
  const std::vector<std::string>& readSubpaths() const { return readSubpaths_; }
  const std::vector<std::string>& writeSubpaths() const { return writeSubpaths_; }
  const std::vector<std::string>& writeDataLiterals() const { return writeDataLiterals_; }
  // The sockets that may be connected to outside the write rules.
  const std::set<std::string, std::less<>>& sockets() const { return socketLiterals_; }
  // The devices that take device requests (ioctl) when the program opens them.
  const std::vector<std::string>& ioctlDevices() const { return ioctlDevices_; }

 private:
  std::vector<std::string> readLiterals_;
  std::vector<std::string> readSubpaths_;
  std::vector<std::string> writeSubpaths_;
  std::vector<std::string> writeDataLiterals_;
  std::vector<std::string> ioctlDevices_;
  RealPath realPath_;
  std::set<std::string, std::less<>> readLiteralSet_;
  std::set<std::string, std::less<>> writeDataLiteralSet_;
  std::set<std::string, std::less<>> socketLiterals_;
};

// `path` is `folder` or lies beneath it.
bool isWithin(std::string_view path, std::string_view folder);

}  // namespace sandbox
