// The context of a read from a tree (a Content): which path it is, and the
// one error slot. Tree errors carry no position.
#pragma once

#include <cstdint>
#include <utility>

#include "norle/json/content.h"
#include "norle/json/error.h"

namespace norle::json {

// The <found> of a content value (texts viewed, not copied).
Found found_of(const Content& c);

struct TreeCtx {
  // Buffered: the body of an internally tagged enum read from text or
  // bytes. Value: a Content converted from a generic Value (keys sorted and
  // unique). A few rules differ (too-long arrays, unit payloads, integer
  // tags, array struct payloads).
  enum class Mode : std::uint8_t { Buffered, Value };

  explicit TreeCtx(Mode m = Mode::Buffered) : mode(m), tags_by_index(m == Mode::Buffered) {}

  Mode mode;
  // Whether a tag may give its variant's position: always on the buffered
  // path; on the value path inside the body of an internally tagged enum or
  // of a record with a flattened member, which are buffered content
  // whichever path they came by (only the outermost tags must be texts).
  bool tags_by_index;

  // A context of the same path and place, with an empty error slot.
  TreeCtx fresh() const {
    TreeCtx c(mode);
    c.tags_by_index = tags_by_index;
    return c;
  }

  bool failed() const { return failed_; }
  const Error& error() const { return err_; }
  // Puts `e` into the slot unless it holds an error already; returns false.
  bool fail(Error e) {
    if (!failed_) {
      err_ = std::move(e);
      failed_ = true;
    }
    return false;
  }
  // "invalid type: <found c>, expected <e>".
  bool fail_invalid_type(const Content& c, const Expected& e) {
    return fail(invalid_type(found_of(c), e));
  }
  Error take_error() {
    failed_ = false;
    return std::exchange(err_, Error());
  }

 private:
  Error err_;
  bool failed_ = false;
};

}  // namespace norle::json
