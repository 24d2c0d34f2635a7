/*
 * Assembles a BPF program in two passes. The emitting calls append instructions to code_; jumps go
 * in with zero offsets and are noted in jumps_ with their target labels, while place() ties a
 * label to the index of the instruction added next. finish() then fills the offsets into a copy,
 * leaving the builder unchanged. A label must be placed after the jumps that name it, since a jump
 * can only go forward.
 */
#include "filter_builder.h"

#include <algorithm>
#include <limits>
#include <string>

#include "failure.h"

namespace sandbox::seccomp {
namespace {

[[noreturn]] void refuse(const std::string& reason) {
  throw Failure("cannot build the system-call filter: " + reason);
}

}  // namespace

FilterBuilder::Label FilterBuilder::label() {
  places_.push_back(kUnplaced);
  return Label{places_.size() - 1};
}

void FilterBuilder::place(Label label) {
  if (label.id >= places_.size() || places_[label.id] != kUnplaced)
    refuse("a label is placed twice");
  places_[label.id] = code_.size();
}

void FilterBuilder::load(std::uint32_t offset) {
  code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset));
}

void FilterBuilder::andWith(std::uint32_t mask) {
  code_.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, mask));
}

void FilterBuilder::ret(std::uint32_t action) {
  code_.push_back(BPF_STMT(BPF_RET | BPF_K, action));
}

void FilterBuilder::jumpIfEqual(std::uint32_t value, Label ifTrue, Label ifFalse) {
  jump(BPF_JEQ, value, ifTrue, ifFalse);
}

void FilterBuilder::returnIfAtLeast(std::uint32_t value, std::uint32_t action) {
  // A smaller number skips the return: jt becomes 0 and jf becomes 1, which lands just after it.
  const Label below = label();
  jump(BPF_JGE, value, kNext, below);
  ret(action);
  place(below);
}

void FilterBuilder::switchOn(std::vector<Case> cases, Label otherwise) {
  if (cases.empty()) refuse("a switch without cases");
  // Sorting lets branch() halve the cases by value and brings equal values side by side, where
  // adjacent_find sees them.
  std::sort(cases.begin(), cases.end(),
            [](const Case& a, const Case& b) { return a.value < b.value; });
  const auto twice = std::adjacent_find(
      cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.value == b.value; });
  if (twice != cases.end()) refuse(std::to_string(twice->value) + " has two cases");
  branch(cases, otherwise);
}

void FilterBuilder::branch(std::span<const Case> cases, Label otherwise) {
  // Up to this many cases are tested in turn: splitting them further would take as
  // many comparisons and more instructions.
  constexpr std::size_t kTestedInTurn = 3;
  if (cases.size() > kTestedInTurn) {
    // With eight cases, numbers from the fifth value up go to the upper half, and each half of
    // four splits again into pairs: at most four comparisons.
    const std::size_t half = cases.size() / 2;
    const Label upper = label();
    jump(BPF_JGE, cases[half].value, upper, kNext);
    // The lower half must come right after the comparison, because kNext falls into it.
    branch(cases.first(half), otherwise);
    place(upper);
    branch(cases.subspan(half), otherwise);
    return;
  }
  // The last test alone names otherwise; the earlier ones fall through to the test after them.
  for (std::size_t i = 0; i < cases.size(); ++i)
    jumpIfEqual(cases[i].value, cases[i].to, i + 1 == cases.size() ? otherwise : kNext);
}

void FilterBuilder::jump(std::uint16_t comparison, std::uint32_t value, Label ifTrue,
                         Label ifFalse) {
  jumps_.push_back(Jump{code_.size(), ifTrue, ifFalse});
  code_.push_back(BPF_JUMP(static_cast<std::uint16_t>(BPF_JMP | comparison | BPF_K), value, 0, 0));
}

std::vector<sock_filter> FilterBuilder::finish() const {
  if (code_.empty() || code_.size() > BPF_MAXINSNS)
    refuse(std::to_string(code_.size()) + " instructions");
  std::vector<sock_filter> code = code_;
  for (const Jump& jump : jumps_) {
    auto offset = [&](Label target) -> std::uint8_t {
      // Checked before the range test below, which would refuse kNext for its id of SIZE_MAX.
      if (target.id == kNext.id) return 0;
      if (target.id >= places_.size() || places_[target.id] == kUnplaced)
        refuse("a label is never placed");
      const std::size_t to = places_[target.id];
      if (to <= jump.at) refuse("a jump at " + std::to_string(jump.at) + " goes back");
      if (to >= code_.size()) refuse("a jump at " + std::to_string(jump.at) + " goes past the end");
      // The offset counts from the instruction after the jump: from 10 to 14 it is 3.
      const std::size_t distance = to - jump.at - 1;
      if (distance > std::numeric_limits<std::uint8_t>::max()) {
        refuse("a jump at " + std::to_string(jump.at) + " is " + std::to_string(distance) +
               " instructions long, more than 255");
      }
      return static_cast<std::uint8_t>(distance);
    };
    code[jump.at].jt = offset(jump.ifTrue);
    code[jump.at].jf = offset(jump.ifFalse);
  }
  return code;
}

}  // namespace sandbox::seccomp
