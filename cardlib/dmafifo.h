#pragma once
// Bus-master DMA between the card's FIFO and the session's DMA common
// buffer, and the block operations of the transfer engines built on it.
//
// DmaReadFifo and DmaWriteFifo start a transfer on g_hDmaDevice and return
// at once; its end arrives as an interrupt that the interrupt service list
// and the interrupt monitor turn into g_hFifoReadDone / g_hFifoWriteDone.
// Each keeps its list prepared in static storage; at most one transfer per
// direction is in flight (the block operations wait for each one).
#include <atomic>
#include <cstdint>

// Card FIFO -> common buffer. length in bytes: 4 .. buffer size, a multiple
// of 4. 0 when started, 13 for a bad length, or the error number.
uint32_t DmaReadFifo(uint32_t length);
// Common buffer -> card FIFO, same rules.
uint32_t DmaWriteFifo(uint32_t length);

namespace cardlib {

constexpr uint32_t kReadBlockTimeoutMs = 15000;
constexpr uint32_t kWriteBlockTimeoutMs = 5000;

// The shared work of the engines' block operations. An engine keeps its own
// stream buffers and stop flag and forwards to these:
//
//   void CStreamRecorder::ReadBlock(int32_t length, bool streamA)
//   { cardlib::ReadFifoBlock(length, streamA ? m_bufA : m_bufB); }
//
//   void CStreamPlayer::SendBlock(int32_t length, bool streamA)
//   { cardlib::SendFifoBlock(length, streamA, streamA ? m_bufA : m_bufB, m_bStop); }
//
// The interrupt test program's tester uses the Test variants the same way.
// A block never exceeds the common buffer: a copy happens only for a length
// from 1 to the buffer's size, so a rejected length cannot overrun either
// buffer. streamBuffer must hold length bytes.

// ReadBlock: reset g_hFifoReadDone; nothing more for length <= 0. Otherwise
// DmaReadFifo(length) (result not looked at), wait up to 15000 ms for
// g_hFifoReadDone; on completion copy length bytes from the common buffer
// to streamBuffer and reset the event, true; on time-out "Buffer: DMA write
// complete failed" in the error line, the buffer keeps its bytes, false.
bool ReadFifoBlock(int32_t length, uint8_t* streamBuffer);

// SendBlock: nothing when stop is set. Otherwise m_dwControl2 |= 0x24 (A)
// or 0x28 (B) and copy length bytes from streamBuffer into the common
// buffer, mailbox 2 sent; reset g_hFifoWriteDone, DmaWriteFifo(length),
// wait up to 5000 ms ("Buffer:WaitForDMAReadComplete failed, timeout 258"
// on time-out), reset the event; then clear the stream's transfer bit and
// send mailbox 2, clear CW2_FIFO_WRITE and send mailbox 2. Each change of
// m_dwControl2 goes through g_pMainDlg->ChangeAndSend (control-word lock).
// True when the transfer completed.
bool SendFifoBlock(int32_t length, bool streamA, const uint8_t* streamBuffer,
                   const std::atomic<bool>& stop);

// SendBlock in its two halves, for an engine that copies its next block in
// while the card takes the one before: the copy of length bytes from
// streamBuffer into the common buffer (for a length the buffer holds), and
// all the rest, without the stop test (the engine has made it). The common
// buffer is free for the next copy once SendStagedFifoBlock has returned.
void StageFifoBlock(int32_t length, const uint8_t* streamBuffer);
bool SendStagedFifoBlock(int32_t length, bool streamA);
// The common buffer itself, for an engine that reads a block straight into
// it before SendStagedFifoBlock; nullptr when there is none or it is shorter
// than length.
uint8_t* FifoStagingBuffer(int32_t length);

// The interrupt test program's read block: no reset first and no skip of
// lengths <= 0; on time-out "Buffer: DMA write complete failed, 258".
bool ReadTestFifoBlock(int32_t length, uint8_t* streamBuffer);
// Its write block: copy into the common buffer, DmaWriteFifo(length), wait
// up to 5000 ms, reset g_hFifoWriteDone; no stop test and no mailbox
// writes; on time-out "Buffer:WaitForDMAReadComplete failed, timeout258".
bool SendTestFifoBlock(int32_t length, const uint8_t* streamBuffer);

} // namespace cardlib
