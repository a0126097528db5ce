/*
 * Holds the parts of JSON values that work out of line: copying, equality, key lookup and the
 * ownership of arena chunks. An Object keeps its members sorted by unsigned key bytes with no key
 * twice, and lookup, insertion, erasure and equality all lean on that. Members given in bulk get
 * there through sort_and_dedupe, a stable sort followed by a pass that keeps the last of equal
 * keys. unique_key_order gives the same answer as a list of positions, and remembers recent key
 * lists per thread so that runs of alike objects skip the sort.
 */
#include "norle/json/value.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "norle/base/error.h"

namespace norle::json {

static_assert(sizeof(String) == 16);
static_assert(sizeof(Value) == 24);

namespace {

// Unsigned byte order; the first byte decides most comparisons inline.
inline bool key_less(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) {
    // Without the casts, byte 0xC3 is negative where char is signed and would sort before "a",
    // against the order of the full comparison below.
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  }
  return a < b;  // char_traits<char> compares as unsigned char
}

// The first member whose key is not below `key`.
template <class M>
M* lower_bound(M* first, M* last, std::string_view key) {
  // The range must already be sorted by key_less. The result is last when each key is below the
  // one sought, so callers test for that before they dereference.
  return std::lower_bound(first, last, key,
                          [](const Member& m, std::string_view k) { return key_less(m.key, k); });
}

// Positions are stored in std::uint8_t, so this limit must not go above 256.
constexpr std::size_t kSmall = detail::kSortSmall;

// Puts members[order[i]] at position i, moving each member once.
void permute(Member* members, std::size_t n, const std::uint8_t* order) {
  bool placed[kSmall] = {};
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

// Sorts by key, keeping members with equal keys in their order.
void stable_sort_by_key(Member* members, std::size_t n) {
  std::string_view keys[kSmall];
  std::uint8_t order[kSmall];
  if (n > kSmall) {
    std::stable_sort(members, members + n,
                     [](const Member& a, const Member& b) { return key_less(a.key, b.key); });
    return;
  }
  // These views point into the members' own keys, so they are good only until permute starts
  // moving members.
  for (std::size_t i = 0; i < n; ++i) keys[i] = members[i].key;
  if (!detail::sort_order(keys, n, order)) permute(members, n, order);
}

}  // namespace

namespace detail {

// Insertion sort of positions: objects are small, often sorted already.
// Returns whether the keys were in order already.
bool sort_order(const std::string_view* keys, std::size_t n, std::uint8_t* order) {
  bool sorted = true;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t j = i;
    // The strict comparison stops at an equal key, which keeps equal keys in input order. Keys b,
    // a, b give order {1, 0, 2}.
    while (j > 0 && key_less(keys[i], keys[order[j - 1]])) {
      order[j] = order[j - 1];
      --j;
    }
    order[j] = static_cast<std::uint8_t>(i);
    if (j != i) sorted = false;
  }
  return sorted;
}

namespace {

// A key list seen recently and its answer. Only small lists are kept.
struct Shape {
  static constexpr std::size_t kMaxKeys = 16;
  // Being below 256, this also guarantees that each stored key length fits its std::uint8_t.
  static constexpr std::size_t kMaxBytes = 160;
  std::uint8_t n = 0;  // 0: empty slot
  // How many entries of order are valid; smaller than n when keys repeat.
  std::uint8_t kept = 0;
  std::uint8_t lengths[kMaxKeys];
  std::uint8_t order[kMaxKeys];
  char bytes[kMaxBytes];  // the keys, one after the other
};

constexpr std::size_t kShapeSlots = 16;
// One set per thread, so no locking is needed. A new list simply overwrites whatever its slot
// held.
thread_local Shape shapes[kShapeSlots];

// Needs n of at least 1. The hash looks only at the count and at the ends of the first and last
// key, so different lists can share a slot: {"b", "a"} and {"a", "b"} both give 3. same_keys
// settles whether it is a real match.
std::size_t shape_slot(const std::string_view* keys, std::size_t n) {
  std::size_t h = n * 31 + keys[0].size();
  if (!keys[0].empty()) h = h * 31 + static_cast<unsigned char>(keys[0][0]);
  h = h * 31 + keys[n - 1].size();
  if (!keys[n - 1].empty()) h = h * 31 + static_cast<unsigned char>(keys[n - 1].back());
  return h % kShapeSlots;
}

// The lengths mark where each key ends in the joined bytes, so {"ab", "c"} does not match {"a",
// "bc"}. An empty slot has n = 0 and matches no list the caller passes.
bool same_keys(const Shape& s, const std::string_view* keys, std::size_t n) {
  if (s.n != n) return false;
  const char* p = s.bytes;
  for (std::size_t i = 0; i < n; ++i) {
    if (keys[i].size() != s.lengths[i] || std::memcmp(p, keys[i].data(), keys[i].size()) != 0) {
      return false;
    }
    p += keys[i].size();
  }
  return true;
}

std::size_t compute_unique_order(const std::string_view* keys, std::size_t n, std::uint8_t* order) {
  sort_order(keys, n, order);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Equal keys are adjacent with the latest one last, so skipping all but the final one keeps
    // the last. Keys kind, id, hash, kind sort to {2, 1, 0, 3} and shrink to {2, 1, 3}. Writing in
    // place works because kept never passes i.
    if (i + 1 < n && keys[order[i]] == keys[order[i + 1]]) continue;
    order[kept++] = order[i];
  }
  return kept;
}

}  // namespace

// order needs room for n entries even when fewer are returned, since the sort uses all of them.
// Only the first entries, up to the returned count, have meaning afterwards.
std::size_t unique_key_order(const std::string_view* keys, std::size_t n, std::uint8_t* order) {
  if (n == 0) return 0;
  if (n > Shape::kMaxKeys) return compute_unique_order(keys, n, order);
  Shape& s = shapes[shape_slot(keys, n)];
  if (same_keys(s, keys, n)) {
    std::memcpy(order, s.order, s.kept);
    return s.kept;
  }
  const std::size_t kept = compute_unique_order(keys, n, order);
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += keys[i].size();
  if (total <= Shape::kMaxBytes) {
    s.n = static_cast<std::uint8_t>(n);
    s.kept = static_cast<std::uint8_t>(kept);
    char* p = s.bytes;
    for (std::size_t i = 0; i < n; ++i) {
      s.lengths[i] = static_cast<std::uint8_t>(keys[i].size());
      if (!keys[i].empty()) std::memcpy(p, keys[i].data(), keys[i].size());
      p += keys[i].size();
    }
    std::memcpy(s.order, order, kept);
  }
  return kept;
}

void container_too_large() {
  base::fatal("json: more than 2^32 - 1 elements in one array or object", __FILE__, __LINE__);
}
}  // namespace detail

// The death tests rely on this ending the process with "wrong kind" in its message.
void Value::wrong_kind() {
  base::fatal("json::Value accessed as the wrong kind", __FILE__, __LINE__);
}

void Value::hold_chunks(detail::BlockArena& arena) noexcept {
  // Scalars, strings and containers without a block have nothing to keep alive, so the chunks stay
  // with the arena and the flag stays unset.
  if ((kind_ != Kind::Array && kind_ != Kind::Object) || held_block() == nullptr) return;
  arena.take_chunks(held_block());
  holds_chunks_ = true;
}

// Meant for a value whose holds_chunks_ is set: the chunk is found from the held block without
// checking the flag.
void Value::release_held_chunks() noexcept {
  detail::release_chunks(detail::chunk_of(held_block()));
  holds_chunks_ = false;
}

// The nodes end with their storage: none of them owns anything else.
void Value::free_held_chunks() noexcept {
  detail::free_chunks(detail::chunk_of(held_block()));
  holds_chunks_ = false;
}

// holds_chunks_ is not taken from other, so the hold on arena chunks stays with the source.
// Placement new is needed because no String, Array or Object lives in the new storage yet, and
// assignment would treat it as one.
Value::Value(const Value& other) : kind_(other.kind_) {
  switch (kind_) {
    case Kind::Null:
    case Kind::Bool:
    case Kind::U64:
    case Kind::I64:
    case Kind::F64:
      bits_ = other.bits_;
      break;
    case Kind::String:
      new (&s_) String(other.s_);
      break;
    case Kind::Array:
      new (&a_) Array(other.a_);
      break;
    case Kind::Object:
      new (&o_) Object(other.o_);
      break;
  }
}

bool operator==(const Value& a, const Value& b) {
  // Kinds must match first, so the integer 1 and the double 1.0 differ.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Value::Kind::Null:
      return true;
    case Value::Kind::Bool:
    case Value::Kind::U64:
    case Value::Kind::I64:
      return a.bits_.word == b.bits_.word;
    case Value::Kind::F64:
      // As doubles: 0.0 equals -0.0.
      return std::bit_cast<double>(a.bits_.word) == std::bit_cast<double>(b.bits_.word);
    case Value::Kind::String:
      return a.s_ == b.s_;
    case Value::Kind::Array:
      return a.a_ == b.a_;
    case Value::Kind::Object:
      return a.o_ == b.o_;
  }
  return false;
}

// Comparing position by position is enough: sorted unique keys make the order of insertion
// invisible.
bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

void Object::sort_and_dedupe() {
  const std::size_t n = members_.size();
  stable_sort_by_key(members_.begin(), n);
  // Of equal keys, now adjacent in input order, keep the last.
  std::size_t out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Needs the stable sort above. Members b=0, a=1, b=2 become a=1, b=0, b=2, and this pass
    // leaves a=1, b=2.
    if (i + 1 < n && members_[i].key == members_[i + 1].key) continue;
    // Until the first duplicate is dropped, out equals i, and the member must not be moved onto
    // itself.
    if (out != i) members_[out] = std::move(members_[i]);
    ++out;
  }
  members_.truncate(out);
}

const Value* Object::find(std::string_view key) const {
  const Member* it = lower_bound(members_.begin(), members_.end(), key);
  // lower_bound gives only the place where the key would stand, so equality is checked too.
  // Inserting or erasing shifts members, so the pointer should not be kept across either.
  return it != members_.end() && it->key == key ? &it->value : nullptr;
}

Value* Object::find(std::string_view key) {
  Member* it = lower_bound(members_.begin(), members_.end(), key);
  return it != members_.end() && it->key == key ? &it->value : nullptr;
}

Value& Object::insert_or_assign(std::string_view key, Value value) {
  Member* it = lower_bound(members_.begin(), members_.end(), key);
  if (it != members_.end() && it->key == key) {
    it->value = std::move(value);
    return it->value;
  }
  // Inserting at the lower bound keeps the members sorted without another sort.
  std::size_t pos = static_cast<std::size_t>(it - members_.begin());
  return members_.insert(pos, Member{String(key), std::move(value)}).value;
}

bool Object::erase(std::string_view key) {
  Member* it = lower_bound(members_.begin(), members_.end(), key);
  if (it == members_.end() || it->key != key) return false;
  members_.erase(static_cast<std::size_t>(it - members_.begin()));
  return true;
}

}  // namespace norle::json
