#pragma once
// The calling thread's "last error": every failing platform or driver call
// leaves a system error number here (errno values; a missing device is 2).
#include <cstdint>

namespace plat {

constexpr uint32_t kErrorFileNotFound = 2;     // ENOENT: no such device or file
constexpr uint32_t kErrorInvalidHandle = 9;    // EBADF
constexpr uint32_t kErrorInvalidParameter = 22; // EINVAL: bad request, bad buffer size, malformed list
constexpr uint32_t kErrorTooManyHandles = 24;  // EMFILE: every event handle in use

uint32_t GetLastError();
void SetLastError(uint32_t error);

} // namespace plat
