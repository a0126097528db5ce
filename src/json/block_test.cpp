#include "norle/json/block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "norle/json/read_value.h"
#include "norle/json/value.h"
#include "norle/json/writer.h"

namespace norle::json {
namespace {

// A parsed document of many long texts, arrays and objects: more blocks
// than one chunk holds, and one text larger than any chunk.
std::string document() {
  std::string doc = "[";
  for (int i = 0; i < 2000; ++i) {
    doc += R"({"name":"a text longer than the inline limit )" + std::to_string(i) +
           R"(","list":[1,"another long text of the list"],"i":)" + std::to_string(i) + "},";
  }
  doc += "\"" + std::string(100000, 'z') + "\"]";
  return doc;
}

std::string compact(const Value& v) {
  std::string out;
  write_compact(v, out);
  return out;
}

// Parts moved out of a parsed tree stay whole after the rest is gone, also
// when they are freed on another thread.
TEST(BlockTest, PartsOfAParsedTreeOutliveIt) {
  const std::string doc = document();
  std::vector<Value> kept;
  std::string want_first, want_last;
  {
    auto parsed = parse_value(doc, Input::Bytes);
    ASSERT_TRUE(parsed.ok());
    Array& items = parsed->as_array();
    ASSERT_EQ(items.size(), 2001u);
    want_first = compact(items[0]);
    want_last = compact(items[2000]);
    kept.push_back(std::move(items[0]));
    kept.push_back(std::move(items[2000]));
    kept.push_back(std::move(items[1000].as_object().find("list")->as_array()[1]));
  }
  EXPECT_EQ(compact(kept[0]), want_first);
  EXPECT_EQ(compact(kept[1]), want_last);
  EXPECT_EQ(kept[2].as_string(), "another long text of the list");

  auto parsed = parse_value(doc, Input::Bytes);
  ASSERT_TRUE(parsed.ok());
  Value half;
  {
    Array& items = parsed->as_array();
    half = Value(Array(std::make_move_iterator(items.begin()),
                       std::make_move_iterator(items.begin() + 1000)));
  }
  std::thread other([v = std::move(*parsed)]() mutable { v = Value(); });
  other.join();
  EXPECT_EQ(half.as_array().size(), 1000u);
  EXPECT_EQ(compact(half.as_array()[0]), want_first);
}

// A tree that nothing changed frees its chunks whole, whichever chunk its
// root's block is in and whatever the read freed before it ended; one
// reached through a non-const accessor lets them go first. Either way its
// texts stay whole while it lives (the sanitizers tell a block freed twice,
// early or never).
TEST(BlockTest, ParsedTreesEndWholeOrPartByPart) {
  const std::string large(100000, 'z');
  const std::string long_text = "a text longer than the inline limit";
  const std::string many = document();
  const std::string docs[] = {
      // The root's block in an older chunk than the large text's own.
      "[\"" + long_text + "\",[\"" + long_text + "\"],\"" + large + "\"]",
      // The root's block in a chunk of its own.
      many,
      // Members dropped as repeated keys, before the object is complete.
      R"({"k":[")" + long_text + R"("],"k":{"x":")" + long_text + R"("},"l":")" + long_text +
          R"("})",
  };
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc.substr(0, 60));
    auto parse = [&] {
      auto parsed = parse_value(doc, Input::Bytes);
      EXPECT_TRUE(parsed.ok());
      return std::move(*parsed);
    };
    const Value unchanged = parse();
    const std::string text = compact(unchanged);
    EXPECT_EQ(compact(parse()), text);

    // Moved into another tree, and moved out of it again.
    Value outer(Array{Value(1), parse()});
    Value back = std::move(outer.as_array()[1]);
    outer = Value();
    EXPECT_EQ(compact(back), text);

    // Changed: a part outlives the rest, freed on another thread.
    Value changed = parse();
    Value part;
    if (changed.kind() == Value::Kind::Array) {
      part = std::move(changed.as_array().back());
    } else {
      part = std::move(*changed.as_object().find("l"));
    }
    changed = Value();
    std::thread other([v = std::move(part)]() mutable {
      EXPECT_FALSE(compact(v).empty());
      v = Value();
    });
    other.join();
    EXPECT_EQ(compact(unchanged), text);
  }
}

// A parsed object can be changed like any other: its storage is replaced.
TEST(BlockTest, ParsedObjectsCanBeChanged) {
  auto parsed =
      parse_value(R"({"b":"a text longer than the inline limit","d":[1,2]})", Input::Text);
  ASSERT_TRUE(parsed.ok());
  Object& o = parsed->as_object();
  for (int i = 0; i < 20; ++i) o.insert_or_assign(std::to_string(i).insert(0, 1, 'k'), Value(i));
  o.insert_or_assign("b", Value("replaced by another long text value"));
  EXPECT_TRUE(o.erase("d"));
  Value copy = *parsed;
  EXPECT_EQ(copy, *parsed);
  EXPECT_EQ(o.find("b")->as_string(), "replaced by another long text value");
  EXPECT_EQ(o.size(), 21u);
}

TEST(BlockTest, ArenaBlocksAreAlignedAndIndependent) {
  std::vector<void*> blocks;
  {
    detail::BlockArena arena;
    for (std::size_t n : {1u, 3u, 8u, 17u, 1000u, 9000u, 40000u, 5u}) {
      for (int k = 0; k < 50; ++k) {
        void* p = arena.alloc(n);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
        std::memset(p, 0xAB, n);
        blocks.push_back(p);
      }
    }
    // Freed in any order, some before the arena ends.
    for (std::size_t i = 0; i < blocks.size(); i += 2) detail::free_block(blocks[i]);
  }
  for (std::size_t i = 1; i < blocks.size(); i += 2) detail::free_block(blocks[i]);
  detail::free_block(nullptr);
}

// Frees counted by a batch reach their chunks when the outermost batch
// ends, whatever other threads free meanwhile (the sanitizers tell a chunk
// freed early or never).
TEST(BlockTest, BatchedFreesReachTheirChunks) {
  std::vector<void*> blocks;
  {
    detail::BlockArena arena;
    for (std::size_t n : {16u, 700u, 3000u, 24u}) {
      for (int k = 0; k < 40; ++k) blocks.push_back(arena.alloc(n));
    }
  }
  std::vector<void*> mine, theirs;
  for (std::size_t i = 0; i < blocks.size(); ++i) (i % 3 == 0 ? theirs : mine).push_back(blocks[i]);
  {
    detail::FreeBatch outer;
    for (std::size_t i = 0; i < mine.size(); i += 2) detail::free_block(mine[i]);
    {
      detail::FreeBatch inner;
      for (std::size_t i = 1; i < mine.size(); i += 2) detail::free_block(mine[i]);
    }
    std::thread other([&] {
      for (void* p : theirs) detail::free_block(p);
    });
    other.join();
  }
  const std::string doc = document();
  auto parsed = parse_value(doc, Input::Bytes);
  ASSERT_TRUE(parsed.ok());
  Value list = std::move(parsed->as_array()[7].as_object().find("list")->as_array());
  *parsed = Value();
  EXPECT_EQ(compact(list), R"([1,"another long text of the list"])");
}

}  // namespace
}  // namespace norle::json
