#include "replay/tests/replaytestsupport.h"

#include "platform/beep.h"
#include "replay/streamplayer.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace replaytest {

void PrintTo(const ControlWrite& w, std::ostream* os)
{
    char text[40];
    if (w.mailbox == kIcsr)
        std::snprintf(text, sizeof text, "ICSR %04X", w.value);
    else
        std::snprintf(text, sizeof text, "MB%d %08X", w.mailbox, w.value);
    *os << text;
}

::testing::AssertionResult SameWrites(const std::vector<ControlWrite>& actual,
                                      const std::vector<ControlWrite>& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    size_t first = 0;
    while (first < actual.size() && first < expected.size() && actual[first] == expected[first])
        ++first;
    const auto show = [first](const std::vector<ControlWrite>& writes) {
        std::string text;
        for (size_t i = first >= 3 ? first - 3 : 0; i < writes.size() && i < first + 8; ++i)
            text += (i == first ? " [" : " ") + ::testing::PrintToString(writes[i]) + (i == first ? "]" : "");
        return text;
    };
    return ::testing::AssertionFailure()
           << "the writes differ from write " << first << " (of " << actual.size() << ", expected "
           << expected.size() << ")\n  actual:  " << show(actual) << "\n  expected:" << show(expected);
}

std::vector<ControlWrite> ControlWrites(const cardsim::CSimCard& card)
{
    constexpr uint32_t kIcsrOffset = 0x38;
    constexpr uint32_t kIcsrStatusBits = 0x003F0000;   // set only in acknowledgements
    constexpr uint32_t kStatusRequest = 0x02000000;
    std::vector<ControlWrite> writes;
    for (const cardsim::RegisterWrite& w : card.WriteLog()) {
        if (w.offset == kIcsrOffset && !(w.value & kIcsrStatusBits))
            writes.push_back({kIcsr, w.value});
        else if (w.offset <= 0x0C && w.offset % 4 == 0 && !(w.offset == 0 && (w.value & kStatusRequest)))
            writes.push_back({static_cast<int>(w.offset / 4) + 1, w.value});
    }
    return writes;
}

std::vector<uint8_t> CountingBytes(size_t length, uint32_t base)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        const uint32_t word = base + static_cast<uint32_t>(i / 4);
        bytes[i] = static_cast<uint8_t>(word >> (8 * (i % 4)));
    }
    return bytes;
}

std::vector<uint8_t> Blocks(uint8_t value, size_t count)
{
    return std::vector<uint8_t>(count * 0x10000, value);
}

std::string WriteTestFile(const std::string& directory, const std::string& name,
                          const std::vector<uint8_t>& bytes)
{
    const std::string path = directory + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<uint8_t> ReadTestFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

::testing::AssertionResult PlayedPrefixOf(const std::vector<uint8_t>& played, const std::vector<uint8_t>& sent,
                                          size_t atLeast)
{
    if (played.size() < atLeast)
        return ::testing::AssertionFailure() << "played " << played.size() << " bytes, fewer than " << atLeast;
    if (played.size() > sent.size())
        return ::testing::AssertionFailure() << "played " << played.size() << " bytes, more than the " << sent.size()
                                             << " sent";
    const auto mismatch = std::mismatch(played.begin(), played.end(), sent.begin());
    if (mismatch.first != played.end())
        return ::testing::AssertionFailure() << "played byte " << (mismatch.first - played.begin()) << " of "
                                             << played.size() << " differs from the bytes sent";
    return ::testing::AssertionSuccess();
}

size_t EndOfFileBeeps()
{
    size_t count = 0;
    for (const plat::BeepRecord& beep : plat::RecordedBeeps())
        if (beep.frequency == CStreamPlayer::kEndOfFileBeepHz && beep.durationMs == CStreamPlayer::kEndOfFileBeepMs)
            ++count;
    return count;
}

} // namespace replaytest
