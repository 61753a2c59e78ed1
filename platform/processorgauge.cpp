#include "platform/processorgauge.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

constexpr int kStaticSpinProcessors = 4;   // the rule where /proc/stat cannot be read

int64_t SteadyNs(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}


} // namespace

WatchKind CProcessorGauge::StaticVerdict(int allowed)
{
    return allowed >= kStaticSpinProcessors ? WatchKind::Spin : allowed >= 2 ? WatchKind::Yield : WatchKind::None;
}

WatchKind CProcessorGauge::Verdict()
{
    const auto now = std::chrono::steady_clock::now();
    if (SteadyNs(now) >= m_nextSampleNs.load(std::memory_order_relaxed)
        && !m_bSampling.exchange(true, std::memory_order_acquire)) {
        m_nextSampleNs.store(SteadyNs(now + kPeriod), std::memory_order_relaxed);
        uint64_t idleTicks = 0;
        int allowed = 0;
        if (m_bReadable && ReadIdleTicks(idleTicks, allowed)) {
            const double elapsed = std::chrono::duration<double>(now - m_lastSample).count();
            if (m_bSampled && elapsed > 0) {
                const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
                const double idle = static_cast<double>(idleTicks - m_qwLastIdleTicks) / ticksPerSecond / elapsed;
                m_verdict.store(Judge(idle, allowed, now), std::memory_order_relaxed);
            } else {
                m_verdict.store(StaticVerdict(allowed), std::memory_order_relaxed);
            }
            m_bSampled = true;
            m_lastSample = now;
            m_qwLastIdleTicks = idleTicks;
        } else {
            m_bReadable = false;
            cpu_set_t set;
            CPU_ZERO(&set);
            m_verdict.store(StaticVerdict(sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1),
                            std::memory_order_relaxed);
        }
        m_bSampling.store(false, std::memory_order_release);
    }
    return m_verdict.load(std::memory_order_relaxed);
}

WatchKind CProcessorGauge::Judge(double idleProcessors, int allowed, std::chrono::steady_clock::time_point now)
{
    if (allowed < 2) {
        m_bSpin = false;
        return WatchKind::None;
    }
    if (idleProcessors < 1.0) {
        if (m_bSpin) {
            // The spinning watches let in may have used up what was idle.
            m_heldUntil = now + m_nHoldPeriods * kPeriod;
            m_nHoldPeriods = std::min(2 * m_nHoldPeriods, kMostHoldPeriods);
        }
        m_nSpinRun = 0;
        m_bSpin = false;
        return WatchKind::Yield;
    }
    if (now < m_heldUntil)
        return WatchKind::Yield;
    if (++m_nSpinRun >= kSettledPeriods)
        m_nHoldPeriods = 1;
    m_bSpin = true;
    return WatchKind::Spin;
}

bool CProcessorGauge::ReadIdleTicks(uint64_t& idleTicks, int& allowed)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return false;
    allowed = CPU_COUNT(&set);
    const int fd = open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The "cpuN" lines come first, each well under 128 characters.
    const long processors = sysconf(_SC_NPROCESSORS_CONF);
    m_text.resize(static_cast<size_t>(256 + 128 * (processors > 0 ? processors : 1)));
    size_t length = 0;
    for (;;) {
        const ssize_t got = read(fd, m_text.data() + length, m_text.size() - 1 - length);
        if (got <= 0)
            break;
        length += static_cast<size_t>(got);
        if (length == m_text.size() - 1)
            break;
    }
    close(fd);
    m_text[length] = 0;

    idleTicks = 0;
    int counted = 0;
    for (const char* line = m_text.data(); line && *line; line = std::strchr(line, '\n')) {
        if (*line == '\n')
            ++line;
        // "cpuN ..." lines only; "cpu ..." is the sum of them all, and the
        // lines after them say nothing of the processors' time.
        if (std::strncmp(line, "cpu", 3) != 0)
            break;
        if (!std::isdigit(static_cast<unsigned char>(line[3])))
            continue;
        unsigned cpu = 0;
        unsigned long long user, nice, system, idle, iowait;
        if (std::sscanf(line, "cpu%u %llu %llu %llu %llu %llu", &cpu, &user, &nice, &system, &idle, &iowait) != 6)
            continue;
        if (cpu < CPU_SETSIZE && CPU_ISSET(cpu, &set)) {
            idleTicks += idle + iowait;
            ++counted;
        }
    }
    return counted > 0;
}

} // namespace plat
