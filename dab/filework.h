#pragma once
// What a long file operation is given besides its files: the flag that
// ends it early (set from a signal handler) and where its progress goes.
#include <atomic>
#include <cstdint>
#include <functional>

namespace dab {

struct FileWork {
    const std::atomic<bool>* cancel = nullptr;
    // After each chunk: how much is done of the total (bytes read, or
    // frames made); total 0 when the length is not known (a pipe).
    std::function<void(uint64_t done, uint64_t total)> progress;

    bool Cancelled() const { return cancel != nullptr && cancel->load(); }
    void Report(uint64_t done, uint64_t total) const
    {
        if (progress)
            progress(done, total);
    }
};

} // namespace dab
