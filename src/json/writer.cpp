#include "norle/json/writer.h"

#include <charconv>
#include <cmath>

namespace norle::json {

Value* ValueWriter::put(Value v) {
  if (open_.empty()) {
    root_ = std::move(v);
    return &root_;
  }
  Value& parent = *open_.back();
  if (parent.kind() == Value::Kind::Array) {
    Array& a = parent.as_array();
    a.push_back(std::move(v));
    return &a.back();
  }
  return &parent.as_object().insert_or_assign(std::move(key_), std::move(v));
}

void ValueWriter::u128(unsigned __int128 n) {
  if (n <= UINT64_MAX) put(Value(static_cast<std::uint64_t>(n)));
  else put(Value(static_cast<double>(n)));
}

void ValueWriter::f32(float x) {
  if (!std::isfinite(x)) {
    put(Value());
    return;
  }
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, x);
  double d = 0;
  std::from_chars(buf, res.ptr, d);
  put(Value(d));
}

void TextWriter::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: null(); return;
    case Value::Kind::Bool: boolean(v.as_bool()); return;
    case Value::Kind::U64: u64(v.as_u64()); return;
    case Value::Kind::I64: i64(v.as_i64()); return;
    case Value::Kind::F64: f64(v.as_f64()); return;
    case Value::Kind::String: string(v.as_string()); return;
    case Value::Kind::Array:
      begin_array();
      for (const Value& e : v.as_array()) value(e);
      end_array();
      return;
    case Value::Kind::Object:
      begin_object();
      for (const Member& m : v.as_object()) {
        key(m.key);
        value(m.value);
      }
      end_object();
      return;
  }
}

void write_compact(const Value& v, std::string& out) { TextWriter(out).value(v); }

void write_pretty(const Value& v, std::string& out) {
  TextWriter(out, TextWriter::Layout::Pretty).value(v);
}

void write_canonical(const Value& v, std::string& out) { write_compact(v, out); }

}  // namespace norle::json
