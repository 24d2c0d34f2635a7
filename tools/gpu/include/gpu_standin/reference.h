// A strong reference to one object of the C GPU tables (contracts/kobal/gpu_abi.h):
// holds one reference and releases it when destroyed. Move-only; `share` makes a
// second reference explicitly.
#pragma once

#include <utility>

namespace gpu_standin {

template <typename Object>
class Reference {
 public:
  Reference() = default;
  // Takes a reference of its own on a borrowed object.
  static Reference retain(Object* object) {
    if (object != nullptr) object->isa->retain(object);
    return Reference(object);
  }
  // Takes over the caller's reference (an object that a "new" entry returned).
  static Reference adopt(Object* object) { return Reference(object); }

  Reference(Reference&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Reference& operator=(Reference&& other) noexcept {
    if (this != &other) {
      Reference dropped(std::move(*this));
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  ~Reference() {
    if (object_ != nullptr) object_->isa->release(object_);
  }

  Reference share() const { return retain(object_); }
  Object* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit Reference(Object* object) : object_(object) {}
  Object* object_ = nullptr;
};

}  // namespace gpu_standin
