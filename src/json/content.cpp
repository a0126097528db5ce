/*
 * Converts whole trees between Value and Content, recursing over the kind of each node. Both
 * directions take their source as an rvalue and move strings and children out of it, so the source
 * must not be used afterwards. Each container is reserved to its final size before its children
 * are converted, and recursion goes as deep as the tree is nested.
 */
#include "norle/json/content.h"

#include "norle/base/error.h"

namespace norle::json {

void Content::wrong_kind() {
  base::fatal("json::Content accessed as the wrong kind", __FILE__, __LINE__);
}

Content Content::from_value(Value&& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return Content();
    case Value::Kind::Bool:
      return Content(v.as_bool());
    case Value::Kind::U64:
      return Content(v.as_u64());
    case Value::Kind::I64:
      return Content(v.as_i64());
    case Value::Kind::F64:
      return Content(v.as_f64());
    case Value::Kind::String:
      return Content(Str::own(std::move(v).take_string()));
    case Value::Kind::Array: {
      Array& a = v.as_array();
      Seq seq;
      seq.reserve(a.size());
      for (Value& e : a) seq.push_back(from_value(std::move(e)));
      return Content(std::move(seq));
    }
    case Value::Kind::Object: {
      Object& o = v.as_object();
      Map map;
      map.reserve(o.size());
      // Members keep the object's iteration order. Map is filled by push_back, so keys are neither
      // looked up nor compared here.
      for (auto& m : o) {
        map.push_back(Member{Str::own(std::move(m.key)), from_value(std::move(m.value))});
      }
      return Content(std::move(map));
    }
  }
  return Content();
}

Value Content::into_value() && {
  switch (kind()) {
    case Kind::Null:
      return Value();
    case Kind::Bool:
      return Value(as_bool());
    case Kind::U64:
      return Value(as_u64());
    case Kind::I64:
      return Value(as_i64());
    case Kind::F64:
      return Value(as_f64());
    case Kind::Str:
      return Value(std::move(as_str()).take_string());
    case Kind::Seq: {
      Seq& seq = as_seq();
      Array a;
      a.reserve(seq.size());
      for (Content& e : seq) a.push_back(std::move(e).into_value());
      return Value(std::move(a));
    }
    case Kind::Map: {
      Map& map = as_map();
      std::vector<json::Member> members;
      members.reserve(map.size());
      for (Member& m : map) {
        members.push_back(
            json::Member{std::move(m.key).take_string(), std::move(m.value).into_value()});
      }
      // A Content map is a plain list and may hold a key twice, so from_members receives the
      // complete list and decides the final object.
      return Value(Object::from_members(std::move(members)));
    }
  }
  return Value();
}

}  // namespace norle::json
