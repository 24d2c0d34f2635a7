// A classic BPF program for the system-call filter, written with labels instead of
// counted jump offsets: each jump names where it goes, and finish() works out the
// offsets once every instruction is known.
#pragma once

#include <linux/filter.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sandbox::seccomp {

class FilterBuilder {
 public:
  // A place in the program, made by label() and fixed by place().
  struct Label {
    std::size_t id;
  };
  // Where a jump goes on without jumping: the next instruction.
  static constexpr Label kNext{SIZE_MAX};

  Label label();
  // The next instruction added is the one `label` stands for. Throws Failure for a
  // label placed before.
  void place(Label label);

  void load(std::uint32_t offset);
  void andWith(std::uint32_t mask);
  void ret(std::uint32_t action);
  // To `ifTrue` when the loaded number is `value`, else to `ifFalse`.
  void jumpIfEqual(std::uint32_t value, Label ifTrue, Label ifFalse = kNext);
  // Ends with `action` when the loaded number is at least `value`.
  void returnIfAtLeast(std::uint32_t value, std::uint32_t action);

  struct Case {
    std::uint32_t value;
    Label to;
  };
  // To the label of the case whose value the loaded number is, else to `otherwise`,
  // through a balanced tree of comparisons: any number takes a handful of
  // instructions, where a chain would test the cases one by one. The kernel runs the
  // filter on every call it does not know the answer to, and once for every call
  // number when the filter is installed, to learn the calls it may let through
  // without running it. Throws Failure for no case or a value given twice.
  void switchOn(std::vector<Case> cases, Label otherwise);

  // The program with every jump's offset. Throws Failure when a label was never
  // placed, when a jump would go back, to the end or further than an
  // offset can say (255 instructions), or when the program is longer than the kernel
  // takes: a filter that cannot be built as written is never installed.
  std::vector<sock_filter> finish() const;

 private:
  static constexpr std::size_t kUnplaced = SIZE_MAX;

  void jump(std::uint16_t comparison, std::uint32_t value, Label ifTrue, Label ifFalse);
  void branch(std::span<const Case> cases, Label otherwise);

  struct Jump {
    std::size_t at;  // the instruction
    Label ifTrue;
    Label ifFalse;
  };
  std::vector<sock_filter> code_;
  std::vector<std::size_t> places_;  // by label id: the instruction, or kUnplaced
  std::vector<Jump> jumps_;
};

}  // namespace sandbox::seccomp
