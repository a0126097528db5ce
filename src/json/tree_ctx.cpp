/*
 * Turns a Content node into the Found that describes it: a scalar or string brings its value
 * along, a string as a view, while a sequence or map is reported by kind alone.
 */
#include "norle/json/tree_ctx.h"

namespace norle::json {

Found found_of(const Content& c) {
  switch (c.kind()) {
    case Content::Kind::Null:
      return Found::null();
    case Content::Kind::Bool:
      return Found::boolean(c.as_bool());
    case Content::Kind::U64:
      return Found::unsigned_int(c.as_u64());
    case Content::Kind::I64:
      return Found::signed_int(c.as_i64());
    case Content::Kind::F64:
      return Found::floating(c.as_f64());
    case Content::Kind::Str:
      return Found::string(c.as_str().view());
    case Content::Kind::Seq:
      return Found::sequence();
    case Content::Kind::Map:
      return Found::map();
  }
  return Found::null();
}

}  // namespace norle::json
