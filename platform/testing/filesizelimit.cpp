#include "platform/testing/filesizelimit.h"

namespace plat::testing {

CFileSizeLimit::CFileSizeLimit(uint64_t bytes, FileSizeSignal signal)
{
    if (signal == FileSizeSignal::Ignored) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &m_previous);
        m_bSignalIgnored = true;
    }
    getrlimit(RLIMIT_FSIZE, &m_saved);
    rlimit limited = m_saved;
    limited.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limited);
}

CFileSizeLimit::~CFileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &m_saved);
    if (m_bSignalIgnored)
        sigaction(SIGXFSZ, &m_previous, nullptr);
}

} // namespace plat::testing
