#pragma once
// What a check's reading threads find out about the ETI(NI) frames of a
// chunk before the checking thread takes it on. The two dearest looks at a
// frame's bytes are its padding (no other frame's start may lie in it) and
// its main stream CRC; together they cost about as long as reading the
// bytes. A reading thread follows the frames that lie whole in its chunk
// with a scanner of its own, and for each one its scanner takes whose
// header holds (which has passed the padding's look) it notes the offset,
// the bit form and the main stream CRC's verdict.
//
// The checking thread still follows every frame itself, offset by offset
// and form by form, as its own scanner finds them. Where a note of a frame
// at that offset in that form exists, it takes the note's verdicts and
// leaves the frame's body alone: the thread that read the chunk has those
// bytes in its processor's cache, the checking thread mostly does not. A
// note is a function of the frame's bytes alone, so a check with notes
// reports exactly what one without them reports; a frame without a note
// (one that spans two chunks, one the reading thread's scanner met in
// another phase after a slip) is looked at in full.
#include "dab/bitform.h"
#include "dab/readahead.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dab {

struct FrameNote {
    uint64_t offset = 0;            // of the frame's first byte, in the stream
    BitForm form = BitForm::Normal; // as it lies in the stream
    bool mstCrcOk = false;          // the main stream CRC holds
};

// The notes of one chunk, in the order of their offsets.
class CFrameNotes {
public:
    void Clear()
    {
        m_notes.clear();
        m_cursor = 0;
    }
    void Add(const FrameNote& note) { m_notes.push_back(note); }
    size_t Count() const { return m_notes.size(); }

    // The note of the frame at offset in form, or nullptr. The offsets are
    // asked in increasing order (as a scanner meets the frames).
    const FrameNote* Find(uint64_t offset, BitForm form) const
    {
        while (m_cursor < m_notes.size() && m_notes[m_cursor].offset < offset)
            ++m_cursor;
        if (m_cursor < m_notes.size() && m_notes[m_cursor].offset == offset && m_notes[m_cursor].form == form)
            return &m_notes[m_cursor];
        return nullptr;
    }

private:
    std::vector<FrameNote> m_notes;
    mutable size_t m_cursor = 0;
};

// Notes the frames that lie whole in data (length bytes, the first at
// stream offset `offset`), as a scanner of its own finds and takes them.
void NoteFrames(const uint8_t* data, size_t length, uint64_t offset, CFrameNotes& notes);

// The notes of the chunks a read-ahead gives, each kept in the chunk's
// place in the ring. Nothing is noted until SwitchOn: a check switches it
// on once it knows that the data is searched for frames (the first 64 KiB,
// in the file's head, tell), so that other data costs the reading threads
// no search.
class CChunkFrameNotes : public IChunkWork {
public:
    void SwitchOn() { m_bOn.store(true, std::memory_order_relaxed); }
    void OnChunkRead(size_t slot, const uint8_t* data, size_t length, uint64_t offset) override;
    // The notes of the chunk in this place of the ring; nullptr for a chunk
    // that did not come through it (slot < 0).
    const CFrameNotes* Notes(int slot) const { return slot < 0 ? nullptr : &m_slots[slot]; }

private:
    std::atomic<bool> m_bOn{false};
    CFrameNotes m_slots[CReadAhead::kRing];
};

} // namespace dab
