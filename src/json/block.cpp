/*
 * Carves small blocks out of shared chunks and frees a chunk once its last block is gone. A header
 * before each block points to its chunk, or is null for a block allocated alone. While an arena
 * owns a chunk, a large bias keeps its live count above zero; the arena tallies its blocks in
 * count_ and adds them before giving the bias up. FreeBatch gathers a thread's frees so that
 * several cost one atomic step.
 */
#include "norle/json/block.h"

#include <algorithm>
#include <new>

namespace norle::json::detail {
namespace {

constexpr std::size_t kMaxChunk = std::size_t{64} << 10;
// This is 8 KiB, an eighth of the 64 KiB chunk limit; larger requests get their own chunk.
constexpr std::size_t kMaxArenaBlock = kMaxChunk / 8;

using Chunk = BlockArena::Chunk;
// The chunk's head, before its first block.
constexpr std::size_t kChunkHead = (sizeof(Chunk) + 7) & ~std::size_t{7};

void drop(Chunk* chunk, std::int64_t blocks) noexcept {
  // fetch_sub returns the count before the subtraction, so equality means it has just reached zero
  // and this caller alone deletes the chunk.
  if (chunk->live.fetch_sub(blocks, std::memory_order_acq_rel) == blocks) {
    chunk->~Chunk();
    ::operator delete(chunk);
  }
}

// The frees a thread's FreeBatch has counted and not yet handed over.
struct Pending {
  Chunk* chunk = nullptr;
  std::int64_t blocks = 0;
  int batches = 0;  // alive on this thread

  void hand_over() noexcept {
    if (chunk != nullptr) drop(chunk, blocks);
    chunk = nullptr;
    blocks = 0;
  }
};
thread_local Pending pending;

}  // namespace

FreeBatch::FreeBatch() noexcept { ++pending.batches; }

FreeBatch::~FreeBatch() {
  if (--pending.batches == 0) pending.hand_over();
}

void* new_block(std::size_t n) {
  char* p = static_cast<char*>(::operator new(n + BlockArena::kHeader));
  const Chunk* none = nullptr;
  std::memcpy(p, &none, BlockArena::kHeader);
  return p + BlockArena::kHeader;
}

void free_block(void* p) noexcept {
  if (p == nullptr) return;
  char* header = static_cast<char*>(p) - BlockArena::kHeader;
  Chunk* chunk;
  std::memcpy(&chunk, header, BlockArena::kHeader);
  if (chunk == nullptr) {
    ::operator delete(header);
  } else if (pending.batches == 0) {
    drop(chunk, 1);
  } else if (chunk == pending.chunk) {
    ++pending.blocks;
  } else {
    // One chunk is tracked at a time, so frees counted for the previous chunk must be delivered
    // before switching.
    pending.hand_over();
    pending.chunk = chunk;
    pending.blocks = 1;
  }
}

BlockArena::~BlockArena() { release_chunks(take_all()); }

void* BlockArena::alloc_slow(std::size_t n) {
  if (n > kMaxArenaBlock) return alloc_alone(n);
  // count_ belongs to the current chunk and must be credited before chunk_ changes.
  count_current();
  const std::size_t size = std::max(next_size_, n + kHeader + kChunkHead + 8);
  next_size_ = std::min(next_size_ * 2, kMaxChunk);
  char* raw = static_cast<char*>(::operator new(size));
  chunk_ = new (raw) Chunk{kBias, chunks_};
  chunks_ = chunk_;
  cur_ = raw + kChunkHead;
  end_ = raw + size;
  return alloc(n);
}

// A large block in a chunk of its own, which holds it from the start.
void* BlockArena::alloc_alone(std::size_t n) {
  char* raw = static_cast<char*>(::operator new(kChunkHead + kHeader + n));
  // The extra one counts this block at once, since chunk_ and count_ still describe the shared
  // chunk.
  chunks_ = new (raw) Chunk{kBias + 1, chunks_};
  std::memcpy(raw + kChunkHead, &chunks_, kHeader);
  return raw + kChunkHead + kHeader;
}

void BlockArena::count_current() noexcept {
  if (count_ != 0) chunk_->live.fetch_add(count_, std::memory_order_acq_rel);
  count_ = 0;
}

BlockArena::Chunk* BlockArena::take_all() noexcept {
  count_current();
  Chunk* list = chunks_;
  chunk_ = chunks_ = nullptr;
  cur_ = end_ = nullptr;
  return list;
}

// The block must lie in one of this arena's chunks, or the search would run off the list.
BlockArena::Chunk* BlockArena::take_chunks(const void* block) noexcept {
  Chunk* list = take_all();
  Chunk* first = chunk_of(block);
  if (list == first) return list;
  // Unlinked where it stands and put in front.
  Chunk* before = list;
  while (before->next != first) before = before->next;
  before->next = first->next;
  first->next = list;
  return first;
}

BlockArena::Chunk* chunk_of(const void* block) noexcept {
  Chunk* chunk;
  std::memcpy(&chunk, static_cast<const char*>(block) - BlockArena::kHeader, BlockArena::kHeader);
  return chunk;
}

// Live counts are ignored here, so no block in these chunks may still be in use.
void free_chunks(Chunk* list) noexcept {
  while (list != nullptr) {
    Chunk* next = list->next;
    list->~Chunk();
    ::operator delete(list);
    list = next;
  }
}

void release_chunks(Chunk* list) noexcept {
  while (list != nullptr) {
    Chunk* next = list->next;
    // Removing the bias leaves the number of blocks still held, and the last of their frees
    // deletes the chunk.
    drop(list, BlockArena::kBias);
    list = next;
  }
}

}  // namespace norle::json::detail
