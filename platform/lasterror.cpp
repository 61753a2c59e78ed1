#include "platform/lasterror.h"

namespace plat {

namespace {
thread_local uint32_t t_dwLastError = 0;
}

uint32_t GetLastError() { return t_dwLastError; }

void SetLastError(uint32_t error) { t_dwLastError = error; }

} // namespace plat
