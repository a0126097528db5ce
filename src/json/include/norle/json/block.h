// Heap blocks of the texts, arrays and objects of generic values.
//
// Every block is preceded by one word naming its owner: null for a block
// allocated on its own, else the arena chunk it was cut from. Any block is
// freed by free_block(), on any thread. A chunk goes back to the heap when
// its last block is freed and its arena has moved on to another chunk (or
// ended), so a subtree moved out of a parsed tree keeps what it uses alive.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace norle::json::detail {

// A block of n bytes of its own; aligned for 8 bytes.
void* new_block(std::size_t n);
// Frees a block from new_block() or BlockArena::alloc(); null is ignored.
void free_block(void* p) noexcept;

// While one is alive on a thread, the blocks freed there are counted per
// chunk and handed to the chunk in one step (when a block of another chunk
// comes, or when the outermost batch ends): one atomic step per run of
// blocks instead of one per block. For taking a whole tree down.
class FreeBatch {
 public:
  FreeBatch() noexcept;
  ~FreeBatch();
  FreeBatch(const FreeBatch&) = delete;
  FreeBatch& operator=(const FreeBatch&) = delete;
};

// Cuts blocks from chunks of growing size (1 KiB up to 64 KiB); a block of
// more than 8 KiB is allocated on its own. For building one tree on one
// thread: the arena itself is not shared, the blocks it gives out may be.
class BlockArena {
 public:
  BlockArena() = default;
  BlockArena(const BlockArena&) = delete;
  BlockArena& operator=(const BlockArena&) = delete;
  ~BlockArena() { release(); }

  // n bytes aligned for 8 bytes; free them with free_block().
  void* alloc(std::size_t n) {
    const std::size_t need = (n + kHeader + 7) & ~std::size_t{7};
    if (need <= static_cast<std::size_t>(end_ - cur_)) {
      char* p = cur_;
      cur_ += need;
      ++count_;
      std::memcpy(p, &chunk_, kHeader);
      return p + kHeader;
    }
    return alloc_slow(n);
  }

  struct Chunk {
    // Blocks not yet freed, plus kBias while the chunk is an arena's
    // current one (its blocks are counted without atomics until then).
    std::atomic<std::int64_t> live;
  };
  static constexpr std::int64_t kBias = std::int64_t{1} << 40;
  static constexpr std::size_t kHeader = sizeof(Chunk*);

 private:
  void* alloc_slow(std::size_t n);
  void release() noexcept;

  char* cur_ = nullptr;
  char* end_ = nullptr;
  Chunk* chunk_ = nullptr;
  std::int64_t count_ = 0;        // blocks cut from chunk_
  std::size_t next_size_ = 1024;  // of the next chunk
};

}  // namespace norle::json::detail
