// Large pieces of memory and their parts: size, alignment and that no two parts overlap, which
// the tables built on them count on.

#include "platform/LargeMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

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

// Parts follow one another in a piece, each on a 64-byte boundary, until one does not fit; the
// piece outlives every part but the one that made it, and each part holds all its bytes.
TEST(LargeMemory, PartsFillAPieceOneAfterTheOtherThenANewOneBegins) {
  // A whole piece leaves no room, so the next part begins a piece of its own.
  const auto whole = TakeLargePart(kLargePiece);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(whole.get()) % kLargePiece, 0u);
  auto first = TakeLargePart(1000);
  const auto second = TakeLargePart(3000);
  // 1000 rounded up to 1024, 3000 to 3008: the rest of the piece exactly.
  const auto last = TakeLargePart(kLargePiece - 1024 - 3008);
  const auto next = TakeLargePart(1);
  const auto* const base = reinterpret_cast<const std::byte*>(first.get());
  EXPECT_NE(base, whole.get());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base) % kLargePiece, 0u);
  EXPECT_EQ(second.get() - base, 1024);
  EXPECT_EQ(last.get() - base, 1024 + 3008);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(next.get()) % kLargePiece, 0u);
  EXPECT_NE(next.get(), base);

  // The part that began the piece goes; the piece stays for the others. A sanitized build
  // reports a write to a piece already freed, or past one.
  first.reset();
  std::memset(second.get(), 0x11, 3000);
  std::memset(last.get(), 0x22, kLargePiece - 1024 - 3008);
  EXPECT_EQ(second[2999], std::byte{0x11});
  EXPECT_EQ(last[0], std::byte{0x22});
  std::memset(whole.get(), 0x33, kLargePiece);
  EXPECT_EQ(second[0], std::byte{0x11});

  EXPECT_THROW(TakeLargePart(0), std::bad_alloc);
  EXPECT_THROW(TakeLargePart(kLargePiece + 1), std::bad_alloc);
}

// Room below a piece comes from the heap; from a piece on it is whole pieces on a piece's
// boundary. A container on it keeps what it holds as it grows from one into the other.
TEST(LargeMemory, RoomGrowsFromTheHeapIntoWholePieces) {
  for (const size_t bytes :
       {size_t{1}, size_t{100}, kLargePiece - 1, kLargePiece, kLargePiece + 1, 3 * kLargePiece}) {
    SCOPED_TRACE(bytes);
    void* const room = AllocateRoom(bytes);
    ASSERT_NE(room, nullptr);
    if (bytes >= kLargePiece) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(room) % kLargePiece, 0u);
    }
    std::memset(room, 0x44, bytes);
    std::free(room);
  }

  // Sizes whose rounding to whole pieces, or whose count of bytes, would not fit a size_t.
  EXPECT_THROW(AllocateRoom(SIZE_MAX), std::bad_alloc);
  EXPECT_THROW(AllocateRoom(SIZE_MAX - kLargePiece + 1), std::bad_alloc);
  EXPECT_THROW(TRoomAllocator<std::uint64_t>().allocate(SIZE_MAX / 4), std::bad_array_new_length);

  std::vector<std::uint64_t, TRoomAllocator<std::uint64_t>> values;
  constexpr std::uint64_t kCount = 3 * kLargePiece / sizeof(std::uint64_t);
  for (std::uint64_t n = 0; n < kCount; ++n) values.push_back(n * 7);
  for (const std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1000}, kCount / 2, kCount - 1})
    EXPECT_EQ(values[n], n * 7) << n;
}

}  // namespace
