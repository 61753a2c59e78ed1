// Fuzz target: arbitrary sequences of driver requests with arbitrary buffers
// and sizes against the simulated DAVUR1 (its clock off, so card time moves
// only when the input says so).
//
// The card sits behind a guard that aborts on any port access the driver
// lets through outside the card's port ranges (or not 4-byte aligned), and
// on any bus-master access that the driver's DMA pool accepts although it
// does not lie inside one buffer of the pool's own records. After each input
// every handle it opened is closed, and nothing of any of them (interrupt
// service list, DMA buffer) may be left; after every release of a buffer (a
// free, or the close of its handle) no DMA engine may still run at an
// address inside it.
//
// Input: a run of operations, each an operation byte and its fields, read with
// FuzzedDataProvider. Register-list words are mostly drawn from the values
// that matter (commands, register offsets, bus addresses and events the input
// holds) so that lists get past the validator and reach the card.
#include "cardlib/isr.h"
#include "cardsim/simcard.h"
#include "driver/cardcontext.h"
#include "driver/device.h"
#include "driver/devicenamespace.h"
#include "driver/requests.h"
#include "platform/event.h"
#include "platform/trace.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const char* kPath = "\\\\.\\VORN0";
constexpr int kHandles = 4;
constexpr size_t kMaxItems = 96;
constexpr uint32_t kMaxBuffer = 4096;

[[noreturn]] void Abort(const char* what, uint32_t a, uint32_t b = 0)
{
    std::fprintf(stderr, "driver fuzz: %s (0x%X, 0x%X)\n", what, a, b);
    std::abort();
}

// The card's host bus as the card sees it, checked against the pool.
class CCheckedHostBus : public drv::IHostBus {
public:
    void SetHost(drv::IHostBus* host) { m_host = host; }
    void SetInterruptLine(bool asserted) override
    {
        if (m_host)
            m_host->SetInterruptLine(asserted);
    }
    bool BusRead(uint32_t busAddress, void* data, uint32_t length) override
    {
        return m_host && Check(m_host->BusRead(busAddress, data, length), busAddress, length);
    }
    bool BusWrite(uint32_t busAddress, const void* data, uint32_t length) override
    {
        return m_host && Check(m_host->BusWrite(busAddress, data, length), busAddress, length);
    }

private:
    static bool Check(bool accepted, uint32_t busAddress, uint32_t length)
    {
        // The pool's buffers lie at 0x1E000000 + n * 0x100000, 0x10000 bytes each.
        const uint64_t offset = uint64_t(busAddress) - drv::CDmaPool::kBusBase;
        if (accepted && (busAddress < drv::CDmaPool::kBusBase || length == 0
                         || offset % drv::CDmaPool::kBusStride + length > drv::CDmaPool::kBufferSize))
            Abort("bus access accepted outside every buffer", busAddress, length);
        return accepted;
    }

    drv::IHostBus* m_host = nullptr;
};

// The simulated card behind a bounds check of every port access.
class CGuardedCard : public drv::ICardBackend {
public:
    explicit CGuardedCard(std::shared_ptr<cardsim::CSimCard> card)
        : m_card(std::move(card)), m_config(m_card->Configuration())
    {
    }
    drv::CardConfiguration Configuration() const override { return m_config; }
    uint32_t ReadPort(uint32_t ioAddress) override
    {
        CheckPort(ioAddress);
        return m_card->ReadPort(ioAddress);
    }
    void WritePort(uint32_t ioAddress, uint32_t value) override
    {
        CheckPort(ioAddress);
        m_card->WritePort(ioAddress, value);
    }
    void AttachHost(drv::IHostBus* host) override
    {
        m_bus.SetHost(host);
        m_card->AttachHost(host ? &m_bus : nullptr);
    }
    void StopBusMaster(uint32_t busAddress, uint32_t length) override { m_card->StopBusMaster(busAddress, length); }
    cardsim::CSimCard& Card() { return *m_card; }

private:
    void CheckPort(uint32_t ioAddress) const
    {
        if (ioAddress & 3)
            Abort("port access not aligned to 4 bytes", ioAddress);
        for (int r = 0; r < 6; ++r) {
            const uint64_t start = m_config.portStart[r];
            if (m_config.portLength[r] >= 4 && ioAddress >= start && ioAddress + 4ull <= start + m_config.portLength[r])
                return;
        }
        Abort("port access outside the card's port ranges", ioAddress);
    }

    std::shared_ptr<cardsim::CSimCard> m_card;
    drv::CardConfiguration m_config;
    CCheckedHostBus m_bus;
};

struct CWorld {
    std::shared_ptr<CGuardedCard> card;
    drv::DeviceHandle keeper = drv::kInvalidDeviceHandle;   // stays open: the card's state is read through it
    std::shared_ptr<drv::CCardContext> context;
    plat::EventHandle events[5] = {};
};

CWorld& World()
{
    static CWorld* world = [] {
        auto* w = new CWorld;
        cardsim::SimCardOptions options;
        options.startClock = false;
        options.bytesPerSecond = 0;   // input as fast as the card stores it, when time moves
        w->card = std::make_shared<CGuardedCard>(std::make_shared<cardsim::CSimCard>(options));
        drv::InstallCard(0, w->card);
        w->keeper = drv::OpenDevicePath(kPath, true);
        w->context = drv::CDeviceNamespace::Instance().Lookup(w->keeper);
        for (plat::EventHandle& event : w->events)
            event = plat::CreateEvent(false);
        drv::SetTraceLevel(-1);   // no trace lines: the input is all that matters
        return w;
    }();
    return *world;
}

class CSession {
public:
    explicit CSession(FuzzedDataProvider& in) : m_in(in), m_world(World()) { m_handles.fill(drv::kInvalidDeviceHandle); }
    ~CSession() { CloseAll(); }

    void Run()
    {
        // The card as after power-on, for every input alike: controller and
        // card logic reset, FIFOs empty, engines idle.
        m_world.card->Card().WritePort(m_world.card->Card().RegisterBase() + 0x3C, 0x0F000000);
        m_world.card->Card().WritePort(m_world.card->Card().RegisterBase() + 0x38, 0x003F0000);
        for (int h = 0; h < kHandles; ++h)
            m_handles[h] = drv::OpenDevicePath(kPath, true);
        while (m_in.remaining_bytes() > 0)
            Step();
        CloseAll();
        if (m_world.context->DmaPool().Count() != 0)
            Abort("DMA buffers left after every owner closed", uint32_t(m_world.context->DmaPool().Count()));
        if (m_world.context->Interrupts().Installed())
            Abort("interrupt service list left after every owner closed", 0);
    }

private:
    drv::DeviceHandle Handle()
    {
        // Mostly an open handle; sometimes a closed, the keeper's or a made-up one.
        switch (m_in.ConsumeIntegralInRange<int>(0, 15)) {
        case 14: {
            const drv::DeviceHandle device = m_in.ConsumeIntegral<int32_t>();
            // Not the keeper: what it would own outlives the input by design.
            return device == m_world.keeper ? drv::kInvalidDeviceHandle : device;
        }
        case 15: return drv::kInvalidDeviceHandle;
        default: return m_handles[m_in.ConsumeIntegralInRange<int>(0, kHandles - 1)];
        }
    }

    uint32_t Word()
    {
        static constexpr uint32_t kCommands[] = {
            drv::kCmdRead, drv::kCmdWrite, drv::kCmdReadAbsolute, drv::kCmdWriteAbsolute, drv::kCmdSkip,
            drv::kCmdDeclare, drv::kCmdArithmetic, drv::kCmdMarkIsrStart, drv::kCmdMarkIsrBody,
            drv::kCmdMarkDpcStart, drv::kCmdMarkDpcLockIn, drv::kCmdMarkDpcLockOut, drv::kCmdMarkDpcTransfer,
            drv::kCmdSignalEvent, drv::kCmdMarkIsrAccept, drv::kCmdMarkIsrReject, drv::kCmdStopInterrupts,
            drv::kCmdTrace, drv::kDeclareAddress};
        const uint32_t base = m_world.card->Card().RegisterBase();
        switch (m_in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: return kCommands[m_in.ConsumeIntegralInRange<size_t>(0, std::size(kCommands) - 1)];
        case 1: return m_in.ConsumeIntegralInRange<uint32_t>(0, 0x43);             // register offsets
        case 2: return base + m_in.ConsumeIntegralInRange<uint32_t>(0, 0x43);      // absolute addresses
        case 3: return m_world.events[m_in.ConsumeIntegralInRange<int>(0, 4)];
        case 4: return m_buffers.empty() ? 0u
                                         : m_buffers[m_in.ConsumeIntegralInRange<size_t>(0, m_buffers.size() - 1)]
                                                   .info.busAddress + m_in.ConsumeIntegralInRange<uint32_t>(0, 0x10004);
        case 5: return (m_in.ConsumeIntegralInRange<uint32_t>(0, 0xF) << 16) | m_in.ConsumeIntegralInRange<uint32_t>(0, 40);
        case 6: return m_in.ConsumeIntegralInRange<uint32_t>(0, 64);
        default: return m_in.ConsumeIntegral<uint32_t>();
        }
    }

    std::vector<drv::ControlItem> Items()
    {
        if (m_in.ConsumeIntegralInRange<int>(0, 7) == 0) {
            // The card access library's own interrupt service list, a few words changed.
            std::vector<drv::ControlItem> list = cardlib::BuildAmccIsrList(m_world.events);
            for (int n = m_in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
                drv::ControlItem& item = list[m_in.ConsumeIntegralInRange<size_t>(0, list.size() - 1)];
                uint32_t* words[3] = {&item.command, &item.address, &item.value};
                *words[m_in.ConsumeIntegralInRange<int>(0, 2)] = Word();
            }
            return list;
        }
        std::vector<drv::ControlItem> items(m_in.ConsumeIntegralInRange<size_t>(0, kMaxItems));
        for (drv::ControlItem& item : items)
            item = {Word(), Word(), Word()};
        return items;
    }

    // An output or input buffer: mostly the right size, sometimes another.
    uint32_t Size(uint32_t right)
    {
        switch (m_in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: return 0;
        case 1: return m_in.ConsumeIntegralInRange<uint32_t>(0, kMaxBuffer);
        case 2: return right + 4;
        default: return right;
        }
    }

    bool Send(drv::DeviceHandle device, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize)
    {
        uint32_t returned = 0xDEADBEEF;
        const bool ok = drv::DeviceIoControl(device, code, in, inSize, out, outSize, &returned);
        if (returned > (ok ? outSize : 0u))
            Abort("bytes returned beyond the output buffer", returned, outSize);
        return ok;
    }

    void List(uint32_t code)
    {
        std::vector<drv::ControlItem> items = Items();
        const uint32_t right = static_cast<uint32_t>(items.size() * sizeof(drv::ControlItem));
        uint32_t size = Size(right);
        std::vector<uint8_t> out(std::max(size, right));
        if (right != 0)
            std::memcpy(out.data(), items.data(), right);
        const bool withInput = m_in.ConsumeIntegralInRange<int>(0, 15) == 0;
        const uint8_t input[12] = {};
        Send(Handle(), code, withInput ? input : nullptr, withInput ? 12 : 0, size ? out.data() : nullptr, size);
    }

    void Step()
    {
        switch (m_in.ConsumeIntegralInRange<int>(0, 12)) {
        case 0:
        case 1:
            List(drv::kIoctlProcessList);
            break;
        case 2:
            List(drv::kIoctlSetInterruptList);
            break;
        case 3: {
            drv::ControlItem item{Word(), Word(), Word()};
            const uint32_t inSize = Size(12), outSize = Size(12);
            std::vector<uint8_t> in(std::max<uint32_t>(inSize, 12)), outBytes(std::max<uint32_t>(outSize, 12));
            std::memcpy(in.data(), &item, 12);
            Send(Handle(), drv::kIoctlSingleItem, inSize ? in.data() : nullptr, inSize,
                 outSize ? outBytes.data() : nullptr, outSize);
            break;
        }
        case 4: {
            const uint32_t size = Size(drv::kConfigSize);
            std::vector<uint8_t> out(std::max<uint32_t>(size, 1));
            Send(Handle(), drv::kIoctlGetConfiguration, nullptr, 0, size ? out.data() : nullptr, size);
            break;
        }
        case 5: {
            const uint32_t size = Size(sizeof(drv::DmaBufferInfo));
            std::vector<uint8_t> out(std::max<uint32_t>(size, sizeof(drv::DmaBufferInfo)));
            const drv::DeviceHandle device = Handle();
            if (Send(device, drv::kIoctlAllocateDma, nullptr, 0, size ? out.data() : nullptr, size)) {
                drv::DmaBufferInfo info;
                std::memcpy(&info, out.data(), sizeof(info));
                m_buffers.push_back({info, device});
                // The program side reaches its buffer through the user address.
                static_cast<volatile uint8_t*>(reinterpret_cast<void*>(static_cast<uintptr_t>(info.userAddress)))
                    [info.size - 1] = 0xA5;
            }
            break;
        }
        case 6: {
            drv::DmaBufferInfo info{};
            if (!m_buffers.empty() && m_in.ConsumeBool()) {
                const size_t i = m_in.ConsumeIntegralInRange<size_t>(0, m_buffers.size() - 1);
                info = m_buffers[i].info;
                if (m_in.ConsumeIntegralInRange<int>(0, 3) == 0)
                    reinterpret_cast<uint32_t*>(&info)[m_in.ConsumeIntegralInRange<int>(0, 3)] = Word();
            } else {
                m_in.ConsumeData(&info, sizeof(info));
            }
            const uint32_t size = Size(sizeof(info));
            std::vector<uint8_t> in(std::max<uint32_t>(size, sizeof(info)));
            std::memcpy(in.data(), &info, sizeof(info));
            if (Send(Handle(), drv::kIoctlFreeDma, size ? in.data() : nullptr, size, nullptr, 0)) {
                std::erase_if(m_buffers, [&](const CHeld& b) { return std::memcmp(&b.info, &info, sizeof(info)) == 0; });
                CheckNoTransferAimedAt({info});
            }
            break;
        }
        case 7: {
            // An unknown code, or a known one with its transfer type changed.
            const uint32_t code = m_in.ConsumeBool() ? m_in.ConsumeIntegral<uint32_t>()
                                                     : 0x80002000u + m_in.ConsumeIntegralInRange<uint32_t>(0, 0x40);
            std::vector<uint8_t> in(m_in.ConsumeIntegralInRange<uint32_t>(0, 64)), out(m_in.ConsumeIntegralInRange<uint32_t>(0, 256));
            Send(Handle(), code, in.empty() ? nullptr : in.data(), uint32_t(in.size()),
                 out.empty() ? nullptr : out.data(), uint32_t(out.size()));
            break;
        }
        case 8: {
            // A second handle closed and opened again; its buffers go with it.
            const int h = m_in.ConsumeIntegralInRange<int>(0, kHandles - 1);
            std::vector<drv::DmaBufferInfo> released;
            std::erase_if(m_buffers, [&](const CHeld& b) {
                if (b.owner != m_handles[h])
                    return false;
                released.push_back(b.info);
                return true;
            });
            drv::CloseDeviceHandle(m_handles[h]);
            CheckNoTransferAimedAt(released);
            if (m_in.ConsumeBool())
                drv::CloseDeviceHandle(m_handles[h]);   // a second close is refused
            m_handles[h] = drv::OpenDevicePath(kPath, true);
            break;
        }
        case 9:
            // Card time: streams, DMA engines, interrupts.
            m_world.card->Card().Advance(m_in.ConsumeIntegralInRange<uint32_t>(0, 3000));
            break;
        case 10:
            m_world.card->Card().CardWriteIncomingMailbox(m_in.ConsumeIntegralInRange<int>(1, 4), m_in.ConsumeIntegral<uint32_t>());
            break;
        case 11:
            m_world.card->Card().SetCompleteDma(m_in.ConsumeBool());
            break;
        case 12:
            StartTransfer();
            break;
        }
    }

    // One or both engines started at a held buffer, as the card library's
    // DMA lists start them (address, count, then the MCSR enable).
    void StartTransfer()
    {
        if (m_buffers.empty())
            return;
        const drv::DmaBufferInfo& info = m_buffers[m_in.ConsumeIntegralInRange<size_t>(0, m_buffers.size() - 1)].info;
        const uint32_t offset = m_in.ConsumeIntegralInRange<uint32_t>(0, info.size / 4 - 1) * 4;
        const uint32_t count = m_in.ConsumeIntegralInRange<uint32_t>(1, (info.size - offset) / 4) * 4;
        const uint32_t enables = m_in.PickValueInArray({0x400u, 0x4000u, 0x4400u});
        std::vector<drv::ControlItem> list;
        if (enables & 0x400)
            list.insert(list.end(), {{drv::kCmdWrite, 0x24, info.busAddress + offset}, {drv::kCmdWrite, 0x28, count}});
        if (enables & 0x4000)
            list.insert(list.end(), {{drv::kCmdWrite, 0x2C, info.busAddress + offset}, {drv::kCmdWrite, 0x30, count}});
        list.push_back({drv::kCmdWrite, 0x3C, enables});
        Send(Handle(), drv::kIoctlProcessList, nullptr, 0, list.data(),
             static_cast<uint32_t>(list.size() * sizeof(drv::ControlItem)));
    }

    // After a release: no engine runs at an address inside a released buffer
    // (its bus address may go to the next owner at once).
    void CheckNoTransferAimedAt(const std::vector<drv::DmaBufferInfo>& released)
    {
        cardsim::CSimCard& card = m_world.card->Card();
        const uint32_t mcsr = card.PeekRegister(0x3C);
        constexpr struct { uint32_t enable, addressRegister; } kEngines[] = {{0x400, 0x24}, {0x4000, 0x2C}};
        for (const auto& engine : kEngines) {
            if (!(mcsr & engine.enable))
                continue;
            const uint32_t address = card.PeekRegister(engine.addressRegister);
            for (const drv::DmaBufferInfo& buffer : released)
                if (address - buffer.busAddress < buffer.size)
                    Abort("a transfer still aimed at a released buffer", address, buffer.busAddress);
        }
    }

    void CloseAll()
    {
        std::vector<drv::DmaBufferInfo> released;
        for (const CHeld& held : m_buffers)
            released.push_back(held.info);
        for (drv::DeviceHandle& handle : m_handles) {
            if (handle != drv::kInvalidDeviceHandle)
                drv::CloseDeviceHandle(handle);
            handle = drv::kInvalidDeviceHandle;
        }
        CheckNoTransferAimedAt(released);
        m_buffers.clear();
        m_world.card->Card().SetCompleteDma(true);
    }

    FuzzedDataProvider& m_in;
    CWorld& m_world;
    std::array<drv::DeviceHandle, kHandles> m_handles;
    struct CHeld {
        drv::DmaBufferInfo info;
        drv::DeviceHandle owner;
    };
    std::vector<CHeld> m_buffers;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    CSession session(in);
    session.Run();
    return 0;
}
