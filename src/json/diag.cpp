/*
 * Writes a Value as debug text in which each node names its kind, such as Number(1) or Array
 * [Null]. Scalars are appended to the string that leaf() returns, while containers hand their
 * elements to items, which adds the brackets and separators.
 */
#include "norle/json/diag.h"

namespace norle::json::diag_detail {

void value(DiagWriter& w, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      w.write("Null");
      return;
    case Value::Kind::Bool:
      w.leaf().append(v.as_bool() ? "Bool(true)" : "Bool(false)");
      return;
    case Value::Kind::U64:
    case Value::Kind::I64:
    case Value::Kind::F64: {
      std::string& out = w.leaf();
      out.append("Number(");
      // All three number kinds share the Number wrapper; only the digits differ, so 1 gives
      // Number(1) and 1.0 gives Number(1.0).
      if (v.kind() == Value::Kind::U64) {
        append_u64(out, v.as_u64());
      } else if (v.kind() == Value::Kind::I64) {
        append_i64(out, v.as_i64());
      } else {
        append_json_float(out, v.as_f64());
      }
      out.push_back(')');
      return;
    }
    case Value::Kind::String: {
      std::string& out = w.leaf();
      out.append("String(");
      write_diag_string(out, v.as_string());
      out.push_back(')');
      return;
    }
    case Value::Kind::Array:
      w.write("Array ");
      // The callback must wrap each element in one item call, because separators and indentation
      // are placed per item.
      items(w, "[", "]", false, [&](auto&& item) {
        for (const Value& e : v.as_array()) item([&] { value(w, e); });
      });
      return;
    case Value::Kind::Object:
      w.write("Object ");
      items(w, "{", "}", false, [&](auto&& item) {
        for (const Member& m : v.as_object()) {
          item([&] {
            write_diag_string(w.leaf(), m.key);
            w.write(": ");
            value(w, m.value);
          });
        }
      });
      return;
  }
}

}  // namespace norle::json::diag_detail
