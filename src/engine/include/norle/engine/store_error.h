// The kinds of stored objects and the error of every object-store operation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "norle/base/error.h"
#include "norle/json/describe.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::engine {

// Each kind keeps its objects in a folder of its own.
enum class ObjectKind : std::uint8_t { Blob, Changeset, State };

// "blobs", "changesets", "states".
std::string_view folder_name(ObjectKind kind);
// "Blob", "Changeset", "State": the kind as messages name it.
std::string_view kind_name(ObjectKind kind);

template <std::same_as<ObjectKind> K>
constexpr auto describe(json::Tag<K>) {
  return json::schema::unit_enum<K>("ObjectKind", {
                                                      {K::Blob, "blob", "Blob"},
                                                      {K::Changeset, "changeset", "Changeset"},
                                                      {K::State, "state", "State"},
                                                  });
}
NORLE_JSON_DECLARE(ObjectKind);

// StoreError::Io. Declared outside StoreError, since a nested type with a
// default member initializer is not default-constructible before the end of
// the enclosing class, which its variant needs.
struct StoreIoFailure {
  std::string text;
  // The failure's errno, 0 when it had none; kept out of the text and the
  // JSON form, so that a caller can still tell a full disk, say.
  int os_code = 0;
  friend bool operator==(const StoreIoFailure&, const StoreIoFailure&) = default;
};

struct StoreError {
  // A file-system failure, by its text.
  using Io = StoreIoFailure;
  // The object's bytes do not belong to its key.
  struct Corrupt {
    ObjectKind kind = ObjectKind::Blob;
    protocol::Hash key;
    friend bool operator==(const Corrupt&, const Corrupt&) = default;
  };
  // The JSON reader refused the object's bytes.
  struct Decode {
    std::string text;
    friend bool operator==(const Decode&, const Decode&) = default;
  };
  std::variant<Io, Corrupt, Decode> v;

  // "object store I/O error: <text>", "corrupt <kind name> object <key as
  // 64 hex digits>", "cannot decode object: <text>".
  std::string text() const;
  // The variant name and its fields: `Corrupt { kind: Blob, key: Hash(..) }`.
  std::string diagnostic() const;
  // The errno of an `Io` failure that has one.
  std::optional<base::OsError> os_error() const;

  friend bool operator==(const StoreError&, const StoreError&) = default;
};

template <std::same_as<StoreError> E>
constexpr auto describe(json::Tag<E>) {
  using namespace json::schema;
  return external<E>("StoreError", newtype_alt<typename E::Io, &E::Io::text>("Io", "Io"),
                     alt<typename E::Corrupt>("Corrupt", "Corrupt", req("kind", &E::Corrupt::kind),
                                              req("key", &E::Corrupt::key)),
                     newtype_alt<typename E::Decode, &E::Decode::text>("Decode", "Decode"));
}
NORLE_JSON_DECLARE(StoreError);

// Carries a StoreError inside a base::Error; its message is the error's
// text, and the errno of an `Io` failure is its cause (Error::find<OsError>).
class StoreFailure final : public base::ErrorPayload {
 public:
  explicit StoreFailure(StoreError error) : error_(std::move(error)), os_(error_.os_error()) {}
  const StoreError& error() const { return error_; }
  std::string message() const override { return error_.text(); }
  const base::ErrorPayload* cause() const override { return os_ ? &*os_ : nullptr; }

 private:
  StoreError error_;
  std::optional<base::OsError> os_;
};

// A base::Error whose payload is `error`.
base::Error store_error(StoreError error);
// `Io` with the whole text of `cause` and the errno of its OsError, if any.
StoreError::Io store_io_failure(const base::Error& cause);
// The StoreError a base::Error carries, or null.
const StoreError* find_store_error(const base::Error& error);

}  // namespace norle::engine
