// JSON writers: text (compact or pretty) and the value form.
//
// Both writers are sinks with one set of calls, so code templated on the
// sink writes a record either way:
//
//   begin_object(), then per member key(k) and one value, then end_object();
//   begin_array(), then the elements, then end_array();
//   values: null(), boolean(b), u64(n), i64(n), u128(n), f64(x), f32(x),
//   string(s), value(v) for a whole generic Value, or a nested object or
//   array.
//
// A writer receives exactly one top-level value. The calls must nest
// properly; writers do not check it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "norle/json/escape.h"
#include "norle/json/number_format.h"
#include "norle/json/value.h"

namespace norle::json {

// Appends JSON text to a string.
//
// Compact: no whitespace outside strings. Pretty: two spaces per level; a
// line feed and the indent before every member and element, ": " after a
// key, a line feed and the outer indent before the closing bracket of a
// non-empty container; an empty object or array is "{}" or "[]". No line
// feed after the top-level value. Strings are escaped by
// write_json_string; floats are laid out by append_json_float
// (non-finite values as null).
class TextWriter {
 public:
  enum class Layout : std::uint8_t { Compact, Pretty };

  explicit TextWriter(std::string& out, Layout layout = Layout::Compact)
      : out_(out), pretty_(layout == Layout::Pretty) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  void key(std::string_view k) {
    before_item();
    write_json_string(out_, k);
    if (pretty_)
      out_.append(": ", 2);
    else
      out_.push_back(':');
    after_key_ = true;
  }

  void null() {
    scalar_start();
    out_.append("null", 4);
  }
  void boolean(bool b) {
    scalar_start();
    if (b)
      out_.append("true", 4);
    else
      out_.append("false", 5);
  }
  void u64(std::uint64_t n) {
    scalar_start();
    append_u64(out_, n);
  }
  void i64(std::int64_t n) {
    scalar_start();
    append_i64(out_, n);
  }
  void u128(unsigned __int128 n) {
    scalar_start();
    append_u128(out_, n);
  }
  void f64(double x) {
    scalar_start();
    append_json_float(out_, x);
  }
  void f32(float x) {
    scalar_start();
    append_json_float(out_, x);
  }
  void string(std::string_view s) {
    scalar_start();
    write_json_string(out_, s);
  }
  void value(const Value& v);

 private:
  void newline() {
    out_.push_back('\n');
    out_.append(2 * depth_, ' ');
  }
  // Separator and indent before a member or an element.
  void before_item() {
    if (has_items_) out_.push_back(',');
    if (pretty_) newline();
  }
  void before_value() {
    if (after_key_)
      after_key_ = false;
    else if (depth_ > 0)
      before_item();
  }
  void scalar_start() {
    before_value();
    has_items_ = true;
  }
  void open(char bracket) {
    before_value();
    out_.push_back(bracket);
    ++depth_;
    has_items_ = false;
  }
  void close(char bracket) {
    --depth_;
    if (pretty_ && has_items_) newline();
    out_.push_back(bracket);
    has_items_ = true;
  }

  std::string& out_;
  std::size_t depth_ = 0;
  bool pretty_;
  bool has_items_ = false;  // in the innermost open container
  bool after_key_ = false;
};

// Builds a generic Value from the sink calls: the value that reading the
// compact text of the same calls would give. Objects order their keys; a
// key written twice keeps the later value. A u128 above the u64 range
// becomes the nearest double, an f32 the double of its shortest digits
// (0.1f gives 0.1), a non-finite float null.
class ValueWriter {
 public:
  ValueWriter() = default;
  ValueWriter(const ValueWriter&) = delete;
  ValueWriter& operator=(const ValueWriter&) = delete;

  void begin_object() { open_.push_back(put(Value(Object()))); }
  void end_object() { open_.pop_back(); }
  void begin_array() { open_.push_back(put(Value(Array()))); }
  void end_array() { open_.pop_back(); }
  void key(std::string_view k) { key_.assign(k); }

  void null() { put(Value()); }
  void boolean(bool b) { put(Value(b)); }
  void u64(std::uint64_t n) { put(Value(n)); }
  void i64(std::int64_t n) { put(Value(n)); }
  void u128(unsigned __int128 n);
  void f64(double x) { put(Value(x)); }
  void f32(float x);
  void string(std::string_view s) { put(Value(s)); }
  void value(const Value& v) { put(v); }

  // The finished top-level value; the writer is left empty.
  Value take() { return std::move(root_); }

 private:
  Value* put(Value v);

  Value root_;
  std::vector<Value*> open_;  // the open containers, innermost last
  std::string key_;           // the key of the next member
};

// Append the compact or pretty text of `v` (keys in byte order).
void write_compact(const Value& v, std::string& out);
void write_pretty(const Value& v, std::string& out);

// Appends the canonical text of `v`, the form that is hashed: compact, the
// keys of every object in ascending unsigned byte order.
void write_canonical(const Value& v, std::string& out);

}  // namespace norle::json
