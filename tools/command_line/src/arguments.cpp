#include "command_line/arguments.h"

#include <utility>

namespace command_line {

const std::string* Arguments::next() {
  if (failed() || taken_ >= arguments_.size()) return nullptr;
  option_ = taken_++;
  return &arguments_[option_];
}

const std::string* Arguments::value() {
  if (failed()) return nullptr;
  if (taken_ >= arguments_.size() || arguments_[taken_].empty()) {
    fail(option() + " needs a value");
    return nullptr;
  }
  return &arguments_[taken_++];
}

bool Arguments::text(std::string& out) {
  const std::string* v = value();
  if (v == nullptr) return false;
  out = *v;
  return true;
}

bool Arguments::oneOf(std::initializer_list<std::string_view> words, std::size_t& index) {
  const std::string* v = value();
  if (v == nullptr) return false;
  std::size_t at = 0;
  std::string list;
  for (const std::string_view word : words) {
    if (*v == word) {
      index = at;
      return true;
    }
    ++at;
    list += (list.empty() ? "" : " or ") + std::string(word);
  }
  fail(option() + " takes " + list);
  return false;
}

void Arguments::fail(std::string error) {
  if (error_.empty()) error_ = std::move(error);
}

}  // namespace command_line
