// The JSON form of a hash: a string of 64 hex digits, either case when read,
// lower case when written; the same text as an object key.
//
// A string that is no hash fails with the hash parser's message without a
// position of its own: the record that holds the hash positions it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "norle/json/codec.h"
#include "norle/json/diag.h"
#include "norle/protocol/hash.h"

namespace norle::json {

template <>
struct Codec<protocol::Hash> {
  using Hash = protocol::Hash;
  static constexpr Expected expected = Expected::text("a string");

  static bool read(TextReader& r, Hash& out) {
    if (r.peek_ws() != '"') return r.fail_invalid_type(expected);
    std::string_view text;
    if (!r.read_string_view(text)) return false;
    Error err;
    return read_key(text, out, err) || r.fail(std::move(err));
  }
  static bool read(Content&& c, Hash& out, TreeCtx& cx) {
    if (c.kind() != Content::Kind::Str) return cx.fail_invalid_type(c, expected);
    Error err;
    return read_key(c.as_str().view(), out, err) || cx.fail(std::move(err));
  }
  static bool read_key(std::string_view text, Hash& out, Error& err) {
    if (decode(text, out)) return true;
    auto parsed = Hash::from_hex(text);
    if (!parsed.ok()) {
      err = custom(parsed.error().root_message());
      return false;
    }
    out = *parsed;
    return true;
  }

  template <class Sink>
  static void write(Sink& s, const Hash& v) {
    char hex[2 * Hash::kSize];
    s.string(to_hex(v, hex));
  }
  template <class Sink>
  static void write_key(Sink& s, const Hash& v) {
    char hex[2 * Hash::kSize];
    s.key(to_hex(v, hex));
  }

  // "Hash(" and the first 12 hex digits, ")".
  static void diag(DiagWriter& w, const Hash& v) {
    char hex[2 * Hash::kSize];
    std::string& out = w.leaf();
    out.append("Hash(");
    out.append(to_hex(v, hex).substr(0, 12));
    out.push_back(')');
  }

 private:
  // The common case without building a result: 64 hex digits. False for
  // anything else, which from_hex then describes.
  static bool decode(std::string_view text, Hash& out) {
    static constexpr auto kValue = [] {
      std::array<std::int8_t, 256> t{};
      for (auto& v : t) v = -1;
      for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<std::int8_t>(c);
      for (int c = 0; c < 6; ++c) {
        t['a' + c] = static_cast<std::int8_t>(10 + c);
        t['A' + c] = static_cast<std::int8_t>(10 + c);
      }
      return t;
    }();
    if (text.size() != 2 * Hash::kSize) return false;
    int bad = 0;
    for (std::size_t i = 0; i < Hash::kSize; ++i) {
      const int hi = kValue[static_cast<unsigned char>(text[2 * i])];
      const int lo = kValue[static_cast<unsigned char>(text[2 * i + 1])];
      bad |= hi | lo;
      out.bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return bad >= 0;
  }

  static std::string_view to_hex(const Hash& v, char (&buf)[2 * Hash::kSize]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < Hash::kSize; ++i) {
      buf[2 * i] = kDigits[v.bytes[i] >> 4];
      buf[2 * i + 1] = kDigits[v.bytes[i] & 0xF];
    }
    return std::string_view(buf, sizeof buf);
  }
};

}  // namespace norle::json
