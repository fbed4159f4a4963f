// Huge pages are asked for, not required: where the system has them off, or none is free, the
// piece is made of ordinary pages and behaves as any other memory.
//
// Parts share pieces because a huge page is paid for whole at its first touch: two tables of a
// few hundred kilobytes each in a piece of their own would pay for two, and leave most of both
// untouched.

#include "platform/LargeMemory.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Bytes rounded up to a multiple of Unit; Bytes leaves room for that below SIZE_MAX.
size_t RoundUp(size_t Bytes, size_t Unit) {
  return (Bytes + Unit - 1) / Unit * Unit;
}

}  // namespace

void* AllocateRoom(size_t Bytes) {
  if (Bytes == 0) Bytes = 1;
  if (Bytes < kLargePiece) {
    void* const room = std::malloc(Bytes);
    if (room == nullptr) throw std::bad_alloc();
    return room;
  }
  // Rounded up to whole pieces, which a size near the top of the range cannot be.
  if (Bytes > SIZE_MAX - kLargePiece) throw std::bad_alloc();
  const size_t whole = RoundUp(Bytes, kLargePiece);
  void* const room = std::aligned_alloc(kLargePiece, whole);
  if (room == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  // Advice only: its failure leaves ordinary pages, which serve as well.
  (void)madvise(room, whole, MADV_HUGEPAGE);
#endif
  return room;
}

std::shared_ptr<std::byte[]> AllocateLargePiece() {
  return std::shared_ptr<std::byte[]>(static_cast<std::byte*>(AllocateRoom(kLargePiece)),
                                      [](std::byte* Piece) { std::free(Piece); });
}

std::shared_ptr<std::byte[]> TakeLargePart(size_t Bytes) {
  if (Bytes == 0 || Bytes > kLargePiece) throw std::bad_alloc();
  static std::mutex guard;
  // Not owned here: a piece none of whose parts is held any more goes back to the system.
  static std::weak_ptr<std::byte[]> current;
  static size_t taken = 0;
  const std::lock_guard lock(guard);
  std::shared_ptr<std::byte[]> piece = current.lock();
  if (!piece || Bytes > kLargePiece - taken) {
    piece = AllocateLargePiece();
    current = piece;
    taken = 0;
  }
  std::byte* const part = piece.get() + taken;
  taken += RoundUp(Bytes, kLargePartAlign);
  return std::shared_ptr<std::byte[]>(std::move(piece), part);
}
