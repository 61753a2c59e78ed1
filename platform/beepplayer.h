#pragma once
// The background player behind Beep: one thread that sounds queued tones one
// after the other on a tone output. Enqueue never waits: when the queue is
// full the tone is dropped. When the output cannot open its device, the player
// stays silent for a retry interval (dropping what comes) before it tries the
// device again, so a machine without sound costs one failed open now and then.
#include "platform/beep.h"
#include "platform/toneoutput.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {

class CBeepPlayer {
public:
    static constexpr size_t kDefaultQueueLength = 4;
    static constexpr std::chrono::milliseconds kDefaultRetryInterval{30000};

    explicit CBeepPlayer(std::unique_ptr<CToneOutput> output, size_t queueLength = kDefaultQueueLength,
                         std::chrono::milliseconds retryInterval = kDefaultRetryInterval);
    ~CBeepPlayer();  // drops what is queued, waits for the tone being played
    CBeepPlayer(const CBeepPlayer&) = delete;
    CBeepPlayer& operator=(const CBeepPlayer&) = delete;

    // False when the tone was dropped (queue full, or the device failed
    // within the retry interval).
    bool Enqueue(const BeepRecord& beep);
    // Tones dropped so far.
    size_t Dropped() const;
    // Waits until the queue is empty and no tone is playing; false on time-out.
    bool WaitIdle(std::chrono::milliseconds timeout);

private:
    void Run();

    std::unique_ptr<CToneOutput> m_pOutput;
    const size_t m_nQueueLength;
    const std::chrono::milliseconds m_retryInterval;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;   // a tone was queued, or stop
    std::condition_variable m_idle;   // queue empty and nothing playing
    std::deque<BeepRecord> m_queue;
    bool m_bStop = false;
    bool m_bPlaying = false;
    bool m_bSilent = false;           // the device failed; retry after m_silentUntil
    std::chrono::steady_clock::time_point m_silentUntil;
    size_t m_nDropped = 0;
    std::thread m_thread;             // last: starts once the members above exist
};

} // namespace plat
