// What the read-only mirror remembers between steps, in ".norle/mirror":
// "state.json", the head it last showed and the last run of its command,
// and "changed.txt", the paths the command's last run was told about.
//
// state.json is pretty JSON, two-space indent, keys in the order of the
// records below, absent values as null and no line end after the closing
// brace. Reading takes the keys in any order and skips unknown ones;
// "head", "updated_at", "ran" and "exit_code" may be missing or null.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "norle/base/error.h"
#include "norle/base/time.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/json/diag.h"
#include "norle/json/number_format.h"

namespace norle::watcher {

// Override tag for the run's exit code, a std::int32_t.
struct AsExitCode {};

// A run's duration in seconds: read from any number, written null when not
// finite.
struct Seconds {
  double value = 0;

  friend bool operator==(const Seconds&, const Seconds&) = default;
};

// The last run of the mirror's command.
struct Ran {
  std::string head;    // the head it ran for, 64 hex digits
  base::Timestamp at;  // when it ended
  // None when it could not be started or waited for, or ended by a signal.
  std::optional<std::int32_t> exit_code;
  Seconds secs;  // how long it ran

  friend bool operator==(const Ran&, const Ran&) = default;
};

struct MirrorState {
  std::string workstream;                     // empty in the empty state
  std::optional<std::string> head;            // the head last shown, 64 hex digits
  std::optional<base::Timestamp> updated_at;  // when a change was last reported
  std::optional<Ran> ran;

  friend bool operator==(const MirrorState&, const MirrorState&) = default;
};

}  // namespace norle::watcher

namespace norle::json {

template <>
struct codec_value<watcher::AsExitCode> {
  using type = std::int32_t;
};

template <>
struct Codec<watcher::AsExitCode> : detail::IntegerCodec<std::int32_t, Codec<watcher::AsExitCode>> {
  static constexpr Expected expected = Expected::text("i32");
};

template <>
struct Codec<watcher::Seconds> {
  using Seconds = watcher::Seconds;
  static constexpr Expected expected = Expected::text("f64");
  static bool read(TextReader& r, Seconds& out) {
    if (!detail::starts_number(r.peek_ws())) return r.fail_invalid_type(expected);
    Number n;
    if (!r.read_number(n)) return false;
    out.value = as_double(n);
    return true;
  }
  static bool read(Content&& c, Seconds& out, TreeCtx& cx) {
    Number n;
    if (!detail::number_of(c, n)) return cx.fail_invalid_type(c, expected);
    out.value = as_double(n);
    return true;
  }
  template <class Sink>
  static void write(Sink& s, const Seconds& v) {
    s.f64(v.value);
  }
  static void diag(DiagWriter& w, const Seconds& v) { append_float(w.leaf(), v.value); }

 private:
  static double as_double(const Number& n) {
    switch (n.kind) {
      case Number::Kind::U64:
        return static_cast<double>(n.u);
      case Number::Kind::I64:
        return static_cast<double>(n.i);
      case Number::Kind::F64:
        return n.f;
    }
    return n.f;
  }
};

}  // namespace norle::json

namespace norle::watcher {

template <std::same_as<Ran> R>
constexpr auto describe(json::Tag<R>) {
  using namespace json::schema;
  return record<R>("Ran", req("head", &R::head), req("at", &R::at),
                   opt<std::optional<AsExitCode>>("exit_code", &R::exit_code),
                   req("secs", &R::secs));
}
NORLE_JSON_DECLARE(Ran);

template <std::same_as<MirrorState> M>
constexpr auto describe(json::Tag<M>) {
  using namespace json::schema;
  return record<M>("MirrorState", req("workstream", &M::workstream), opt("head", &M::head),
                   opt("updated_at", &M::updated_at), opt("ran", &M::ran));
}
NORLE_JSON_DECLARE(MirrorState);

// <root>/.norle/mirror/state.json
std::filesystem::path mirror_state_path(const std::filesystem::path& root);
// <root>/.norle/mirror/changed.txt
std::filesystem::path changed_list_path(const std::filesystem::path& root);

// The state file's record; the empty state when the file is missing,
// unreadable or not a state. Never fails.
MirrorState load_mirror_state(const std::filesystem::path& root);

// The state file's text for `state`.
std::string mirror_state_text(const MirrorState& state);

// Replaces the state file with `state`, creating its folder.
base::Status save_mirror_state(const std::filesystem::path& root, const MirrorState& state);

// Replaces changed.txt with `paths` (sorted, each once), each followed by
// "\n". A failed write removes an older list, so none is left that does not
// match the run about to start; the write's error is the result.
base::Status write_changed_list(const std::filesystem::path& root,
                                const std::vector<std::string>& paths);

}  // namespace norle::watcher
