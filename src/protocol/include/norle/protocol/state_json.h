// JSON forms of workstream states and state manifests.
//
// A workstream state is {"id", "files"}, both required: the stored id and an
// object from canonical file key to file state, written in ascending byte
// order of the keys. Reading takes the stored id as it is (it is not
// recomputed) and then checks every entry in key order as
// WorkstreamState::try_from_raw does; the first refusal's text is the
// reading error. Reading and type errors name the form "RawWorkstreamState";
// the diagnostic text prints "WorkstreamState".
//
// A state manifest is {"id", "files"}, both required, "files" an object from
// file key to the file's hash. Nothing is checked beyond the values' forms.
//
// In both, a key given twice in "files" keeps its later value.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/file_state_json.h"
#include "norle/protocol/hash_json.h"
#include "norle/protocol/state_manifest.h"
#include "norle/protocol/workstream_state.h"

namespace norle::protocol::detail {

// A text-keyed map with the transparent comparator, read through the map
// codec of the same entries (the nodes are spliced over, not copied) and
// written in key order.
template <class T>
struct TextKeyedMapCodec {
  using Map = std::map<std::string, T, std::less<>>;
  using Plain = std::map<std::string, T>;
  static constexpr json::Expected expected = json::Codec<Plain>::expected;

  static bool read(json::TextReader& r, Map& out) {
    Plain plain;
    if (!json::Codec<Plain>::read(r, plain)) return false;
    out.clear();
    out.merge(plain);
    return true;
  }
  static bool read(json::Content&& c, Map& out, json::TreeCtx& cx) {
    Plain plain;
    if (!json::Codec<Plain>::read(std::move(c), plain, cx)) return false;
    out.clear();
    out.merge(plain);
    return true;
  }
  template <class Sink>
  static void write(Sink& s, const Map& v) {
    s.begin_object();
    for (const auto& [key, value] : v) {
      s.key(key);
      json::Codec<T>::write(s, value);
    }
    s.end_object();
  }
};

}  // namespace norle::protocol::detail

namespace norle::json {

// A shared file state: read as a file state, written as the state it points
// to (never null in the model).
template <>
struct Codec<std::shared_ptr<const protocol::FileState>> {
  using Ptr = std::shared_ptr<const protocol::FileState>;
  static bool read(TextReader& r, Ptr& out) {
    auto file = std::make_shared<protocol::FileState>();
    if (!Codec<protocol::FileState>::read(r, *file)) return false;
    out = std::move(file);
    return true;
  }
  static bool read(Content&& c, Ptr& out, TreeCtx& cx) {
    auto file = std::make_shared<protocol::FileState>();
    if (!Codec<protocol::FileState>::read(std::move(c), *file, cx)) return false;
    out = std::move(file);
    return true;
  }
  template <class Sink>
  static void write(Sink& s, const Ptr& v) {
    Codec<protocol::FileState>::write(s, *v);
  }
};

template <>
struct Codec<protocol::StateFiles>
    : protocol::detail::TextKeyedMapCodec<std::shared_ptr<const protocol::FileState>> {};

template <>
struct Codec<protocol::ManifestFiles> : protocol::detail::TextKeyedMapCodec<protocol::Hash> {};

}  // namespace norle::json

namespace norle::protocol {

constexpr auto describe(json::Tag<WorkstreamState>) {
  using W = WorkstreamState;
  using namespace json::d;
  return record<W>("WorkstreamState", req("id", &W::id), req("files", &W::files))
      .error_name("RawWorkstreamState")
      .after_read([](W& state) { return state.validate(); });
}

constexpr auto describe(json::Tag<StateManifest>) {
  using M = StateManifest;
  using namespace json::d;
  return record<M>("StateManifest", req("id", &M::id), req("files", &M::files));
}

}  // namespace norle::protocol
