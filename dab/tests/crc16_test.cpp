// CRC-16 CCITT as the DAB framings store it, by both methods.
#include "dab/crc16.h"
#include "dab/tests/etistream.h"

#include <gtest/gtest.h>

namespace {

TEST(CCrc16, CheckValueAndBothMethodsAgreeOnEveryLengthAndAlignment)
{
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(dab::Crc16(digits, sizeof digits), 0xD64E);
    EXPECT_EQ(dab::Crc16Tables(digits, sizeof digits), 0xD64E);
    EXPECT_EQ(dab::Crc16(digits, 0), 0x0000);   // the preset, inverted

    // The folding path starts at 128 bytes; lengths around its block and
    // lane boundaries, and unaligned starts.
    const std::vector<uint8_t> bytes = dabtest::Noise(9000);
    for (size_t length = 0; length < 700; ++length)
        for (size_t start = 0; start < 3; ++start)
            ASSERT_EQ(dab::Crc16(bytes.data() + start, length), dab::Crc16Tables(bytes.data() + start, length))
                << "length " << length << ", start " << start;
    EXPECT_EQ(dab::Crc16(bytes.data(), 6100), dab::Crc16Tables(bytes.data(), 6100));
}

} // namespace
