// The driver's user-side entry points. DeviceIoControl checks the handle, the
// card's refusal and the buffer sizes of each request before the card sees
// anything; every failure returns false with the error number as last error.
#include "driver/device.h"

#include "driver/cardcontext.h"
#include "driver/devicenamespace.h"
#include "driver/listwords.h"
#include "driver/requests.h"
#include "platform/lasterror.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace drv {

namespace {

std::mutex g_observerLock;
RequestObserver g_observer;
// Whether g_observer is set: a request without an observer (every request
// outside the tests that watch them) neither takes the lock nor copies it.
std::atomic<bool> g_bObserved{false};

std::vector<uint8_t> CopyBytes(const void* data, uint32_t size)
{
    if (data == nullptr || size == 0)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

void Observe(DeviceHandle device, uint32_t code, const void* in, uint32_t inSize,
             const void* out, uint32_t outSize)
{
    if (!g_bObserved.load(std::memory_order_acquire))
        return;
    RequestObserver observer;
    {
        std::lock_guard<std::mutex> lock(g_observerLock);
        observer = g_observer;
    }
    if (observer)
        observer(device, code, CopyBytes(in, inSize), CopyBytes(out, outSize));
}

bool Fail(uint32_t error)
{
    plat::SetLastError(error);
    return false;
}

// A list request's output buffer: a non-zero whole number of items.
bool ListBufferValid(const void* out, uint32_t outSize)
{
    return out != nullptr && outSize != 0 && outSize % sizeof(ControlItem) == 0
           && outSize / sizeof(ControlItem) <= kMaxListItems;
}

// The driver's own copy of a list, which the caller cannot change while it
// is checked and run. Each thread keeps one for its requests, so that a
// request allocates nothing once its thread has sent a list that long.
std::vector<ControlItem>& ReadList(const void* buffer, uint32_t size)
{
    thread_local std::vector<ControlItem> t_items;
    t_items.resize(size / sizeof(ControlItem));
    std::memcpy(t_items.data(), buffer, size);
    return t_items;
}

} // namespace

DeviceHandle OpenDevicePath(const std::string& path, bool /*shareReadWrite*/)
{
    // Every opener shares the device; the flag changes nothing here.
    return CDeviceNamespace::Instance().Open(path);
}

bool CloseDeviceHandle(DeviceHandle device)
{
    return CDeviceNamespace::Instance().Close(device);
}

void InstallCard(unsigned unit, std::shared_ptr<ICardBackend> card)
{
    CDeviceNamespace::Instance().InstallCard(unit, std::move(card));
}

void InstallCard(unsigned unit, std::shared_ptr<ICardBackend> card, std::shared_ptr<IHostMemory> memory)
{
    CDeviceNamespace::Instance().InstallCard(unit, std::move(card), std::move(memory));
}

void ResetDeviceNamespace()
{
    CDeviceNamespace::Instance().Reset();
}

void SetRequestObserver(RequestObserver observer)
{
    std::lock_guard<std::mutex> lock(g_observerLock);
    g_observer = std::move(observer);
    g_bObserved.store(static_cast<bool>(g_observer), std::memory_order_release);
}

bool DeviceIoControl(DeviceHandle device, uint32_t code, const void* in, uint32_t inSize,
                     void* out, uint32_t outSize, uint32_t* bytesReturned)
{
    Observe(device, code, in, inSize, out, outSize);
    if (bytesReturned != nullptr)
        *bytesReturned = 0;

    // Held until the request has ended, so that a Close of the handle on
    // another thread waits for it before releasing what the handle owns.
    const CHandleUse use = CDeviceNamespace::Instance().Acquire(device);
    if (!use)
        return Fail(plat::kErrorInvalidHandle);
    CCardContext* card = use.Card();
    if (card->Removed())
        return Fail(ENODEV);
    if (const uint32_t refused = card->Backend().RefusedRequestError(); refused != 0)
        return Fail(refused);

    const bool noInput = inSize == 0;
    const bool noOutput = outSize == 0;
    uint32_t error = 0;
    uint32_t returned = 0;

    switch (code) {
    case kIoctlGetConfiguration: {
        if (!noInput || out == nullptr || outSize != kConfigSize)
            return Fail(plat::kErrorInvalidParameter);
        uint8_t record[kConfigSize];
        card->FillConfiguration(record);
        std::memcpy(out, record, kConfigSize);
        returned = kConfigSize;
        break;
    }
    case kIoctlAllocateDma: {
        if (!noInput || out == nullptr || outSize != sizeof(DmaBufferInfo))
            return Fail(plat::kErrorInvalidParameter);
        DmaBufferInfo info{};
        error = card->AllocateDma(device, info);
        if (error == 0) {
            std::memcpy(out, &info, sizeof(info));
            returned = sizeof(info);
        }
        break;
    }
    case kIoctlFreeDma: {
        if (in == nullptr || inSize != sizeof(DmaBufferInfo) || !noOutput)
            return Fail(plat::kErrorInvalidParameter);
        DmaBufferInfo info;
        std::memcpy(&info, in, sizeof(info));
        error = card->FreeDma(device, info);
        break;
    }
    case kIoctlProcessList: {
        if (!noInput || !ListBufferValid(out, outSize))
            return Fail(plat::kErrorInvalidParameter);
        std::vector<ControlItem>& items = ReadList(out, outSize);
        error = card->ProcessList(items);
        if (error == 0) {
            std::memcpy(out, items.data(), outSize);
            returned = outSize;
        }
        break;
    }
    case kIoctlSetInterruptList: {
        if (!noInput || !ListBufferValid(out, outSize))
            return Fail(plat::kErrorInvalidParameter);
        std::vector<ControlItem>& items = ReadList(out, outSize);
        error = card->SetInterruptList(device, items);
        if (error == 0) {
            std::memcpy(out, items.data(), outSize);
            returned = outSize;
        }
        break;
    }
    case kIoctlSingleItem: {
        if (in == nullptr || inSize != sizeof(ControlItem) || out == nullptr
            || outSize != sizeof(ControlItem))
            return Fail(plat::kErrorInvalidParameter);
        ControlItem item;
        std::memcpy(&item, in, sizeof(item));
        error = card->SingleItem(item);
        if (error == 0) {
            std::memcpy(out, &item, sizeof(item));
            returned = sizeof(item);
        }
        break;
    }
    default:
        return Fail(plat::kErrorInvalidParameter);
    }

    // A card that vanished during the request's register accesses: what
    // the list read is not the card's, so the request fails with it.
    if (error == 0 && (code == kIoctlProcessList || code == kIoctlSetInterruptList || code == kIoctlSingleItem))
        error = card->Backend().RefusedRequestError();
    if (error != 0)
        return Fail(error);
    if (bytesReturned != nullptr)
        *bytesReturned = returned;
    return true;
}

} // namespace drv
