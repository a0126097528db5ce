// Entry points of JSON reading and writing for every type with a codec:
// described records and enums, and the leaves and containers of codec.h.
//
// Reading fails with the reading error as the error's message (" at line L
// column C" appended on the text path when positioned); the json::Error
// itself is the payload (`err.find<json::ErrorPayload>()`). Nothing of a
// value survives a failed read.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "norle/base/error.h"
#include "norle/json/codec.h"
#include "norle/json/content.h"
#include "norle/json/describe.h"
#include "norle/json/diag.h"
#include "norle/json/error.h"
#include "norle/json/read_text.h"
#include "norle/json/read_tree.h"
#include "norle/json/text_reader.h"
#include "norle/json/tree_ctx.h"
#include "norle/json/value.h"
#include "norle/json/write.h"
#include "norle/json/writer.h"

namespace norle::json {

namespace detail {
// One value of type T from a whole input of that kind: the value, then only
// whitespace ("trailing characters" otherwise; an empty input "EOF while
// parsing a value").
template <class T>
base::Result<T> read_whole(std::string_view input, Input kind) {
  TextReader r(input, kind);
  T out{};
  if (!Codec<T>::read(r, out) || !r.finish()) return to_base_error(r.take_error());
  return out;
}
}  // namespace detail

// A whole text (a message, a log line).
template <class T>
base::Result<T> from_text(std::string_view text) {
  return detail::read_whole<T>(text, Input::Text);
}

// A whole file's bytes.
template <class T>
base::Result<T> from_bytes(std::string_view bytes) {
  return detail::read_whole<T>(bytes, Input::Bytes);
}

// The buffered path: a Content read as T, consumed.
template <class T>
base::Result<T> from_content(Content&& c) {
  TreeCtx cx(TreeCtx::Mode::Buffered);
  T out{};
  if (!Codec<T>::read(std::move(c), out, cx)) return to_base_error(cx.take_error());
  return out;
}

// The value path: a generic value read as T, consumed.
template <class T>
base::Result<T> from_value(Value&& v) {
  TreeCtx cx(TreeCtx::Mode::Value);
  T out{};
  if (!Codec<T>::read(Content::from_value(std::move(v)), out, cx))
    return to_base_error(cx.take_error());
  return out;
}

// Appends the compact text of `v` (no whitespace outside strings).
template <class T>
void to_compact(const T& v, std::string& out) {
  TextWriter w(out, TextWriter::Layout::Compact);
  Codec<T>::write(w, v);
}

// Appends the pretty text of `v` (two spaces per level).
template <class T>
void to_pretty(const T& v, std::string& out) {
  TextWriter w(out, TextWriter::Layout::Pretty);
  Codec<T>::write(w, v);
}

// The value form of `v`: the generic value its compact text reads as.
template <class T>
Value to_value(const T& v) {
  ValueWriter w;
  Codec<T>::write(w, v);
  return w.take();
}

}  // namespace norle::json

// The plain functions of NORLE_JSON_DECLARE(T) (describe.h), instantiating
// T's engines here; in T's namespace, in one .cpp.
#define NORLE_JSON_DEFINE(T)                                                          \
  bool json_read(::norle::json::Tag<T>, ::norle::json::TextReader& r, T& out) {       \
    return ::norle::json::read_described(r, out);                                     \
  }                                                                                   \
  bool json_read(::norle::json::Tag<T>, ::norle::json::Content&& c, T& out,           \
                 ::norle::json::TreeCtx& cx) {                                        \
    return ::norle::json::read_described(std::move(c), out, cx);                      \
  }                                                                                   \
  void json_write(::norle::json::Tag<T>, ::norle::json::TextWriter& s, const T& v) {  \
    ::norle::json::write_described(s, v);                                             \
  }                                                                                   \
  void json_write(::norle::json::Tag<T>, ::norle::json::ValueWriter& s, const T& v) { \
    ::norle::json::write_described(s, v);                                             \
  }                                                                                   \
  void json_diag(::norle::json::Tag<T>, ::norle::json::DiagWriter& w, const T& v) {   \
    ::norle::json::diag_detail::described(w, ::norle::json::description<T>, v);       \
  }                                                                                   \
  static_assert(::norle::json::Declared<T>, "NORLE_JSON_DECLARE(" #T ") is in T's header")
