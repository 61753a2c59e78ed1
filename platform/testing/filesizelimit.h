#pragma once
// Test support: a file-size limit stands in for a full disk. While the
// object lives, RLIMIT_FSIZE is lowered to the given bytes and SIGXFSZ is
// ignored, so a write past the limit fails with EFBIG (as on a full disk it
// fails with ENOSPC) instead of ending the process; both are restored when
// it goes. The limit is the process's: one at a time.
#include <cstdint>
#include <signal.h>
#include <sys/resource.h>

namespace plat::testing {

class CFileSizeLimit {
public:
    explicit CFileSizeLimit(uint64_t bytes);
    ~CFileSizeLimit();
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

private:
    struct sigaction m_previous {};
    rlimit m_saved{};
};

} // namespace plat::testing
