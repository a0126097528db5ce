// The text type of generic JSON values.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "norle/json/block.h"

namespace norle::json {

// An immutable text: up to 15 bytes inline, longer ones in a heap block of
// their exact size.
class String {
 public:
  String() noexcept { raw_[15] = 0; }
  String(std::string_view s) { init(s.data(), s.size()); }       // NOLINT
  String(const char* s) : String(std::string_view(s)) {}         // NOLINT
  String(const std::string& s) : String(std::string_view(s)) {}  // NOLINT
  // A long text's block cut from `arena`.
  String(std::string_view s, detail::BlockArena& arena) {
    // A text of 15 bytes leaves the arena untouched; one of 16 takes a block of exactly 16 bytes
    // from it.
    if (s.size() <= 15)
      init(s.data(), s.size());
    else
      init_heap(static_cast<char*>(arena.alloc(s.size())), s.data(), s.size());
  }
  String(const String& other) { init(other.data(), other.size()); }
  String(String&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    // Zeroing the last byte turns the source into an empty inline text, so its destructor does not
    // free the block that now belongs here.
    other.raw_[15] = 0;
  }
  String& operator=(const String& other) {
    if (this != &other) *this = String(other);
    return *this;
  }
  String& operator=(String&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(raw_, other.raw_, sizeof raw_);
      other.raw_[15] = 0;
    }
    return *this;
  }
  ~String() { release(); }

  // The new text is built before the old block is released, so `s` may view this string's own
  // bytes.
  void assign(std::string_view s) { *this = String(s); }

  // The bytes have no terminating zero, inline or on the heap, so use them together with size().
  const char* data() const { return large() ? heap_ptr() : raw_; }
  std::size_t size() const { return large() ? heap_size() : static_cast<std::uint8_t>(raw_[15]); }
  bool empty() const { return size() == 0; }
  std::string_view view() const {
    return large() ? std::string_view(heap_ptr(), heap_size())
                   : std::string_view(raw_, static_cast<std::uint8_t>(raw_[15]));
  }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  // The heap block of a long text, else null.
  const char* heap_block() const { return large() ? heap_ptr() : nullptr; }

  friend bool operator==(const String& a, std::string_view b) { return a.view() == b; }

 private:
  static_assert(std::endian::native == std::endian::little);
  // An inline text keeps its length, 0 to 15, in that same byte, so 0xFF can't be mistaken for
  // one.
  static constexpr std::uint8_t kHeap = 0xFF;  // last byte of a heap text

  bool large() const { return static_cast<std::uint8_t>(raw_[15]) == kHeap; }
  char* heap_ptr() const {
    char* p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
  }
  std::size_t heap_size() const {
    std::uint64_t n;
    std::memcpy(&n, raw_ + 8, sizeof n);
    return n & ((std::uint64_t{1} << 56) - 1);
  }
  void init(const char* p, std::size_t n) {
    if (n <= 15) {
      // An empty view may have a null pointer, which memcpy must not be given even for zero bytes.
      if (n != 0) std::memcpy(raw_, p, n);
      raw_[15] = static_cast<char>(n);
      return;
    }
    init_heap(static_cast<char*>(detail::new_block(n)), p, n);
  }
  void init_heap(char* h, const char* p, std::size_t n) {
    std::memcpy(h, p, n);
    // For n = 20 the word is 0xFF00000000000014; stored little-endian at offset 8, its top byte
    // lands in raw_[15], where large() looks, and heap_size() masks it off again.
    std::uint64_t tagged = n | (std::uint64_t{kHeap} << 56);
    std::memcpy(raw_, &h, sizeof h);
    std::memcpy(raw_ + 8, &tagged, sizeof tagged);
  }
  void release() {
    if (large()) detail::free_block(heap_ptr());
  }

  alignas(8) char raw_[16];
};

}  // namespace norle::json
