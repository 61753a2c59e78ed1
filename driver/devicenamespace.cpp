#include "driver/devicenamespace.h"

#include "driver/cardcontext.h"
#include "driver/cardregistry.h"
#include "platform/lasterror.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace drv {

namespace {

constexpr char kPathPrefix[] = "\\\\.\\VORN";
constexpr DeviceHandle kHandleStep = 4;

} // namespace

CHandleUse::CHandleUse(CDeviceNamespace* space, DeviceHandle device, std::shared_ptr<CCardContext> card)
    : m_space(space), m_device(device), m_card(std::move(card))
{
}

CHandleUse::CHandleUse(CHandleUse&& other) noexcept
    : m_space(std::exchange(other.m_space, nullptr)), m_device(other.m_device), m_card(std::move(other.m_card))
{
}

CHandleUse::~CHandleUse()
{
    if (m_space != nullptr)
        m_space->EndUse(m_device);
}

CDeviceNamespace& CDeviceNamespace::Instance()
{
    static CDeviceNamespace space;
    return space;
}

bool CDeviceNamespace::ParsePath(const std::string& path, unsigned& unit)
{
    const std::string prefix(kPathPrefix);
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string digits = path.substr(prefix.size());
    if (digits.size() > 9 || (digits.size() > 1 && digits[0] == '0'))
        return false;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    unit = value;
    return true;
}

DeviceHandle CDeviceNamespace::Open(const std::string& path)
{
    unsigned unit = 0;
    if (!ParsePath(path, unit)) {
        plat::SetLastError(plat::kErrorFileNotFound);
        return kInvalidDeviceHandle;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    CUnit& entry = m_units[unit];
    if (!entry.bChosen) {
        entry.card = CardFromEnvironmentLocked(unit);
        entry.bChosen = true;
    }
    if (!entry.card) {
        plat::SetLastError(plat::kErrorFileNotFound);
        return kInvalidDeviceHandle;
    }
    const DeviceHandle device = m_nextHandle;
    m_nextHandle += kHandleStep;
    m_handles[device].card = entry.card;
    return device;
}

std::shared_ptr<CCardContext> CDeviceNamespace::CardFromEnvironmentLocked(unsigned unit)
{
    if (unit != 0)
        return nullptr;   // the environment's card sits behind unit 0 only
    const char* value = std::getenv("VORN_CARD");
    CardChoice choice = ChooseCard(unit, value != nullptr ? value : "");
    if (!choice)
        return nullptr;
    auto card = std::make_shared<CCardContext>(unit, std::move(choice.card), std::move(choice.memory));
    card->Start();
    return card;
}

CHandleUse CDeviceNamespace::Acquire(DeviceHandle device)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_handles.find(device);
    if (it == m_handles.end() || !it->second.card)
        return {};
    ++it->second.dwInFlight;
    return CHandleUse(this, device, it->second.card);
}

void CDeviceNamespace::EndUse(DeviceHandle device)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (auto it = m_handles.find(device); it != m_handles.end()) {
        --it->second.dwInFlight;
        return;
    }
    // Closed meanwhile: the last request out lets Close go on.
    if (auto it = m_closing.find(device); it != m_closing.end() && --it->second == 0) {
        m_closing.erase(it);
        m_useEnded.notify_all();
    }
}

std::shared_ptr<CCardContext> CDeviceNamespace::Lookup(DeviceHandle device)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_handles.find(device);
    return it == m_handles.end() ? nullptr : it->second.card;
}

bool CDeviceNamespace::Close(DeviceHandle device)
{
    std::shared_ptr<CCardContext> card;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        auto it = m_handles.find(device);
        if (it == m_handles.end()) {
            plat::SetLastError(plat::kErrorInvalidHandle);
            return false;
        }
        card = std::move(it->second.card);
        const uint32_t inFlight = it->second.dwInFlight;
        m_handles.erase(it);
        if (inFlight != 0) {
            m_closing[device] = inFlight;
            m_useEnded.wait(lock, [&] { return m_closing.count(device) == 0; });
        }
    }
    card->ReleaseHandle(device);
    return true;
}

void CDeviceNamespace::InstallCard(unsigned unit, std::shared_ptr<ICardBackend> backend)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const CUnit& entry = m_units[unit];
        if (entry.bChosen && entry.card && entry.pInstalled == backend.get())
            return;   // already behind this unit: the driver attaches to a card once
    }
    const ICardBackend* installed = backend.get();
    CardChoice choice = RouteCard(unit, std::move(backend));
    InstallChoice(unit, installed, std::move(choice.card), std::move(choice.memory));
}

void CDeviceNamespace::InstallCard(unsigned unit, std::shared_ptr<ICardBackend> backend,
                                   std::shared_ptr<IHostMemory> memory)
{
    const ICardBackend* installed = backend.get();
    InstallChoice(unit, installed, std::move(backend), std::move(memory));
}

void CDeviceNamespace::InstallChoice(unsigned unit, const ICardBackend* installed,
                                     std::shared_ptr<ICardBackend> backend, std::shared_ptr<IHostMemory> memory)
{
    std::shared_ptr<CCardContext> old;
    std::shared_ptr<CCardContext> card;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        CUnit& entry = m_units[unit];
        if (entry.bChosen && entry.card && entry.pInstalled == installed)
            return;
        old = std::move(entry.card);
        if (backend) {
            card = std::make_shared<CCardContext>(unit, std::move(backend), std::move(memory));
            card->Start();
        }
        entry.card = card;
        entry.pInstalled = card ? installed : nullptr;
        entry.bChosen = true;
    }
    if (old)
        old->Shutdown();
}

void CDeviceNamespace::Reset()
{
    std::vector<std::shared_ptr<CCardContext>> cards;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto& [unit, entry] : m_units) {
            if (entry.card)
                cards.push_back(std::move(entry.card));
        }
        for (auto& [device, entry] : m_handles)
            cards.push_back(std::move(entry.card));
        m_units.clear();
        m_handles.clear();
    }
    for (auto& card : cards)
        card->Shutdown();
}

} // namespace drv
