/*
 * Pins the wording of the engine's two error types, both the display text and the diagnostic form,
 * and checks how a store error travels inside a `base::Error` and becomes an `ApplyError`.
 * Expected hashes are built from a single repeated byte, so their hexadecimal form can be written
 * down without computing anything.
 */
#include <gtest/gtest.h>

#include "norle/engine/apply_error.h"
#include "norle/engine/store_error.h"

namespace norle::engine {
namespace {

using protocol::Hash;
using protocol::SymbolId;
using protocol::SymbolKind;
using E = ApplyError;

// Repeating one byte gives a predictable print: 0x11 shows as 64 times the digit 1, which is
// `k11`, and 0x22 as `k22`.
Hash filled(std::uint8_t byte) {
  Hash h;
  h.bytes.fill(byte);
  return h;
}

const std::string k11(64, '1');
const std::string k22 = [] {
  std::string s;
  for (int i = 0; i < 32; ++i) s += "22";
  return s;
}();

// A wrapped store error prints its own text without a prefix. A missing blob counts as a store
// failure, while a missing file is a verdict on the operations.
TEST(ApplyErrorTest, DisplayTexts) {
  const SymbolId f{"src/a.rs", "f", SymbolKind::Function};
  const StoreError corrupt{StoreError::Corrupt{ObjectKind::Blob, filled(0x22)}};
  const struct {
    ApplyError error;
    std::string text;
    // Only the store's own failures are no verdict on the operations.
    bool store_failure = false;
  } cases[] = {
      {{E::BaseHashMismatch{f, filled(0x11), filled(0x22)}},
       "src/a.rs::f changed: expected " + k11 + ", found " + k22},
      {{E::MissingSymbol{f}}, "symbol not found: src/a.rs::f"},
      {{E::MissingAnchor{f}}, "anchor not found: src/a.rs::f"},
      {{E::MissingParent{f}}, "parent not found: src/a.rs::f"},
      {{E::ParentNotContainer{f}}, "src/a.rs::f cannot contain symbols"},
      {{E::MissingFile{"x"}}, "file not found: x"},
      {{E::FileExists{"x"}}, "file already exists: x"},
      {{E::MissingBlob{filled(0x11)}}, "blob not in store: " + k11, true},
      {{E::InvalidPath{"/a: '/a' is absolute"}}, "invalid path: /a: '/a' is absolute"},
      {{E::InvalidOp{"two creates"}}, "invalid operation: two creates"},
      {{E::Unsupported{"legacy TextEdit"}}, "unsupported operation: legacy TextEdit"},
      {{E::Store{corrupt}}, "corrupt Blob object " + k22, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.is_store_failure(), c.store_failure) << c.text;
  }
}

TEST(StoreErrorTest, DisplayTexts) {
  EXPECT_EQ(StoreError{StoreError::Io{"disk full"}}.text(), "object store I/O error: disk full");
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces.
  EXPECT_EQ((StoreError{StoreError::Corrupt{ObjectKind::Changeset, filled(0x11)}}.text()),
            "corrupt Changeset object " + k11);
  EXPECT_EQ((StoreError{StoreError::Corrupt{ObjectKind::State, filled(0x11)}}.text()),
            "corrupt State object " + k11);
  EXPECT_EQ(StoreError{StoreError::Decode{"bad"}}.text(), "cannot decode object: bad");
}

TEST(ErrorDiagnosticsTest, NameTheVariantAndItsFields) {
  const SymbolId f{"a.rs", "f", SymbolKind::Function};
  // Diagnostics shorten a hash to its first 12 hexadecimal digits, where the display text prints
  // all 64.
  EXPECT_EQ((ApplyError{E::BaseHashMismatch{f, filled(0x11), filled(0x22)}}.diagnostic()),
            "BaseHashMismatch { symbol: SymbolId { file: \"a.rs\", qualified_path: \"f\", kind: "
            "Function }, expected: Hash(111111111111), actual: Hash(222222222222) }");
  EXPECT_EQ(ApplyError{E::MissingFile{"x"}}.diagnostic(), "MissingFile(\"x\")");
  EXPECT_EQ(
      (ApplyError{E::Store{{StoreError::Corrupt{ObjectKind::Blob, filled(0x11)}}}}.diagnostic()),
      "Store(Corrupt { kind: Blob, key: Hash(111111111111) })");
  EXPECT_EQ(StoreError{StoreError::Io{"x"}}.diagnostic(), "Io(\"x\")");
}

TEST(ErrorPayloadTest, TravelInsideBaseErrors) {
  base::Error stored = store_error({StoreError::Decode{"bad"}});
  EXPECT_EQ(stored.to_string(), "cannot decode object: bad");
  base::Error wrapped = apply_error_from_store(stored);
  ASSERT_NE(find_apply_error(wrapped), nullptr);
  // The original variant and its message survive the wrapping, so callers can still tell a decode
  // failure from other store failures.
  EXPECT_EQ(*find_apply_error(wrapped), (ApplyError{E::Store{{StoreError::Decode{"bad"}}}}));
  EXPECT_EQ(wrapped.to_string(), "cannot decode object: bad");

  // An error of another store implementation keeps its text.
  base::Error foreign = apply_error_from_store(base::Error("no route"));
  // A plain error without a `StoreError` inside is reported as an I/O failure, hence the added
  // prefix before "no route".
  EXPECT_EQ(foreign.to_string(), "object store I/O error: no route");
}

}  // namespace
}  // namespace norle::engine
