// Change-request ids checked against a computation written out here: the
// framed byte stream hashed with BLAKE3 directly, the version and variant
// bits set by hand.
#include <blake3.h>
#include <gtest/gtest.h>

#include "norle/engine/carry_changes.h"

namespace norle::engine {
namespace {

using protocol::SymbolId;
using protocol::SymbolKind;
using protocol::SymbolVersion;

// One framed item: the length as 8 little-endian bytes, then the bytes.
std::string item(std::string_view bytes) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>((bytes.size() >> (8 * i)) & 0xFF);
  return out.append(bytes);
}

std::string uuid_of_stream(const std::string& stream) {
  std::uint8_t digest[32];
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, stream.data(), stream.size());
  blake3_hasher_finalize(&hasher, digest, sizeof digest);
  digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x80);
  digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xF];
  }
  return out;
}

SymbolVersion text(std::string t) {
  SymbolVersion v;
  v.text = std::move(t);
  return v;
}

const std::string kAbsent("\0absent", 7);

TEST(ChangeRequestIdTest, IdsAreTheFramedHashWithVersionEight) {
  const SymbolId f{"src/a.rs", "f", SymbolKind::Function};
  const SymbolId file{"notes.txt", "<file>", SymbolKind::File};
  SymbolVersion hashed_only;
  hashed_only.hash = protocol::Hash{};
  const struct {
    SymbolId symbol;
    SymbolVersion base, this_side, other_side;
    std::string texts;  // the three framed texts
  } cases[] = {
      {f, text("fn f() {}"), text("fn f() { 1 }"), text("fn f() { 2 }"),
       item("fn f() {}") + item("fn f() { 1 }") + item("fn f() { 2 }")},
      // Added on both sides: no base text; the sides' hashes take no part.
      {f, {}, text("a"), text("b"), item(kAbsent) + item("a") + item("b")},
      {file, hashed_only, hashed_only, text(""), item(kAbsent) + item(kAbsent) + item("")},
  };
  for (const auto& c : cases) {
    const std::string label = c.symbol.file + "::" + c.symbol.qualified_path;
    const std::string kind(protocol::name(c.symbol.kind));
    EXPECT_EQ(change_request_id(c.symbol, c.base, c.this_side, c.other_side).to_string(),
              uuid_of_stream(item("norle/change-request/v1") + item(label) + item(kind) + c.texts))
        << label;
    EXPECT_EQ(
        server_change_request_id("main", c.symbol, c.base, c.this_side, c.other_side).to_string(),
        uuid_of_stream(item("norle/server-change-request/v1") + item("main") + item(label) +
                       item(kind) + c.texts))
        << label;
  }
  // The sides are ordered: swapping this and other gives another id.
  EXPECT_NE(change_request_id(f, {}, text("a"), text("b")),
            change_request_id(f, {}, text("b"), text("a")));
  EXPECT_NE(change_request_id(f, {}, text("a"), text("b")),
            server_change_request_id("", f, {}, text("a"), text("b")));
}

}  // namespace
}  // namespace norle::engine
