// The growable array behind generic JSON arrays and objects.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "norle/json/block.h"

namespace norle::json {

namespace detail {

// By the iterator category, so that move iterators over a vector count
// (their C++20 concept is only input_iterator).
template <class It>
inline constexpr bool is_random_access =
    std::is_base_of_v<std::random_access_iterator_tag,
                      typename std::iterator_traits<It>::iterator_category>;

// A growable array of T in one heap block (see block.h); 16 bytes.
template <class T>
class FlatVector {
 public:
  FlatVector() noexcept = default;
  FlatVector(std::initializer_list<T> items) {
    reserve(items.size());
    for (const T& e : items) new (data_ + size_++) T(e);
  }
  template <class It>
  requires std::derived_from<typename std::iterator_traits<It>::iterator_category,
                             std::input_iterator_tag>
  FlatVector(It first, It last) {
    if constexpr (detail::is_random_access<It>) reserve(static_cast<std::size_t>(last - first));
    for (; first != last; ++first) emplace_back(*first);
  }
  // The elements of [first, last) moved in, their block cut from `arena`.
  template <class It>
  FlatVector(It first, It last, BlockArena& arena) {
    reserve(static_cast<std::size_t>(last - first), arena);
    for (; first != last; ++first) new (data_ + size_++) T(*first);
  }
  FlatVector(const FlatVector& other) {
    reserve(other.size_);
    for (const T& e : other) new (data_ + size_++) T(e);
  }
  FlatVector(FlatVector&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        cap_(std::exchange(other.cap_, 0)) {}
  FlatVector& operator=(FlatVector other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(cap_, other.cap_);
    return *this;
  }
  ~FlatVector() {
    clear();
    free_block(data_);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  void reserve(std::size_t n) {
    if (n > cap_) regrow(n);
  }
  // The same for a vector that holds no block yet, the block cut from
  // `arena`.
  void reserve(std::size_t n, BlockArena& arena) {
    static_assert(alignof(T) <= 8, "blocks are aligned for 8 bytes");
    if (n == 0) return;
    if (n > UINT32_MAX) too_large();
    data_ = static_cast<T*>(arena.alloc(n * sizeof(T)));
    cap_ = static_cast<std::uint32_t>(n);
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == cap_) {
      // Built before the old elements move: args may refer to one of them.
      T item(std::forward<Args>(args)...);
      regrow(cap_ == 0 ? 4 : 2 * static_cast<std::size_t>(cap_));
      return *new (data_ + size_++) T(std::move(item));
    }
    return *new (data_ + size_++) T(std::forward<Args>(args)...);
  }
  void push_back(T item) { emplace_back(std::move(item)); }
  // Inserts at `pos`, shifting the later elements; returns the new element.
  T& insert(std::size_t pos, T item) {
    emplace_back(std::move(item));
    for (std::size_t i = size_ - 1; i > pos; --i) std::swap(data_[i], data_[i - 1]);
    return data_[pos];
  }
  void erase(std::size_t pos) {
    for (std::size_t i = pos; i + 1 < size_; ++i) data_[i] = std::move(data_[i + 1]);
    data_[--size_].~T();
  }
  // Drops the elements from `n` on.
  void truncate(std::size_t n) {
    while (size_ > n) {
      --size_;
      // Freeing reads each block's header: fetch the ones a few steps ahead.
      if constexpr (requires(const T& t) { heap_block_of(t); }) {
        if (size_ >= n + 2) __builtin_prefetch(heap_block_of(data_[size_ - 2]));
      }
      data_[size_].~T();
    }
  }
  void clear() { truncate(0); }

  friend bool operator==(const FlatVector& a, const FlatVector& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i) {
      if (!(a.data_[i] == b.data_[i])) return false;
    }
    return true;
  }

 private:
  [[noreturn]] static void too_large();
  void regrow(std::size_t n) {
    static_assert(alignof(T) <= 8, "blocks are aligned for 8 bytes");
    if (n > UINT32_MAX) too_large();
    T* fresh = static_cast<T*>(new_block(n * sizeof(T)));
    for (std::size_t i = 0; i < size_; ++i) {
      new (fresh + i) T(std::move(data_[i]));
      data_[i].~T();
    }
    free_block(data_);
    data_ = fresh;
    cap_ = static_cast<std::uint32_t>(n);
  }

  T* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t cap_ = 0;
};

[[noreturn]] void container_too_large();
template <class T>
void FlatVector<T>::too_large() {
  container_too_large();
}

}  // namespace detail

}  // namespace norle::json
