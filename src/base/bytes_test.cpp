/*
 * Pins down the byte layout that the writer produces and the way the reader takes it apart again.
 * One test compares the output with literal bytes, so that a mistake shared by both sides cannot
 * hide in a round trip. The others check the round trip, and that a read on too little data
 * reports what it needed and leaves the position alone.
 */
#include "norle/base/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace norle::base {
namespace {

using namespace std::string_literals;

// Drops the value, so that reads of different types fit the single signature of Case::read.
template <typename T>
Status status_of(Result<T> r) {
  if (r.ok()) return ok_status();
  return std::move(r).error();
}

TEST(ByteWriter, WritesLittleEndianIntegersAndRawBytes) {
  ByteWriter w;
  w.write_u8(0xAB);
  // The bytes of each integer differ, so a wrong order shows: 0x0102 must come out as 02 01.
  w.write_u16(0x0102);
  w.write_u32(0x03040506);
  w.write_u64(0x0708090A0B0C0D0EULL);
  w.write_u64(2);
  // No length is added by write_raw; the 2 written just before serves as the prefix.
  w.write_raw("hi");
  w.write_raw("xyz");
  w.write_u64(0);
  EXPECT_EQ(w.view(),
            "\xAB"
            "\x02\x01"
            "\x06\x05\x04\x03"
            "\x0E\x0D\x0C\x0B\x0A\x09\x08\x07"
            "\x02\x00\x00\x00\x00\x00\x00\x00hi"
            "xyz"
            "\x00\x00\x00\x00\x00\x00\x00\x00"s);
  // The 10 is the eight-byte count together with "hi".
  EXPECT_EQ(w.size(), 1u + 2 + 4 + 8 + 10 + 3 + 8);
}

TEST(ByteReader, ReadsBackWhatTheWriterWrote) {
  ByteWriter w;
  w.write_u8(0xFF);
  w.write_u16(0xFFFE);
  w.write_u32(0xFFFFFFFD);
  w.write_u64(0xFFFFFFFFFFFFFFFCULL);
  // The s suffix keeps the NUL and what follows it, which a plain literal would lose on
  // conversion.
  const std::string text = "text with \0 inside"s;
  w.write_u64(text.size());
  w.write_raw(text);
  w.write_raw("raw");
  std::string data = w.take();

  ByteReader r(data);
  EXPECT_EQ(*r.read_u8(), 0xFF);
  EXPECT_EQ(*r.read_u16(), 0xFFFE);
  EXPECT_EQ(*r.read_u32(), 0xFFFFFFFDu);
  EXPECT_EQ(*r.read_u64(), 0xFFFFFFFFFFFFFFFCULL);
  // 15 is 1 + 2 + 4 + 8, the integers read so far.
  EXPECT_EQ(r.remaining(), data.size() - 15);
  // The inner read runs first, so the length is consumed before the raw read starts.
  EXPECT_EQ(*r.read_raw(*r.read_u64()), text);
  EXPECT_FALSE(r.at_end());
  EXPECT_EQ(r.remaining(), 3u);
  EXPECT_EQ(*r.read_raw(3), "raw");
  EXPECT_TRUE(r.at_end());
  EXPECT_EQ(r.remaining(), 0u);
}

// Each read on too little data fails with the truncation message and
// consumes nothing, so the caller sees the position of the failed read.
TEST(ByteReader, TruncatedReadsFailWithoutMoving) {
  struct Case {
    const char* name;
    std::string data;
    std::function<Status(ByteReader&)> read;
    const char* message;
  };
  const Case cases[] = {
      {"u8 of nothing", "", [](ByteReader& r) { return status_of(r.read_u8()); },
       "unexpected end of data: needed 1 bytes at offset 0, 0 left"},
      {"u16 of 1 byte", "\x01", [](ByteReader& r) { return status_of(r.read_u16()); },
       "unexpected end of data: needed 2 bytes at offset 0, 1 left"},
      {"u32 of 3 bytes", "abc", [](ByteReader& r) { return status_of(r.read_u32()); },
       "unexpected end of data: needed 4 bytes at offset 0, 3 left"},
      {"u64 of 7 bytes", "abcdefg", [](ByteReader& r) { return status_of(r.read_u64()); },
       "unexpected end of data: needed 8 bytes at offset 0, 7 left"},
      {"raw past the end", "ab", [](ByteReader& r) { return status_of(r.read_raw(3)); },
       "unexpected end of data: needed 3 bytes at offset 0, 2 left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteReader r(c.data);
    Status st = c.read(r);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().to_string(), c.message);
    // Nothing may be consumed by the failed read.
    EXPECT_EQ(r.remaining(), c.data.size());
  }
}

TEST(ByteReader, TruncationAfterEarlierReadsNamesItsOffset) {
  const std::string data = "\x01\x02\x03";
  ByteReader r(data);
  // Takes two of the three bytes, so the next read fails at offset 2, and the byte left over can
  // still be read as a u8.
  ASSERT_TRUE(r.read_u16().ok());
  Result<std::uint32_t> v = r.read_u32();
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().to_string(), "unexpected end of data: needed 4 bytes at offset 2, 1 left");
  EXPECT_EQ(r.remaining(), 1u);
  EXPECT_EQ(*r.read_u8(), 3);
  EXPECT_TRUE(r.at_end());
}

}  // namespace
}  // namespace norle::base
