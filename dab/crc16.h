#pragma once
// The CRC of the DAB transport framings and of the FIC: CRC-16 CCITT,
// polynomial x^16 + x^12 + x^5 + 1 (0x1021), register preset to 0xFFFF,
// bits taken most significant first, the result inverted and stored
// big-endian after the bytes it covers. Check value of "123456789": 0xD64E.
//
// The ETI(NI) main stream CRC covers up to 6 KB per 24 ms frame, so a check
// of a long recording spends most of its time here: on x86-64 processors
// with carry-less multiplication the bytes are folded 64 at a time; other
// processors use sixteen byte tables.
#include <cstddef>
#include <cstdint>

namespace dab {

// The CRC of length bytes as the framings store it (preset 0xFFFF, result
// inverted).
uint16_t Crc16(const uint8_t* data, size_t length);

// The same with the table method only, for tests and the benchmark.
uint16_t Crc16Tables(const uint8_t* data, size_t length);

// Whether Crc16 uses the carry-less multiply path on this processor.
bool Crc16Accelerated();

} // namespace dab
