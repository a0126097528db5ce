#include "norle/json/read_value.h"

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norle::json {
namespace {

using detail::BlockArena;

// How a tree of Values is assembled: its blocks are cut from the arena of
// the read.
struct ValueTree {
  using Node = Value;
  using Member = json::Member;
  static String key(const TextReader&, std::string_view k, BlockArena& a) { return String(k, a); }
  static String text(const TextReader&, std::string_view s, BlockArena& a) { return String(s, a); }
  template <class It>
  static Array array(It first, It last, BlockArena& a) {
    return Array(std::make_move_iterator(first), std::make_move_iterator(last), a);
  }
  template <class It>
  static Object object(It first, It last, BlockArena& a) {
    return Object::from_members(std::make_move_iterator(first), std::make_move_iterator(last), a);
  }
};

// How a tree of Contents is assembled: texts borrow from the input unless
// they were decoded. Contents are short-lived and partly kept: no arena.
struct ContentTree {
  using Node = Content;
  using Member = Content::Member;
  static Content::Str key(const TextReader& r, std::string_view k, BlockArena& a) {
    return text(r, k, a);
  }
  static Content::Str text(const TextReader& r, std::string_view s, BlockArena&) {
    return r.in_input(s) ? Content::Str::borrow(s) : Content::Str::own(String(s));
  }
  template <class It>
  static Content::Seq array(It first, It last, BlockArena&) {
    return Content::Seq(std::make_move_iterator(first), std::make_move_iterator(last));
  }
  template <class It>
  static Content::Map object(It first, It last, BlockArena&) {
    return Content::Map(std::make_move_iterator(first), std::make_move_iterator(last));
  }
};

// Reads a tree like a stack machine: each finished node is constructed
// where it stays until its container closes (an array element on `nodes_`,
// an object member's value in its slot on `members_`), and a closing
// bracket moves its elements or members into one container of exact size.
// Nesting is bounded by the reader's budget, so the recursion is too.
template <class Tree>
class TreeBuilder {
 public:
  using Node = typename Tree::Node;

  explicit TreeBuilder(TextReader& r) : r_(r) {}

  bool read(Node& out) {
    return read_node([&](auto&&... args) { out = Node(std::forward<decltype(args)>(args)...); });
  }
  detail::BlockArena& arena() { return arena_; }

 private:
  // Reads the next value and hands what makes its node to `place(args...)`,
  // which constructs it where it belongs.
  template <class Place>
  bool read_node(Place&& place) {
    switch (r_.peek_ws()) {
      case -1:
        return r_.fail_syntax_peek(SyntaxCode::EofWhileParsingValue);
      case '[':
        return read_array(place);
      case '{':
        return read_object(place);
      case 'n':
        if (!r_.read_null()) return false;
        place();
        return true;
      case 't':
      case 'f': {
        bool b = false;
        if (!r_.read_bool(b)) return false;
        place(b);
        return true;
      }
      case '"': {
        std::string_view s;
        if (!r_.read_string_view(s)) return false;
        place(Tree::text(r_, s, arena_));
        return true;
      }
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        Number n;
        if (!r_.read_number(n)) return false;
        switch (n.kind) {
          case Number::Kind::U64:
            place(n.u);
            break;
          case Number::Kind::I64:
            place(n.i);
            break;
          case Number::Kind::F64:
            place(n.f);
            break;
        }
        return true;
      }
      default:
        return r_.fail_syntax_peek(SyntaxCode::ExpectedValue);
    }
  }

  // An element, constructed on `nodes_`.
  bool read_element() {
    return read_node(
        [&](auto&&... args) { nodes_.emplace_back(std::forward<decltype(args)>(args)...); });
  }

  // The value of the member at `at`, constructed in its slot (the member
  // stays at `at` while values nested in it come and go after it).
  bool read_member_value(std::size_t at) {
    return read_node([&](auto&&... args) {
      Node& slot = members_[at].value;
      std::destroy_at(&slot);
      std::construct_at(&slot, std::forward<decltype(args)>(args)...);
    });
  }

  template <class Place>
  bool read_array(Place& place) {
    if (!r_.enter()) return false;
    r_.eat();
    const auto base = static_cast<std::ptrdiff_t>(nodes_.size());
    bool first = true;
    for (;;) {
      TextReader::Step step = r_.next_element(first);
      if (step == TextReader::Step::End) break;
      if (step == TextReader::Step::Failed || !read_element()) return false;
    }
    r_.leave();
    r_.eat();
    auto items = Tree::array(nodes_.begin() + base, nodes_.end(), arena_);
    nodes_.erase(nodes_.begin() + base, nodes_.end());
    place(std::move(items));
    return true;
  }

  template <class Place>
  bool read_object(Place& place) {
    if (!r_.enter()) return false;
    r_.eat();
    const auto base = static_cast<std::ptrdiff_t>(members_.size());
    bool first = true;
    std::string_view key;
    for (;;) {
      TextReader::Step step = r_.next_key(first, key);
      if (step == TextReader::Step::End) break;
      if (step == TextReader::Step::Failed) return false;
      const std::size_t at = members_.size();
      members_.emplace_back(Tree::key(r_, key, arena_));
      if (!r_.colon() || !read_member_value(at)) return false;
    }
    r_.leave();
    r_.eat();
    auto members = Tree::object(members_.begin() + base, members_.end(), arena_);
    members_.erase(members_.begin() + base, members_.end());
    place(std::move(members));
    return true;
  }

  TextReader& r_;
  BlockArena arena_;
  std::vector<Node> nodes_;                     // finished nodes not yet in a container
  std::vector<typename Tree::Member> members_;  // members of the open objects
};

}  // namespace

bool read_value(TextReader& r, Value& out) {
  TreeBuilder<ValueTree> builder(r);
  if (!builder.read(out)) return false;
  out.hold_chunks(builder.arena());
  return true;
}

bool read_content(TextReader& r, Content& out) { return TreeBuilder<ContentTree>(r).read(out); }

base::Result<Value> parse_value(std::string_view text, Input kind) {
  TextReader r(text, kind);
  Value v;
  if (read_value(r, v) && r.finish()) return v;
  return to_base_error(r.take_error());
}

base::Result<Content> parse_content(std::string_view text) {
  TextReader r(text);
  Content c;
  if (read_content(r, c) && r.finish()) return c;
  return to_base_error(r.take_error());
}

}  // namespace norle::json
