// Heap blocks of the texts, arrays and objects of generic values.
//
// Every block is preceded by one word naming its owner: null for a block
// allocated on its own, else the arena chunk it was cut from. Any block is
// freed by free_block(), on any thread. A chunk is held by its arena, and
// then by whoever takes the arena's chunks (the root of a parsed tree); it
// goes back to the heap when its last block is freed and it is no longer
// held, so a subtree moved out of a parsed tree keeps what it uses alive.
// The holder may instead free its chunks whole, blocks and all, when none
// of their blocks is in use any more: a parsed tree that nothing changed
// is taken down so, without a visit of its nodes.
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
// more than 8 KiB has a chunk of its own. For building one tree on one
// thread: the arena itself is not shared, the blocks it gives out may be.
class BlockArena {
 public:
  struct Chunk;

  BlockArena() = default;
  BlockArena(const BlockArena&) = delete;
  BlockArena& operator=(const BlockArena&) = delete;
  ~BlockArena();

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

  // Hands every chunk cut so far over to the caller, as a list whose first
  // chunk is the one `block` (a block of this arena) was cut from; the
  // arena starts afresh. The list goes to free_chunks() or
  // release_chunks(), whose caller finds it again from that block.
  Chunk* take_chunks(const void* block) noexcept;

  struct Chunk {
    // Blocks not yet freed, plus kBias while the chunk is held (by its
    // arena, which counts its current chunk's blocks without atomics, or
    // by the holder of its list).
    std::atomic<std::int64_t> live;
    Chunk* next;  // in the list of an arena's chunks
  };
  static constexpr std::int64_t kBias = std::int64_t{1} << 40;
  static constexpr std::size_t kHeader = sizeof(Chunk*);

 private:
  void* alloc_slow(std::size_t n);
  void* alloc_alone(std::size_t n);
  // Adds the blocks counted for the current chunk to it.
  void count_current() noexcept;
  Chunk* take_all() noexcept;

  char* cur_ = nullptr;
  char* end_ = nullptr;
  Chunk* chunk_ = nullptr;        // the one blocks are cut from
  Chunk* chunks_ = nullptr;       // every chunk, the newest first
  std::int64_t count_ = 0;        // blocks cut from chunk_, not yet added to it
  std::size_t next_size_ = 1024;  // of the next chunk
};

// The chunk a block of an arena was cut from.
BlockArena::Chunk* chunk_of(const void* block) noexcept;
// Frees the chunks of a list whole, with every block still in them: none of
// those may be used or freed again.
void free_chunks(BlockArena::Chunk* list) noexcept;
// Stops holding the chunks of a list: each goes back to the heap once its
// last block is freed.
void release_chunks(BlockArena::Chunk* list) noexcept;

}  // namespace norle::json::detail
