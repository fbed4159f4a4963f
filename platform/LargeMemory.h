#pragma once
// Memory for tables that grow large and live long, taken in big pieces that the system may back
// with huge pages. Where a first touch of a page costs microseconds, as on some virtual
// machines, a table that grows a page at a time pays that for every 4 KiB; from a piece backed
// by a huge page it pays once for every 2 MiB.

#include <cstddef>
#include <memory>

// The size of a piece: a huge page of x86-64 and AArch64 Linux.
inline constexpr size_t kLargePiece = size_t{2} << 20;

// kLargePiece bytes, not initialised, aligned to kLargePiece, freed with their last owner.
// Throws std::bad_alloc when there is no memory for them.
std::shared_ptr<std::byte[]> AllocateLargePiece();
