// The JSON form of a hash: a string of 64 hex digits, either case when read,
// lower case when written; the same text as an object key.
//
// A string that is no hash fails with the hash parser's message without a
// position of its own: the record that holds the hash positions it.
#pragma once

#include <string>
#include <string_view>

#include "norle/base/hex.h"
#include "norle/json/codec.h"
#include "norle/json/diag.h"
#include "norle/protocol/values/hash.h"

namespace norle::json {

template <>
struct Codec<protocol::Hash> {
  using Hash = protocol::Hash;
  static constexpr Expected expected = Expected::text("a string");

  static bool read(TextReader& r, Hash& out) {
    if (r.peek_ws() != '"') return r.fail_invalid_type(expected);
    // The digits decoded where they lie; any other string takes the full
    // string read and its errors.
    if (r.take_string_of(2 * Hash::kSize,
                         [&](std::string_view hex) { return base::hex_decode_to(hex, out.bytes); }))
      return true;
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
    if (base::hex_decode_to(text, out.bytes)) return true;
    err = custom(Hash::from_hex(text).error().root_message());
    return false;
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
  static std::string_view to_hex(const Hash& v, char (&buf)[2 * Hash::kSize]) {
    base::hex_encode_to(v.bytes, buf);
    return std::string_view(buf, sizeof buf);
  }
};

}  // namespace norle::json
