// Bulk rates of the simulated card at the unlimited rate: a host that waits
// for the interrupt line, acknowledges ICSR the way the interrupt service
// list does, and reads 0x10000-byte DMA blocks of stream A, checking every
// word; then writes such blocks to stream A's output, which plays them,
// without and with the VORN_SIM_TX files (in TMPDIR). Prints MB/s; a
// benchmark, not a test.
#include "cardsim/amccregs.h"
#include "cardsim/simcard.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace cardsim;
using namespace cardsim::amcc;

class CBenchHost : public drv::IHostBus {
public:
    static constexpr uint32_t kBusBase = 0x10000000;
    CBenchHost() : m_memory(0x10000) {}
    void SetInterruptLine(bool asserted) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bLine = asserted;
        m_changed.notify_all();
    }
    bool BusRead(uint32_t address, void* data, uint32_t length) override {
        if (address < kBusBase || uint64_t(address - kBusBase) + length > m_memory.size())
            return false;
        std::memcpy(data, m_memory.data() + (address - kBusBase), length);
        return true;
    }
    bool BusWrite(uint32_t address, const void* data, uint32_t length) override {
        if (address < kBusBase || uint64_t(address - kBusBase) + length > m_memory.size())
            return false;
        std::memcpy(m_memory.data() + (address - kBusBase), data, length);
        return true;
    }
    bool WaitLine() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_bLine; });
    }
    uint8_t* Memory() { return m_memory.data(); }

private:
    std::vector<uint8_t> m_memory;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bLine = false;
};

// Host-to-card blocks into stream A's output while it plays at the unlimited
// rate; returns MB/s or a negative value on a stall.
double hostToCard(const std::string& txFolder, int blocks) {
    SimCardOptions options;
    options.bytesPerSecond = 0;
    options.txFolder = txFolder;
    CSimCard card(options);
    CBenchHost host;
    card.AttachHost(&host);
    const uint32_t base = card.RegisterBase();
    auto wr = [&](uint32_t offset, uint32_t value) { card.WritePort(base + offset, value); };
    auto rd = [&](uint32_t offset) { return card.ReadPort(base + offset); };
    uint32_t* words = reinterpret_cast<uint32_t*>(host.Memory());
    for (uint32_t i = 0; i < 0x4000; ++i)
        words[i] = 0x50000000 + i;

    wr(kOutgoingMailbox2, 0x10002C0);   // streams in reset, play direction
    wr(kOutgoingMailbox1, 0x1340000);
    wr(kOutgoingMailbox1, 0x340000);
    wr(kInterruptControlStatus, 0x8000);
    wr(kOutgoingMailbox2, 0x1000200);
    wr(kOutgoingMailbox2, 0x1000201 | 0x24);   // stream A plays, host words to it

    auto start = std::chrono::steady_clock::now();
    for (int block = 0; block < blocks; ++block) {
        wr(kMasterReadAddress, CBenchHost::kBusBase);
        wr(kMasterReadTransferCount, 0x10000);
        wr(kBusMasterControlStatus, (rd(kBusMasterControlStatus) & 0xFF00) | 0x4000);
        if (!host.WaitLine())
            return -1;
        uint32_t icsr = rd(kInterruptControlStatus);
        wr(kInterruptControlStatus, icsr & 0xFF3FDF1F);
    }
    if (!card.WaitForPlayedBytes(0, uint64_t(blocks) * 0x10000, 5000))
        return -1;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    card.AttachHost(nullptr);
    return blocks * 65536.0 / seconds / 1e6;
}

int cardToHost() {
    SimCardOptions options;
    options.bytesPerSecond = 0;
    CSimCard card(options);
    CBenchHost host;
    card.AttachHost(&host);
    const uint32_t base = card.RegisterBase();
    auto wr = [&](uint32_t offset, uint32_t value) { card.WritePort(base + offset, value); };
    auto rd = [&](uint32_t offset) { return card.ReadPort(base + offset); };

    wr(kOutgoingMailbox2, 0x1000EC0);   // streams in reset, record direction
    wr(kOutgoingMailbox1, 0x1340000);
    wr(kOutgoingMailbox1, 0x340000);
    wr(kInterruptControlStatus, 0x4F00);
    wr(kOutgoingMailbox2, 0x1000E00);
    wr(kOutgoingMailbox2, 0x1000E03 | 0x14);   // both active, stream A to the FIFO

    const int kBlocks = 8192;   // 512 MiB
    uint32_t expected = 0xA0000000;
    auto start = std::chrono::steady_clock::now();
    for (int block = 0; block < kBlocks; ++block) {
        wr(kMasterWriteAddress, CBenchHost::kBusBase);
        wr(kMasterWriteTransferCount, 0x10000);
        wr(kBusMasterControlStatus, (rd(kBusMasterControlStatus) & 0xFF00) | 0x400);
        if (!host.WaitLine()) {
            std::printf("block %d did not complete\n", block);
            return 1;
        }
        uint32_t icsr = rd(kInterruptControlStatus);
        wr(kInterruptControlStatus, icsr & 0xFF3FDF1F);
        const uint32_t* words = reinterpret_cast<const uint32_t*>(host.Memory());
        for (int i = 0; i < 0x4000; ++i, ++expected) {
            uint32_t want = 0xA0000000 + (expected & 0x0FFFFFFF);
            if (words[i] != want) {
                std::printf("block %d word %d: 0x%08X, expected 0x%08X\n", block, i, words[i], want);
                return 1;
            }
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("card to host: %d blocks of 0x10000 bytes in %.3f s: %.0f MB/s\n", kBlocks, seconds,
                kBlocks * 65536.0 / seconds / 1e6);
    card.AttachHost(nullptr);
    return 0;
}

} // namespace

int main() {
    if (int result = cardToHost())
        return result;
    const int kBlocks = 4096;   // 256 MiB
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorn-simtx-bench-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::printf("cannot make a folder for the played bytes\n");
        return 1;
    }
    double plain = hostToCard("", kBlocks);
    double withFiles = hostToCard(folder, kBlocks);
    std::filesystem::remove_all(folder);
    if (plain < 0 || withFiles < 0) {
        std::printf("host to card: a block did not complete\n");
        return 1;
    }
    std::printf("host to card, played at once: %d blocks of 0x10000 bytes: %.0f MB/s without files, "
                "%.0f MB/s into VORN_SIM_TX\n", kBlocks, plain, withFiles);
    return 0;
}
