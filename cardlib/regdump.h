#pragma once
// The controller's register snapshot and the 23-line register dump shown
// in the main dialog's field 1063 on every status poll.
#include <cstdint>
#include <string>

// Register image: word k holds the register at offset 4 x k. Words 4 to 8
// (incoming mailboxes and FIFO) are never read and stay 0.
constexpr int kRegisterImageWords = 16;

// One list on g_hStatusDevice; fills words 0-3 and 9-15 of image on
// success (0), else "GetAmccRegisters() failed :  <n>" in the error line,
// the image unchanged and the error number.
uint32_t GetAmccRegisters(uint32_t image[kRegisterImageWords]);
// The dump text: 11 register lines and the 12 status words of
// g_adwCardStatus, each line ending "\r\n". The mailbox status line follows
// the program's profile.
std::string FormatRegisterDump(const uint32_t image[kRegisterImageWords]);
// Shows FormatRegisterDump(image) in field 1063.
void DumpRegisters(const uint32_t image[kRegisterImageWords]);
// GetAmccRegisters into the static image, then DumpRegisters; on failure a
// beep of 500 Hz for 200 ms, the dump left as it was, the error number.
uint32_t SnapshotRegisters();
