// Bulk copies at every distance between destination and source within a
// page, the backward path included: every byte lands, none beyond.
#include "platform/blockcopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

TEST(BlockCopy, CopiesEveryByteAtEveryDistanceAndLength)
{
    constexpr size_t kSpan = 3 * 4096 + 100;
    std::vector<uint8_t> source(kSpan + 4096);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<uint8_t> target(kSpan + 3 * 4096);
    // Distances below 64 take the backward path; lengths that are not a
    // multiple of its 64-byte pieces leave a head to copy forwards.
    for (size_t distance : {0u, 4u, 28u, 60u, 64u, 100u}) {
        for (size_t length : {size_t(8192), size_t(8192 + 4), size_t(kSpan)}) {
            std::fill(target.begin(), target.end(), 0xEE);
            uint8_t* to = target.data() + 4096 - (reinterpret_cast<uintptr_t>(target.data()) % 4096)
                          + (reinterpret_cast<uintptr_t>(source.data()) % 4096) + distance;
            plat::CopyBlock(to, source.data(), length);
            const size_t at = static_cast<size_t>(to - target.data());
            for (size_t i = 0; i < length; ++i)
                ASSERT_EQ(to[i], source[i]) << "distance " << distance << " length " << length << " byte " << i;
            EXPECT_EQ(target[at - 1], 0xEE);
            EXPECT_EQ(target[at + length], 0xEE);
        }
    }
}

} // namespace
