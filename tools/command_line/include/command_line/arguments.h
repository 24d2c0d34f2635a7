// A program's arguments, taken one at a time by its option parser. An option's value
// is the argument after it; the first error stops the walk and is the one reported.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace command_line {

// `text` as a whole number (or, for a floating-point Number, a finite number) from
// `low` to `high`; false, leaving `out` alone, for anything else.
template <typename Number>
bool parseNumber(std::string_view text, Number low, Number high, Number& out) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if constexpr (std::is_floating_point_v<Number>) {
    if (!std::isfinite(value)) return false;
  }
  if (!(value >= low) || !(value <= high)) return false;
  out = value;
  return true;
}

class Arguments {
 public:
  explicit Arguments(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  // The next argument; null at the end, or once an error is set.
  const std::string* next();

  // The option's next value (the argument after the last one taken); null, with the
  // error "NAME needs a value", when there is none or it is empty.
  const std::string* value();
  // The option's value into `out`; false with the error set when there is none.
  bool text(std::string& out);
  // The option's value as a number from `low` to `high` into `out`; otherwise the
  // error "NAME takes `what`".
  template <typename Number>
  bool number(Number low, Number high, Number& out, std::string_view what) {
    const std::string* v = value();
    if (v == nullptr) return false;
    if (parseNumber(*v, low, high, out)) return true;
    fail(option() + " takes " + std::string(what));
    return false;
  }

  // The option's value as one of `words`, whose index goes to `index`; otherwise the
  // error "NAME takes A or B".
  bool oneOf(std::initializer_list<std::string_view> words, std::size_t& index);

  // The argument that next() took last (an option, when it has values).
  const std::string& option() const { return arguments_[option_]; }
  // Sets the error, unless one is set already.
  void fail(std::string error);
  const std::string& error() const { return error_; }
  bool failed() const { return !error_.empty(); }

 private:
  const std::vector<std::string>& arguments_;
  std::size_t taken_ = 0;   // arguments taken so far, values included
  std::size_t option_ = 0;  // the one next() took last
  std::string error_;
};

}  // namespace command_line
