#pragma once
// Test support: a file-size limit stands in for a full disk. While the
// object lives, RLIMIT_FSIZE is lowered to the given bytes and SIGXFSZ is
// ignored, so a write past the limit fails with EFBIG (as on a full disk it
// fails with ENOSPC) instead of ending the process; both are restored when
// it goes. With FileSizeSignal::AsSet the signal's action is left as the
// code under test set it, as `ulimit -f` leaves a program's: a program that
// does not ignore SIGXFSZ then ends on its first write past the limit. The
// limit is the process's: one at a time.
#include <cstdint>
#include <signal.h>
#include <sys/resource.h>

namespace plat::testing {

enum class FileSizeSignal { Ignored, AsSet };

class CFileSizeLimit {
public:
    explicit CFileSizeLimit(uint64_t bytes, FileSizeSignal signal = FileSizeSignal::Ignored);
    ~CFileSizeLimit();
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

private:
    struct sigaction m_previous {};
    bool m_bSignalIgnored = false;
    rlimit m_saved{};
};

} // namespace plat::testing
