// A display of the test's own: Xvfb started on a display number that it picks free
// itself (-displayfd), with no window manager, stopped when the object goes. Tests
// use it through the OnADisplay fixture (support/x11_client.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace test {

class Xvfb {
 public:
  // Null, with the reason in `missing`, where Xvfb is not installed. Throws when it
  // is installed but does not come up. `arguments` go to Xvfb besides its own (a
  // server that demands a cookie: "-auth FILE"; one without an extension:
  // "-extension NAME").
  static std::unique_ptr<Xvfb> start(std::string& missing,
                                     const std::vector<std::string>& arguments = {});
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb();

  // ":N"
  const std::string& name() const { return name_; }

 private:
  Xvfb(std::unique_ptr<Subprocess> process, std::string name)
      : process_(std::move(process)), name_(std::move(name)) {}
  std::unique_ptr<Subprocess> process_;
  std::string name_;
};

}  // namespace test
