#pragma once
// Memory for tables that grow large and live long, taken in big pieces that the system may back
// with huge pages. Where a first touch of a page costs microseconds, as on some virtual
// machines, a table that grows a page at a time pays that for every 4 KiB; from a piece backed
// by a huge page it pays once for every 2 MiB.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

// The size of a piece: a huge page of x86-64 and AArch64 Linux.
inline constexpr size_t kLargePiece = size_t{2} << 20;
// The alignment of a part of a piece.
inline constexpr size_t kLargePartAlign = 64;

// kLargePiece bytes, not initialised, aligned to kLargePiece, freed with their last owner.
// Throws std::bad_alloc when there is no memory for them.
std::shared_ptr<std::byte[]> AllocateLargePiece();

// Bytes (1 to kLargePiece) of a piece shared with the other parts taken since it was made, not
// initialised, aligned to kLargePartAlign; the piece is freed with the last owner of any of its
// parts. Parts are handed out one after the other until the next does not fit; a piece whose
// parts have all been freed is not used again. The room of a part freed early stays taken until
// its piece is freed: for tables that live about as long as one another (those of one
// capture), not for ones made and dropped again and again. Safe from any thread. Throws
// std::bad_alloc when there is no memory for a new piece.
std::shared_ptr<std::byte[]> TakeLargePart(size_t Bytes);

// Bytes (at least 1) of memory, not initialised, to be freed with std::free; from kLargePiece
// bytes on aligned to kLargePiece and advised for huge pages, as a piece is, below that from
// the heap. For a table that grows by doubling into fresh memory and is written all over at
// once. Throws std::bad_alloc when there is no memory for it.
void* AllocateRoom(size_t Bytes);

// An allocator that takes its memory from AllocateRoom: a container of it that grows large is
// advised for huge pages. Alignment as std::malloc's.
template <typename T>
struct TRoomAllocator {
  using value_type = T;

  TRoomAllocator() = default;
  template <typename U>
  TRoomAllocator(const TRoomAllocator<U>&) noexcept {}

  T* allocate(size_t Count) {
    static_assert(alignof(T) <= alignof(std::max_align_t), "malloc's alignment serves");
    if (Count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateRoom(Count * sizeof(T)));
  }
  void deallocate(T* Room, size_t) noexcept { std::free(Room); }

  template <typename U>
  bool operator==(const TRoomAllocator<U>&) const noexcept {
    return true;
  }
};
