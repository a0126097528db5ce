#include "norle/json/block.h"

#include <algorithm>
#include <new>

namespace norle::json::detail {
namespace {

constexpr std::size_t kMaxChunk = std::size_t{64} << 10;
constexpr std::size_t kMaxArenaBlock = kMaxChunk / 8;

using Chunk = BlockArena::Chunk;

void drop(Chunk* chunk, std::int64_t blocks) noexcept {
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
    pending.hand_over();
    pending.chunk = chunk;
    pending.blocks = 1;
  }
}

void* BlockArena::alloc_slow(std::size_t n) {
  if (n > kMaxArenaBlock) return new_block(n);
  release();
  const std::size_t size = std::max(next_size_, n + kHeader + sizeof(Chunk) + 8);
  next_size_ = std::min(next_size_ * 2, kMaxChunk);
  char* raw = static_cast<char*>(::operator new(size));
  chunk_ = new (raw) Chunk{kBias};
  cur_ = raw + ((sizeof(Chunk) + 7) & ~std::size_t{7});
  end_ = raw + size;
  count_ = 0;
  return alloc(n);
}

void BlockArena::release() noexcept {
  if (chunk_ == nullptr) return;
  // Hand the blocks counted here to the chunk and drop the bias.
  const std::int64_t delta = count_ - kBias;
  if (chunk_->live.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) {
    chunk_->~Chunk();
    ::operator delete(chunk_);
  }
  chunk_ = nullptr;
  cur_ = end_ = nullptr;
  count_ = 0;
}

}  // namespace norle::json::detail
