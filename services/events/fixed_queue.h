#pragma once
// A first-in first-out queue of fixed capacity that never allocates, so interrupt-level code
// may add to it. Adding to a full queue is refused and leaves it as it was.

#include <array>
#include <cstddef>

namespace varno {

template <typename T, std::size_t Capacity>
class FixedQueue {
 public:
  static constexpr std::size_t capacity = Capacity;

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

  bool push(T item) {
    if (count_ == Capacity) {
      return false;
    }
    items_[(first_ + count_) % Capacity] = item;
    ++count_;
    return true;
  }

  // The oldest item; the queue must not be empty.
  T pop() {
    T item = items_[first_];
    first_ = (first_ + 1) % Capacity;
    --count_;
    return item;
  }

  bool contains(const T& item) const {
    for (std::size_t i = 0; i < count_; ++i) {
      if (items_[(first_ + i) % Capacity] == item) {
        return true;
      }
    }
    return false;
  }

  // Takes every `item` out, keeping the others in their order.
  void remove(const T& item) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      const T current = items_[(first_ + i) % Capacity];
      if (!(current == item)) {
        items_[(first_ + kept) % Capacity] = current;
        ++kept;
      }
    }
    count_ = kept;
  }

  void clear() {
    first_ = 0;
    count_ = 0;
  }

 private:
  std::array<T, Capacity> items_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

}  // namespace varno
