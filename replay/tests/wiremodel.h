#pragma once
// What one stream of VORNReplay puts on the wire, block by block, for a
// file (or none) played from its current position: each 0x10000-byte block
// is the stream buffer after one read of the file into its start. So the
// blocks carry the file's bytes in order; a last partial block carries the
// file's last bytes followed by the tail of the block before it; the next
// block repeats that one whole (the end-of-file read, with a beep); the
// block after it starts again with byte 0. Without a file, or with a file
// that could not be opened, every block is the buffer's fill byte.
//
// The model keeps its position across calls, as the player keeps the file's
// from one replay to the next.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace replaytest {

constexpr size_t kBlock = 0x10000;

class CWireModel {
public:
    // A stream playing file from byte 0; fill: 0xAA (A) or 0xBB (B).
    CWireModel(std::vector<uint8_t> file, uint8_t fill);
    // A stream without a readable file.
    static CWireModel WithoutFile(uint8_t fill);

    // The next count blocks.
    std::vector<uint8_t> Next(size_t count);
    // End-of-file reads (beeps) so far.
    size_t Beeps() const { return m_beeps; }

private:
    std::vector<uint8_t> m_file;
    bool m_bReadable = true;
    std::vector<uint8_t> m_buffer;
    size_t m_position = 0;
    size_t m_beeps = 0;
};

} // namespace replaytest
