// Little-endian binary encoding.
//
// ByteWriter appends fixed-width little-endian integers and raw bytes to a
// string it owns. ByteReader reads the same encoding back from a view; every
// read is checked and reports truncation instead of reading past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "norle/base/error.h"

namespace norle::base {

// Takes the next piece of some content; fails when it cannot be kept.
using ByteSink = std::function<Status(std::string_view piece)>;

class ByteWriter {
 public:
  ByteWriter() = default;

  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  void write_u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void write_u16(std::uint16_t v) { write_le(v, 2); }
  void write_u32(std::uint32_t v) { write_le(v, 4); }
  void write_u64(std::uint64_t v) { write_le(v, 8); }
  // The bytes as they are, with no length.
  void write_raw(std::string_view bytes) { out_.append(bytes); }

  std::size_t size() const { return out_.size(); }
  std::string_view view() const { return out_; }
  // Hands over the bytes written; the writer is left empty.
  std::string take() {
    std::string out = std::move(out_);
    out_.clear();
    return out;
  }

 private:
  void write_le(std::uint64_t v, int width) {
    char buf[8];
    for (int i = 0; i < width; ++i) buf[i] = static_cast<char>(v >> (8 * i));
    out_.append(buf, width);
  }

  std::string out_;
};

// Reads from a view that must outlive the reader. A failed read returns the
// error "unexpected end of data: ..." (naming the bytes needed, the offset
// and the bytes left) and leaves the position where it was, so a truncated
// read consumes nothing.
class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : data_(data) {}

  Result<std::uint8_t> read_u8() {
    if (remaining() < 1) return truncated(1);
    return static_cast<std::uint8_t>(data_[pos_++]);
  }
  Result<std::uint16_t> read_u16() {
    if (remaining() < 2) return truncated(2);
    return static_cast<std::uint16_t>(read_le(2));
  }
  Result<std::uint32_t> read_u32() {
    if (remaining() < 4) return truncated(4);
    return static_cast<std::uint32_t>(read_le(4));
  }
  Result<std::uint64_t> read_u64() {
    if (remaining() < 8) return truncated(8);
    return read_le(8);
  }
  // The next `count` bytes, as a view into the data.
  Result<std::string_view> read_raw(std::size_t count);

  std::size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ == data_.size(); }

 private:
  std::uint64_t read_le(int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
      v |= std::uint64_t{static_cast<std::uint8_t>(data_[pos_ + i])} << (8 * i);
    }
    pos_ += width;
    return v;
  }
  // The truncation error for a read of `needed` bytes at `at`.
  Error truncated(std::uint64_t needed, std::size_t at) const;
  Error truncated(std::uint64_t needed) const { return truncated(needed, pos_); }

  std::string_view data_;
  std::size_t pos_ = 0;
};

}  // namespace norle::base
