#include "norle/json/value.h"

#include <algorithm>
#include <cstring>

#include "norle/base/error.h"

namespace norle::json {
namespace {

// Unsigned byte order; the first byte decides most comparisons inline.
inline bool key_less(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) {
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  }
  return a < b;  // char_traits<char> compares as unsigned char
}

inline bool member_less(const Member& m, std::string_view key) { return key_less(m.key, key); }

// Puts members[order[i]] at position i, moving each member once.
void permute(std::vector<Member>& members, const std::uint8_t* order) {
  const std::size_t n = members.size();
  bool placed[64] = {};
  for (std::size_t i = 0; i < n; ++i) {
    if (placed[i] || order[i] == i) continue;
    Member held = std::move(members[i]);
    std::size_t j = i;
    for (;;) {
      placed[j] = true;
      std::size_t from = order[j];
      if (from == i) {
        members[j] = std::move(held);
        break;
      }
      members[j] = std::move(members[from]);
      j = from;
    }
  }
}

// Sorts by key, keeping members of equal keys in their order.
void stable_sort_by_key(std::vector<Member>& members) {
  const std::size_t n = members.size();
  if (n <= 64) {
    // Insertion sort of positions; members move once, only if out of order.
    std::uint8_t order[64];
    std::string_view keys[64];
    bool sorted = true;
    for (std::size_t i = 0; i < n; ++i) {
      keys[i] = members[i].key;
      std::size_t j = i;
      while (j > 0 && key_less(keys[i], keys[order[j - 1]])) {
        order[j] = order[j - 1];
        --j;
      }
      order[j] = static_cast<std::uint8_t>(i);
      if (j != i) sorted = false;
    }
    if (!sorted) permute(members, order);
    return;
  }
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return key_less(a.key, b.key); });
}

}  // namespace

void Value::wrong_kind() { base::fatal("json::Value accessed as the wrong kind", __FILE__, __LINE__); }

Value::Value(const Value& other) : kind_(other.kind_) {
  switch (kind_) {
    case Kind::Null: break;
    case Kind::Bool: b_ = other.b_; break;
    case Kind::U64: u_ = other.u_; break;
    case Kind::I64: i_ = other.i_; break;
    case Kind::F64: f_ = other.f_; break;
    case Kind::String: new (&s_) std::string(other.s_); break;
    case Kind::Array: new (&a_) Array(other.a_); break;
    case Kind::Object: new (&o_) Object(other.o_); break;
  }
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.b_ == b.b_;
    case Value::Kind::U64: return a.u_ == b.u_;
    case Value::Kind::I64: return a.i_ == b.i_;
    case Value::Kind::F64: return a.f_ == b.f_;
    case Value::Kind::String: return a.s_ == b.s_;
    case Value::Kind::Array: return a.a_ == b.a_;
    case Value::Kind::Object: return a.o_ == b.o_;
  }
  return false;
}

Object Object::from_members(std::vector<Member> members) {
  stable_sort_by_key(members);
  // Of equal keys, now adjacent in input order, keep the last.
  std::size_t out = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i].key == members[i + 1].key) continue;
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
  Object o;
  o.members_ = std::move(members);
  return o;
}

const Value* Object::find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, member_less);
  return it != members_.end() && it->key == key ? &it->value : nullptr;
}

Value* Object::find(std::string_view key) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, member_less);
  return it != members_.end() && it->key == key ? &it->value : nullptr;
}

Value& Object::insert_or_assign(std::string key, Value value) {
  auto it = std::lower_bound(members_.begin(), members_.end(), std::string_view(key), member_less);
  if (it != members_.end() && it->key == key) {
    it->value = std::move(value);
    return it->value;
  }
  return members_.insert(it, Member{std::move(key), std::move(value)})->value;
}

bool Object::erase(std::string_view key) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, member_less);
  if (it == members_.end() || it->key != key) return false;
  members_.erase(it);
  return true;
}

}  // namespace norle::json
