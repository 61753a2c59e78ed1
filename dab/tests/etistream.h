#pragma once
// Test streams: the frames of a small ensemble (two services, fixed
// pseudo-random audio bytes) in any bit form, and the check of a byte
// stream as vorntool makes it, fed in chunks of an awkward size so that
// frames span chunk boundaries.
#include "dab/bitform.h"
#include "dab/checkreport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dabtest {

constexpr size_t kFrame = 6144;

// frames frames of the test ensemble "VORN TEST" with services "Alpha"
// (sub-channel 0) and "Beta" (1), frame n with FCT n mod 250.
std::vector<uint8_t> EtiFrames(size_t frames, uint64_t firstFrame = 0);
// Pseudo-random bytes (fixed seed).
std::vector<uint8_t> Noise(size_t length, uint32_t seed = 1);
// lead bytes of noise (seed), then frames frames of the test ensemble.
std::vector<uint8_t> FramesAfterNoise(size_t frames, size_t lead, uint32_t seed);
std::vector<uint8_t> Converted(const std::vector<uint8_t>& bytes, dab::BitForm form);

// The data of a stream checked as vorntool checks a file's data from
// dataOffset on, fed chunk bytes at a time.
dab::CheckReport Check(const std::vector<uint8_t>& data, uint64_t dataOffset = 0, size_t chunk = 4099);
// The same with each chunk's frames noted first, as the threads that read
// a large file ahead note them; notedFrames, if given, counts the notes.
dab::CheckReport CheckNoted(const std::vector<uint8_t>& data, uint64_t dataOffset, size_t chunk,
                            size_t* notedFrames = nullptr);

} // namespace dabtest
