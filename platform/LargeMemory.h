#pragma once
// Memory for tables that grow large and live long, taken in big pieces that the system may back
// with huge pages. Where a first touch of a page costs microseconds, as on some virtual
// machines, a table that grows a page at a time pays that for every 4 KiB; from a piece backed
// by a huge page it pays once for every 2 MiB.

#include <cstddef>
#include <memory>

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
// parts have all been freed is not used again. Safe from any thread. Throws std::bad_alloc
// when there is no memory for a new piece.
std::shared_ptr<std::byte[]> TakeLargePart(size_t Bytes);
