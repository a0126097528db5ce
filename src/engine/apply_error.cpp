/*
 * Turns each kind of ApplyError into text and carries it through base::Error and back. apply_error
 * wraps the value in an ApplyFailure, and find_apply_error later finds that failure inside the
 * error. Failures of the object store enter through apply_error_from_store, which makes them the
 * Store kind.
 */
#include "norle/engine/apply_error.h"

#include "norle/json/diag.h"
#include "norle/json/json.h"

namespace norle::engine {

std::string ApplyError::text() const {
  using E = ApplyError;
  struct Text {
    std::string operator()(const E::BaseHashMismatch& e) const {
      return e.symbol.label() + " changed: expected " + e.expected.to_hex() + ", found " +
             e.actual.to_hex();
    }
    std::string operator()(const E::MissingSymbol& e) const {
      return "symbol not found: " + e.id.label();
    }
    std::string operator()(const E::MissingAnchor& e) const {
      return "anchor not found: " + e.id.label();
    }
    std::string operator()(const E::MissingParent& e) const {
      return "parent not found: " + e.id.label();
    }
    std::string operator()(const E::ParentNotContainer& e) const {
      return e.id.label() + " cannot contain symbols";
    }
    std::string operator()(const E::MissingFile& e) const { return "file not found: " + e.path; }
    std::string operator()(const E::FileExists& e) const {
      return "file already exists: " + e.path;
    }
    std::string operator()(const E::MissingBlob& e) const {
      return "blob not in store: " + e.hash.to_hex();
    }
    std::string operator()(const E::InvalidPath& e) const { return "invalid path: " + e.text; }
    std::string operator()(const E::InvalidOp& e) const { return "invalid operation: " + e.text; }
    std::string operator()(const E::Unsupported& e) const {
      return "unsupported operation: " + e.text;
    }
    std::string operator()(const E::Store& e) const { return e.error.text(); }
  };
  // The visitor needs an overload for each alternative of v, so a new kind without a text does not
  // compile.
  return std::visit(Text{}, v);
}

std::string ApplyError::diagnostic() const {
  std::string out;
  json::write_diag(out, *this);
  return out;
}

// Reads error_ and not the parameter, which has been moved from by then. Only a Store error sets
// os_.
ApplyFailure::ApplyFailure(ApplyError error) : error_(std::move(error)) {
  if (const auto* store = std::get_if<ApplyError::Store>(&error_.v)) os_ = store->error.os_error();
}

base::Error apply_error(ApplyError error) {
  return base::Error::of<ApplyFailure>(std::move(error));
}

bool ApplyError::is_store_failure() const {
  return std::holds_alternative<MissingBlob>(v) || std::holds_alternative<Store>(v);
}

// Null when the error holds no ApplyFailure. The pointer refers into that failure, so keep the
// error alive while using it.
const ApplyError* find_apply_error(const base::Error& error) {
  const auto* failure = error.find<ApplyFailure>();
  return failure ? &failure->error() : nullptr;
}

// A StoreError found in the error is kept as it is; any other error is first turned into one by
// store_io_failure.
base::Error apply_error_from_store(const base::Error& error) {
  if (const StoreError* store = find_store_error(error)) {
    return apply_error({ApplyError::Store{*store}});
  }
  return apply_error({ApplyError::Store{{store_io_failure(error)}}});
}

NORLE_JSON_DEFINE(ApplyError);

}  // namespace norle::engine
