// The simulated DAVUR1 board: decodes the card's port ranges, wires the
// controller to the card logic, the DMA engines and the clock, and keeps the
// card's single mutex.
//
// Locking: the card mutex guards every register, FIFO and buffer. The
// interrupt line is handed to the host only after that mutex is released
// (under a small delivery mutex, always with the latest level), and bus
// accesses of the DMA engines are made with it released, so a host that
// holds its own locks around ReadPort/WritePort can never deadlock with the
// card. A step mutex keeps one DMA stepper at a time and lets AttachHost wait
// for a bus access in progress before the host goes away.
//
// Work a host write starts (an engine's start, a transfer bit that lets a
// waiting engine go on) is done within that write once the card mutex is
// released, the way a bus-master burst follows the register write that
// starts it, instead of waiting for the clock thread to be scheduled. With
// the clock stopped it waits for the test's next Advance, as all card work
// does then.
//
// Played bytes go to the VORN_SIM_TX files through a buffer that is flushed
// before the card mutex is released after any step or host write that ran
// the streams, so that PlayedBytes never counts a byte the files lack.
#include "cardsim/simcard.h"

#include "cardsim/amcc.h"
#include "cardsim/cardclock.h"
#include "cardsim/cardlogic.h"
#include "cardsim/cardregs.h"
#include "cardsim/dmaengine.h"
#include "cardsim/playoutfile.h"
#include "cardsim/registerlog.h"
#include "platform/trace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <strings.h>
#include <utility>

namespace cardsim {

namespace {
constexpr uint16_t kVersion1 = 2;
constexpr uint16_t kVersion2 = 1;
// Port range 0: the controller's operation registers; ranges 1 and 2: the
// add-on pass-through regions (plain storage here); 3 to 5 empty.
constexpr uint32_t kPortStart[6] = {0xE800, 0xE400, 0xE000, 0, 0, 0};
constexpr uint32_t kPortLength[6] = {amcc::kRegisterBlockSize, 0x40, 0x10, 0, 0, 0};
// Memory range 0: the operation registers memory-mapped; 1: the add-on
// window; 2 to 5 empty. No program uses them.
constexpr uint32_t kMemStart[6] = {0xFEBFF000, 0xFE800000, 0, 0, 0, 0};
constexpr uint32_t kMemLength[6] = {amcc::kRegisterBlockSize, 0x100000, 0, 0, 0, 0};
constexpr int kPassThroughRanges = 2;
constexpr int kPassThroughWords = 16;
constexpr int kMaxDmaStepsPerTick = 64;
constexpr const char* kPlayoutName[2] = {"A.out", "B.out"};

uint64_t reportRepeatNs(const SimCardOptions& options) {
    if (options.reportRepeatUs != 0)
        return uint64_t(options.reportRepeatUs) * 1000;
    return options.bytesPerSecond == 0 ? 1000000 : 100000000;
}

// An engine's address or count: a write of it changes nothing else (the
// engine starts only with MCSR).
bool SetsUpAnEngine(uint32_t offset) {
    switch (offset) {
    case amcc::kMasterWriteAddress:
    case amcc::kMasterWriteTransferCount:
    case amcc::kMasterReadAddress:
    case amcc::kMasterReadTransferCount:
        return true;
    default:
        return false;
    }
}

// Whether a host write can give the card work of its own: not a status
// request (its answer is written at once) nor an engine's set-up.
bool MayMakeWorkDue(uint32_t offset, uint32_t value) {
    if (offset == amcc::kOutgoingMailbox1)
        return (value & card::cw1::kStatusRequest) == 0;
    return !SetsUpAnEngine(offset);
}

CCardLogic::Settings cardSettings(const SimCardOptions& options) {
    CCardLogic::Settings settings;
    settings.bytesPerSecond = options.bytesPerSecond;
    settings.cardNumber = options.cardNumber;
    settings.reportRepeatNs = reportRepeatNs(options);
    settings.historyBytes = options.historyBytes;
    return settings;
}

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}
} // namespace

struct CSimCard::Impl : IAddOnBus {
    explicit Impl(const SimCardOptions& opts)
        : options(opts), amccCtl(*this), card(amccCtl, cardSettings(opts)), dma(amccCtl, card), log(opts.logPath) {
        amccCtl.Reset();
        card.Reset(0);
        for (int s = 0; s < 2; ++s) {
            CStream& stream = card.Stream(s);
            stream.SetLossOfSignal(opts.lossOfSignal[s]);
            stream.SetAis(opts.ais[s]);
            stream.SetFraming(opts.framing[s]);
            stream.SetFirstInputWord(opts.firstInputWord);
            if (!opts.inputFile[s].empty()) {
                std::vector<uint8_t> bytes;
                if (readFile(opts.inputFile[s], bytes))
                    stream.SetContent(std::move(bytes));
                else
                    plat::Trace("cardsim: cannot read input file %s", opts.inputFile[s].c_str());
            }
        }
        openPlayout(opts.txFolder);
        if (opts.startClock)
            clock.Start([this] { return Step(); });
    }

    // Both files or none: a folder that cannot be written gives one trace line.
    void openPlayout(const std::string& folder) {
        if (folder.empty())
            return;
        for (int s = 0; s < 2; ++s) {
            std::string path = folder + "/" + kPlayoutName[s];
            std::string error;
            if (!playout[s].Open(path, error)) {
                plat::Trace("cardsim: cannot create %s (VORN_SIM_TX): %s; the played bytes are not written",
                            path.c_str(), error.c_str());
                for (CPlayoutFile& file : playout)
                    file.Close();
                return;
            }
        }
        for (int s = 0; s < 2; ++s)
            card.Stream(s).SetPlayout(&playout[s]);
    }

    ~Impl() override { clock.Stop(); }

    // The card time of a change: that of the host write under way, read
    // once per write, or the clock's now.
    uint64_t ChangeNs() const { return accessNs != kNoAccess ? accessNs : clock.NowNs(); }

    // --- IAddOnBus: the controller's add-on side ---
    void OnOutgoingMailbox(int mailbox, uint32_t value) override {
        card.OnOutgoingMailbox(mailbox, value, ChangeNs());
        // A transfer bit may let a waiting engine go on; with no engine
        // running there is nothing for a step to move.
        if (mailbox == 2 && (amccCtl.CardToHost().running || amccCtl.HostToCard().running))
            stepNow = true;
    }
    void OnAddOnReset() override { card.Reset(ChangeNs()); }
    void OnFifoChanged() override { card.Pump(); }
    void OnEngineStarted() override { stepNow = true; }
    void OnIncomingInterruptEnabled() override { card.OnIncomingInterruptEnabled(ChangeNs()); }

    // Called with the card mutex held, after every change.
    void Publish() { line.store(amccCtl.InterruptLine()); }

    // Called with the card mutex held after the streams may have played.
    void FlushPlayout() {
        for (CPlayoutFile& file : playout)
            file.Flush();
    }

    // Called without the card mutex: hands the latest level to the host,
    // which knows it when this returns. Most register accesses leave the line
    // as it was delivered, with no delivery under way, and take no lock
    // here; a change is delivered under the delivery mutex, and the level is
    // read again after each delivery, so that a change made by another
    // thread meanwhile is never left undelivered. (A delivery under way may
    // have recorded a level the host has not been told yet: a caller then
    // waits for it, as an interrupt routine that has just acknowledged the
    // line relies on the host knowing that it went low.)
    void Deliver() {
        if (line.load() == deliveredLine.load() && !delivering.load())
            return;
        std::lock_guard<std::mutex> guard(irqMutex);
        if (!host)
            return;
        delivering.store(true);
        for (bool level = line.load(); level != deliveredLine.load(); level = line.load()) {
            deliveredLine.store(level);
            host->SetInterruptLine(level);
        }
        delivering.store(false);
    }

    // When the card next has work of its own, with the card mutex held.
    uint64_t NextDueLocked(uint64_t nowNs) const {
        uint64_t due = card.NextDueNs(nowNs);
        if (completeDma)
            due = std::min(due, dma.NextDueNs(nowNs));
        return due;
    }

    // One tick of the card: streams, card logic, DMA engines. Returns the
    // card time of its next work.
    uint64_t Step() {
        std::lock_guard<std::mutex> stepGuard(stepMutex);
        uint64_t due = kNeverDue;
        {
            std::unique_lock<std::mutex> lock(cardMutex);
            // A step is one moment of card time, but for the host's
            // interrupt routine, which takes time of its own.
            uint64_t nowNs = clock.NowNs();
            card.Tick(nowNs);
            for (int i = 0; i < kMaxDmaStepsPerTick && completeDma; ++i) {
                if (!dma.Step(lock, host))
                    break;
                if (amccCtl.InterruptLine() != line.load()) {
                    // A completed transfer is reported before the streams
                    // refill what it took.
                    Publish();
                    lock.unlock();
                    Deliver();
                    lock.lock();
                    nowNs = clock.NowNs();
                }
                card.Tick(nowNs);
            }
            FlushPlayout();
            Publish();
            due = NextDueLocked(nowNs);
        }
        played.notify_all();
        Deliver();
        return due;
    }

    // Offset in the register block, or -1.
    int64_t registerOffset(uint32_t ioAddress) const {
        uint32_t offset = ioAddress - kPortStart[0];
        if (ioAddress < kPortStart[0] || offset >= kPortLength[0] || (offset & 3))
            return -1;
        return offset;
    }

    uint32_t* passThrough(uint32_t ioAddress) {
        for (int r = 1; r <= kPassThroughRanges; ++r) {
            uint32_t offset = ioAddress - kPortStart[r];
            if (ioAddress >= kPortStart[r] && offset < kPortLength[r] && !(offset & 3))
                return &passThroughWords[r - 1][offset / 4];
        }
        return nullptr;
    }

    SimCardOptions options;
    mutable std::mutex cardMutex;
    mutable std::condition_variable played;   // with cardMutex: the streams played
    std::mutex stepMutex;
    std::mutex irqMutex;
    drv::IHostBus* host = nullptr;   // changed under both stepMutex and irqMutex
    std::atomic<bool> deliveredLine{false};   // changed under irqMutex
    std::atomic<bool> delivering{false};      // a delivery under irqMutex is under way
    // A host write started work for the engines: the write steps the card
    // once the card mutex is released.
    bool stepNow = false;
    // Under the card mutex: the card time of the host write under way.
    static constexpr uint64_t kNoAccess = ~uint64_t(0);
    uint64_t accessNs = kNoAccess;
    std::atomic<bool> line{false};
    std::atomic<uint32_t> refusedError{0};
    bool completeDma = true;
    CPlayoutFile playout[2];   // outlives the streams that write to it
    CCardClock clock;
    CAmccController amccCtl;
    CCardLogic card;
    CDmaEngines dma;
    CRegisterLog log;
    uint32_t passThroughWords[kPassThroughRanges][kPassThroughWords] = {};
};

CSimCard::CSimCard(const SimCardOptions& options) : m_impl(std::make_unique<Impl>(options)) {}

CSimCard::~CSimCard() = default;

drv::CardConfiguration CSimCard::Configuration() const {
    drv::CardConfiguration config;
    config.version1 = kVersion1;
    config.version2 = kVersion2;
    for (int i = 0; i < 6; ++i) {
        config.portStart[i] = kPortStart[i];
        config.portLength[i] = kPortLength[i];
        config.memStart[i] = kMemStart[i];
        config.memLength[i] = kMemLength[i];
    }
    return config;
}

uint32_t CSimCard::RegisterBase() const { return kPortStart[0]; }

uint32_t CSimCard::ReadPort(uint32_t ioAddress) {
    uint32_t value = 0;
    {
        std::lock_guard<std::mutex> lock(m_impl->cardMutex);
        int64_t offset = m_impl->registerOffset(ioAddress);
        if (offset >= 0)
            value = m_impl->amccCtl.Read(uint32_t(offset));
        else if (uint32_t* word = m_impl->passThrough(ioAddress))
            value = *word;
        else
            plat::Trace("cardsim: read of unknown I/O address 0x%X, reads 0", ioAddress);
        m_impl->Publish();
    }
    m_impl->Deliver();
    return value;
}

void CSimCard::WritePort(uint32_t ioAddress, uint32_t value) {
    bool stepNow = false;
    uint64_t due = kNeverDue;
    const bool clockRunning = m_impl->clock.Running();
    {
        std::lock_guard<std::mutex> lock(m_impl->cardMutex);
        int64_t offset = m_impl->registerOffset(ioAddress);
        if (offset >= 0) {
            m_impl->log.Append(uint32_t(offset), value);
            // The write and all that it changes happen at one card time.
            if (!SetsUpAnEngine(uint32_t(offset)))
                m_impl->accessNs = m_impl->clock.NowNs();
            m_impl->amccCtl.Write(uint32_t(offset), value);
        } else if (uint32_t* word = m_impl->passThrough(ioAddress)) {
            *word = value;
        } else {
            plat::Trace("cardsim: write of 0x%X to unknown I/O address 0x%X ignored", value, ioAddress);
        }
        m_impl->FlushPlayout();   // a mailbox or ICSR write runs the streams first
        m_impl->Publish();
        stepNow = std::exchange(m_impl->stepNow, false);
        // A control word may have started a stream, an ICSR write a report:
        // the clock, which sleeps while nothing is due, must come by then.
        if (clockRunning && !stepNow && offset >= 0 && MayMakeWorkDue(uint32_t(offset), value))
            due = m_impl->NextDueLocked(m_impl->accessNs);
        m_impl->accessNs = Impl::kNoAccess;
    }
    m_impl->played.notify_all();
    m_impl->Deliver();
    if (clockRunning && stepNow)
        due = m_impl->Step();
    if (clockRunning)
        m_impl->clock.WakeBy(due);
}

void CSimCard::AttachHost(drv::IHostBus* host) {
    std::lock_guard<std::mutex> stepGuard(m_impl->stepMutex);
    std::lock_guard<std::mutex> irqGuard(m_impl->irqMutex);
    m_impl->host = host;
    m_impl->deliveredLine.store(m_impl->line.load());
    if (host)
        host->SetInterruptLine(m_impl->deliveredLine.load());
}

void CSimCard::StopBusMaster(uint32_t busAddress, uint32_t length) {
    // The step mutex: no engine is between its bus access and its
    // bookkeeping while the engines are looked at.
    std::lock_guard<std::mutex> stepGuard(m_impl->stepMutex);
    {
        std::lock_guard<std::mutex> lock(m_impl->cardMutex);
        auto aimedAt = [&](const DmaEngineRegs& engine) {
            return engine.running && engine.address - busAddress < length;
        };
        if (aimedAt(m_impl->amccCtl.CardToHost()))
            m_impl->amccCtl.StopEngine(m_impl->amccCtl.CardToHost());
        if (aimedAt(m_impl->amccCtl.HostToCard()))
            m_impl->amccCtl.StopEngine(m_impl->amccCtl.HostToCard());
        m_impl->Publish();
    }
    m_impl->Deliver();
}

uint32_t CSimCard::RefusedRequestError() const { return m_impl->refusedError.load(); }

std::vector<RegisterWrite> CSimCard::WriteLog() const {
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    return m_impl->log.Entries();
}

void CSimCard::ClearWriteLog() {
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    m_impl->log.Clear();
}

std::vector<uint32_t> CSimCard::MailboxWrites(int mailbox) const {
    if (mailbox < 1 || mailbox > 4)
        return {};
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    return m_impl->log.Values(uint32_t(mailbox - 1) * 4);
}

uint32_t CSimCard::PeekRegister(uint32_t offset) const {
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    return m_impl->amccCtl.Peek(offset);
}

uint32_t CSimCard::ControlWord(int word) const {
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    return m_impl->card.ControlWord(word);
}

bool CSimCard::InterruptLine() const {
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    return m_impl->amccCtl.InterruptLine();
}

void CSimCard::CardWriteIncomingMailbox(int mailbox, uint32_t value) {
    if (mailbox < 1 || mailbox > 4)
        return;
    {
        std::lock_guard<std::mutex> lock(m_impl->cardMutex);
        m_impl->amccCtl.AddOnWriteIncoming(mailbox, value, 0xF);
        m_impl->Publish();
    }
    m_impl->Deliver();
}

void CSimCard::CardWriteIncomingMailboxByte(int mailbox, int byte, uint8_t value) {
    if (mailbox < 1 || mailbox > 4 || byte < 0 || byte > 3)
        return;
    {
        std::lock_guard<std::mutex> lock(m_impl->cardMutex);
        m_impl->amccCtl.AddOnWriteIncoming(mailbox, uint32_t(value) << (8 * byte), 1u << byte);
        m_impl->Publish();
    }
    m_impl->Deliver();
}

void CSimCard::SetStatusWord(int mailbox, int page, uint32_t value) {
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    m_impl->card.SetStatusOverride(mailbox, page & 0xF, value);
}

void CSimCard::ClearStatusWord(int mailbox, int page) {
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    m_impl->card.ClearStatusOverride(mailbox, page & 0xF);
}

void CSimCard::SetLossOfSignal(int stream, bool on) {
    if (stream < 0 || stream > 1)
        return;
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    m_impl->card.Stream(stream).SetLossOfSignal(on);
}

void CSimCard::SetAis(int stream, bool on) {
    if (stream < 0 || stream > 1)
        return;
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    m_impl->card.Stream(stream).SetAis(on);
}

void CSimCard::SetInputContent(int stream, std::vector<uint8_t> bytes) {
    if (stream < 0 || stream > 1)
        return;
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    m_impl->card.Stream(stream).SetContent(std::move(bytes));
}

void CSimCard::SetLineFraming(int stream, LineFraming framing) {
    if (stream < 0 || stream > 1)
        return;
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    m_impl->card.Stream(stream).SetFraming(framing);
}

std::vector<uint8_t> CSimCard::OutputBytes(int stream) const {
    if (stream < 0 || stream > 1)
        return {};
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    return m_impl->card.Stream(stream).OutputHistory();
}

uint64_t CSimCard::PlayedBytes(int stream) const {
    if (stream < 0 || stream > 1)
        return 0;
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    return m_impl->card.Stream(stream).PlayedBytes();
}

bool CSimCard::WaitForPlayedBytes(int stream, uint64_t bytes, uint32_t timeoutMs) const {
    if (stream < 0 || stream > 1)
        return false;
    std::unique_lock<std::mutex> lock(m_impl->cardMutex);
    const CStream& s = m_impl->card.Stream(stream);
    return m_impl->played.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return s.PlayedBytes() >= bytes; });
}

uint64_t CSimCard::IdleBytes(int stream) const {
    if (stream < 0 || stream > 1)
        return 0;
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    return m_impl->card.Stream(stream).IdleBytes();
}

uint64_t CSimCard::DroppedWords(int stream) const {
    if (stream < 0 || stream > 1)
        return 0;
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    return m_impl->card.Stream(stream).DroppedWords();
}

uint32_t CSimCard::CardFifoWords() const {
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    return m_impl->card.CardFifoWords();
}

uint64_t CSimCard::ClockTicks() const { return m_impl->clock.Ticks(); }

void CSimCard::Advance(uint32_t microseconds) {
    if (m_impl->clock.Running() || microseconds == 0) {
        const uint64_t due = m_impl->Step();
        if (m_impl->clock.Running())
            m_impl->clock.WakeBy(due);
        return;
    }
    while (microseconds > 0) {
        uint32_t step = std::min<uint32_t>(microseconds, 1000);
        m_impl->clock.AdvanceStopped(uint64_t(step) * 1000);
        m_impl->Step();
        microseconds -= step;
    }
}

void CSimCard::SetRefusedRequestError(uint32_t error) { m_impl->refusedError.store(error); }

void CSimCard::SetAnswerStatusRequests(bool answer) {
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    m_impl->card.SetAnswerStatusRequests(answer);
}

void CSimCard::StopAnsweringAfter(uint32_t request) {
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    m_impl->card.StopAnsweringAfter(request);
}

void CSimCard::SetWrongPage(bool wrongPage) {
    std::lock_guard<std::mutex> lock(m_impl->cardMutex);
    m_impl->card.SetWrongPage(wrongPage);
}

void CSimCard::SetCompleteDma(bool complete) {
    {
        std::lock_guard<std::mutex> lock(m_impl->cardMutex);
        m_impl->completeDma = complete;
    }
    m_impl->clock.Wake();
}

// --- Options and the default card ---

namespace {
bool parseLine(const char* text, SimCardOptions& options, int s) {
    std::stringstream in(text);
    std::string token;
    bool ok = true;
    while (std::getline(in, token, ',')) {
        std::transform(token.begin(), token.end(), token.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (token == "los") options.lossOfSignal[s] = true;
        else if (token == "ais") options.ais[s] = true;
        else if (token == "none") options.framing[s] = LineFraming::None;
        else if (token == "g704" || token == "g.704") options.framing[s] = LineFraming::G704;
        else if (token == "eti/ni") options.framing[s] = LineFraming::EtiNi;
        else if (token == "sti/ni") options.framing[s] = LineFraming::StiNi;
        else if (token == "eti/na") options.framing[s] = LineFraming::EtiNa;
        else if (token == "sti/na") options.framing[s] = LineFraming::StiNa;
        else if (!token.empty()) ok = false;
    }
    return ok;
}
} // namespace

SimCardOptions OptionsFromEnvironment() {
    SimCardOptions options;
    options.historyBytes = 0;
    if (const char* rate = std::getenv("VORN_SIM_RATE"); rate && *rate) {
        if (strcasecmp(rate, "max") == 0) {
            options.bytesPerSecond = 0;
        } else {
            char* end = nullptr;
            errno = 0;
            unsigned long long value = std::strtoull(rate, &end, 10);
            if (errno == 0 && end && *end == '\0' && rate[0] != '-')
                options.bytesPerSecond = value;
            else
                plat::Trace("cardsim: VORN_SIM_RATE=%s is neither a number nor \"max\"; using %llu",
                            rate, static_cast<unsigned long long>(options.bytesPerSecond));
        }
    }
    if (const char* log = std::getenv("VORN_SIM_LOG"); log && *log)
        options.logPath = log;
    if (const char* tx = std::getenv("VORN_SIM_TX"); tx && *tx)
        options.txFolder = tx;
    const char* inputNames[2] = {"VORN_SIM_INPUT_A", "VORN_SIM_INPUT_B"};
    const char* lineNames[2] = {"VORN_SIM_LINE_A", "VORN_SIM_LINE_B"};
    for (int s = 0; s < 2; ++s) {
        if (const char* file = std::getenv(inputNames[s]); file && *file)
            options.inputFile[s] = file;
        if (const char* line = std::getenv(lineNames[s]); line && *line && !parseLine(line, options, s))
            plat::Trace("cardsim: %s=%s has an unknown item", lineNames[s], line);
    }
    return options;
}

std::shared_ptr<CSimCard> CreateDefaultCard() {
    return std::make_shared<CSimCard>(OptionsFromEnvironment());
}

} // namespace cardsim
