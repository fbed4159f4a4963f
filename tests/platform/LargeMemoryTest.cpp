// Large pieces of memory: their size and alignment, which the tables built on them count on.

#include "platform/LargeMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(LargeMemory, APieceIsTwoMebibytesOnItsOwnBoundary) {
  EXPECT_EQ(kLargePiece, size_t{2} * 1024 * 1024);
  const auto first = AllocateLargePiece();
  const auto second = AllocateLargePiece();
  ASSERT_NE(first.get(), second.get());
  for (const auto& piece : {first, second}) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece.get()) % kLargePiece, 0u);
    // Every byte is the piece's: a sanitized build reports a write past it.
    std::memset(piece.get(), 0x5a, kLargePiece);
    EXPECT_EQ(piece[kLargePiece - 1], std::byte{0x5a});
  }
}

}  // namespace
