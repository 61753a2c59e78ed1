// Event throughput: two threads pass a token through two auto-reset events
// (one Set and one wake per half round), then four threads wait on several
// events at once while one thread sets them. Prints handovers per second.
#include "platform/event.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace plat;

namespace {

double PingPong(int rounds)
{
    EventHandle ping = CreateEvent(false), pong = CreateEvent(false);
    const auto start = std::chrono::steady_clock::now();
    std::thread partner([&] {
        for (int i = 0; i < rounds; ++i) {
            WaitForEvent(ping, kInfinite);
            SetEvent(pong);
        }
    });
    for (int i = 0; i < rounds; ++i) {
        SetEvent(ping);
        WaitForEvent(pong, kInfinite);
    }
    partner.join();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    CloseEvent(ping);
    CloseEvent(pong);
    return 2.0 * rounds / elapsed.count();
}

double MultiWait(int sets)
{
    constexpr int kWaiters = 4;
    EventHandle work = CreateEvent(false), stop = CreateEvent(true), idle = CreateEvent(false);
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kWaiters; ++t)
        threads.emplace_back([&] {
            EventHandle list[2] = {stop, work};
            while (WaitForAnyEvent(list, 2, kInfinite) == 1) {
                ++taken;
                SetEvent(idle);
            }
        });
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < sets; ++i) {
        SetEvent(work);
        WaitForEvent(idle, kInfinite);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    SetEvent(stop);
    for (std::thread& thread : threads)
        thread.join();
    CloseEvent(work);
    CloseEvent(stop);
    CloseEvent(idle);
    return taken.load() / elapsed.count();
}

} // namespace

int main()
{
    std::printf("ping-pong: %.0f set/wait pairs per second\n", PingPong(100000));
    std::printf("multi-wait, 4 waiters: %.0f handovers per second\n", MultiWait(100000));
    return 0;
}
