// The error of the change engine: state building, the diff and applying and
// carrying operations all fail with an ApplyError inside a base::Error.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "norle/base/error.h"
#include "norle/engine/store_error.h"
#include "norle/json/describe.h"
#include "norle/protocol/states/symbol.h"
#include "norle/protocol/states/symbol_id_json.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::engine {

// Texts (the display form) name an id by its label "<file>::<qualified
// path>" and a hash by its 64 hex digits.
struct ApplyError {
  // "<symbol> changed: expected <expected>, found <actual>"
  struct BaseHashMismatch {
    protocol::SymbolId symbol;
    protocol::Hash expected;
    protocol::Hash actual;
    friend bool operator==(const BaseHashMismatch&, const BaseHashMismatch&) = default;
  };
  // "symbol not found: <id>"
  struct MissingSymbol {
    protocol::SymbolId id;
    friend bool operator==(const MissingSymbol&, const MissingSymbol&) = default;
  };
  // "anchor not found: <id>"
  struct MissingAnchor {
    protocol::SymbolId id;
    friend bool operator==(const MissingAnchor&, const MissingAnchor&) = default;
  };
  // "parent not found: <id>"
  struct MissingParent {
    protocol::SymbolId id;
    friend bool operator==(const MissingParent&, const MissingParent&) = default;
  };
  // "<id> cannot contain symbols"
  struct ParentNotContainer {
    protocol::SymbolId id;
    friend bool operator==(const ParentNotContainer&, const ParentNotContainer&) = default;
  };
  // "file not found: <path>"
  struct MissingFile {
    std::string path;
    friend bool operator==(const MissingFile&, const MissingFile&) = default;
  };
  // "file already exists: <path>"
  struct FileExists {
    std::string path;
    friend bool operator==(const FileExists&, const FileExists&) = default;
  };
  // "blob not in store: <hash>"
  struct MissingBlob {
    protocol::Hash hash;
    friend bool operator==(const MissingBlob&, const MissingBlob&) = default;
  };
  // "invalid path: <text>"
  struct InvalidPath {
    std::string text;
    friend bool operator==(const InvalidPath&, const InvalidPath&) = default;
  };
  // "invalid operation: <text>"
  struct InvalidOp {
    std::string text;
    friend bool operator==(const InvalidOp&, const InvalidOp&) = default;
  };
  // "unsupported operation: <text>"
  struct Unsupported {
    std::string text;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };
  // The store error's own text, nothing added.
  struct Store {
    StoreError error;
    friend bool operator==(const Store&, const Store&) = default;
  };

  std::variant<BaseHashMismatch, MissingSymbol, MissingAnchor, MissingParent, ParentNotContainer,
               MissingFile, FileExists, MissingBlob, InvalidPath, InvalidOp, Unsupported, Store>
      v;

  // Whether the object store failed (it lacks a blob or could not be
  // read), rather than the operations not applying.
  bool is_store_failure() const;
  // The display form, one line without a line end.
  std::string text() const;
  // The variant name and its fields by name, e.g.
  // `BaseHashMismatch { symbol: SymbolId { .. }, expected: Hash(..), actual: Hash(..) }`.
  std::string diagnostic() const;

  friend bool operator==(const ApplyError&, const ApplyError&) = default;
};

template <std::same_as<ApplyError> E>
constexpr auto describe(json::Tag<E>) {
  using namespace json::schema;
  return external<E>(
      "ApplyError",
      alt<typename E::BaseHashMismatch>("BaseHashMismatch", "BaseHashMismatch",
                                        req("symbol", &E::BaseHashMismatch::symbol),
                                        req("expected", &E::BaseHashMismatch::expected),
                                        req("actual", &E::BaseHashMismatch::actual)),
      newtype_alt<typename E::MissingSymbol, &E::MissingSymbol::id>("MissingSymbol",
                                                                    "MissingSymbol"),
      newtype_alt<typename E::MissingAnchor, &E::MissingAnchor::id>("MissingAnchor",
                                                                    "MissingAnchor"),
      newtype_alt<typename E::MissingParent, &E::MissingParent::id>("MissingParent",
                                                                    "MissingParent"),
      newtype_alt<typename E::ParentNotContainer, &E::ParentNotContainer::id>("ParentNotContainer",
                                                                              "ParentNotContainer"),
      newtype_alt<typename E::MissingFile, &E::MissingFile::path>("MissingFile", "MissingFile"),
      newtype_alt<typename E::FileExists, &E::FileExists::path>("FileExists", "FileExists"),
      newtype_alt<typename E::MissingBlob, &E::MissingBlob::hash>("MissingBlob", "MissingBlob"),
      newtype_alt<typename E::InvalidPath, &E::InvalidPath::text>("InvalidPath", "InvalidPath"),
      newtype_alt<typename E::InvalidOp, &E::InvalidOp::text>("InvalidOp", "InvalidOp"),
      newtype_alt<typename E::Unsupported, &E::Unsupported::text>("Unsupported", "Unsupported"),
      newtype_alt<typename E::Store, &E::Store::error>("Store", "Store"));
}
NORLE_JSON_DECLARE(ApplyError);

// Carries an ApplyError inside a base::Error; its message is the text, and
// the errno of a store's `Io` failure is its cause (Error::find<OsError>).
class ApplyFailure final : public base::ErrorPayload {
 public:
  explicit ApplyFailure(ApplyError error);
  const ApplyError& error() const { return error_; }
  std::string message() const override { return error_.text(); }
  const base::ErrorPayload* cause() const override { return os_ ? &*os_ : nullptr; }

 private:
  ApplyError error_;
  std::optional<base::OsError> os_;
};

// A base::Error whose payload is `error`.
base::Error apply_error(ApplyError error);
// The ApplyError a base::Error carries, or null.
const ApplyError* find_apply_error(const base::Error& error);

// The engine's form of a failed store call: `Store` with the StoreError the
// error carries; an error without one (from another ObjectStore) becomes
// `Store` of `Io` with the error's text (and errno).
base::Error apply_error_from_store(const base::Error& error);

}  // namespace norle::engine
