// Huge pages are asked for, not required: where the system has them off, or none is free, the
// piece is made of ordinary pages and behaves as any other memory.

#include "platform/LargeMemory.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

std::shared_ptr<std::byte[]> AllocateLargePiece() {
  void* const room = std::aligned_alloc(kLargePiece, kLargePiece);
  if (room == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  // Advice only: its failure leaves ordinary pages, which serve as well.
  (void)madvise(room, kLargePiece, MADV_HUGEPAGE);
#endif
  return std::shared_ptr<std::byte[]>(static_cast<std::byte*>(room),
                                      [](std::byte* Piece) { std::free(Piece); });
}
