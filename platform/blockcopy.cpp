#include "platform/blockcopy.h"

#include <cstdint>
#include <cstring>

namespace plat {

namespace {

constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kAliasReach = 64;
constexpr size_t kPiece = 64;

} // namespace

void CopyBlock(void* destination, const void* source, size_t bytes)
{
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    const uintptr_t distance = (reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) % kPage;
    if (distance == 0 || distance >= kAliasReach || bytes < 2 * kPage) {
        std::memcpy(to, from, bytes);
        return;
    }
    size_t left = bytes;
    while (left >= kPiece) {
        left -= kPiece;
        unsigned char piece[kPiece];
        std::memcpy(piece, from + left, kPiece);
        std::memcpy(to + left, piece, kPiece);
    }
    std::memcpy(to, from, left);
}

} // namespace plat
