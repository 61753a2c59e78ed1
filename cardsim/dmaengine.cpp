#include "cardsim/dmaengine.h"

#include <algorithm>

namespace cardsim {

namespace {
constexpr uint32_t kMaxStepWords = 0x40000;   // 1 MiB per bus access
uint32_t wordsFor(uint32_t bytes) { return (bytes + 3) / 4; }
} // namespace

CDmaEngines::CDmaEngines(CAmccController& amcc, CCardLogic& card)
    : m_amcc(amcc), m_card(card), m_staging(kMaxStepWords) {}

bool CDmaEngines::Step(std::unique_lock<std::mutex>& lock, drv::IHostBus* host) {
    bool progress = stepCardToHost(lock, host);
    progress |= stepHostToCard(lock, host);
    return progress;
}

uint64_t CDmaEngines::NextDueNs(uint64_t nowNs) const {
    const DmaEngineRegs& write = m_amcc.CardToHost();
    if (write.running && (write.count == 0 || m_amcc.CardToHostFifo().Size() + m_card.ChainWords() > 0))
        return nowNs;
    const DmaEngineRegs& read = m_amcc.HostToCard();
    const CWordFifo& fifo = m_amcc.HostToCardFifo();
    if (read.running && (read.count == 0 ? fifo.Empty() && m_card.OutboundWords() == 0
                                         : fifo.Free() + m_card.OutputSpace() > 0))
        return nowNs;
    return kNeverDue;
}

bool CDmaEngines::stepCardToHost(std::unique_lock<std::mutex>& lock, drv::IHostBus* host) {
    DmaEngineRegs& engine = m_amcc.CardToHost();
    if (!engine.running)
        return false;
    if (engine.count == 0) {
        m_amcc.CompleteCardToHost();
        return true;
    }
    CWordFifo& fifo = m_amcc.CardToHostFifo();
    uint32_t available = fifo.Size() + m_card.ChainWords();
    uint32_t words = std::min({wordsFor(engine.count), available, kMaxStepWords});
    if (words == 0)
        return false;   // waits for data; never invents any
    uint32_t bytes = std::min(engine.count, words * 4);
    if (host && host->BusAccessIsLeaf())
        return gatherCardToHost(*host, words, bytes);
    uint32_t fromFifo = std::min(words, fifo.Size());
    fifo.Peek(m_staging.data(), fromFifo);
    CCardLogic::ChainTicket ticket = m_card.PeekChain(m_staging.data() + fromFifo, words - fromFifo);
    uint32_t generation = m_amcc.Generation();
    uint32_t address = engine.address;

    lock.unlock();
    bool ok = host && host->BusWrite(address, m_staging.data(), bytes);
    lock.lock();

    if (generation != m_amcc.Generation())
        return true;   // reset or reprogrammed meanwhile: this step does not count
    if (!ok) {
        m_amcc.AbortCardToHost();
        return true;
    }
    takeCardToHost(ticket, words, bytes);
    return true;
}

void CDmaEngines::takeCardToHost(const CCardLogic::ChainTicket& ticket, uint32_t words, uint32_t bytes) {
    DmaEngineRegs& engine = m_amcc.CardToHost();
    const uint32_t popped = m_amcc.CardToHostFifo().Pop(words);
    m_card.TakeChain(ticket, words - popped);
    engine.address += bytes;
    engine.count -= bytes;
    if (engine.count == 0)
        m_amcc.CompleteCardToHost();
}

bool CDmaEngines::gatherCardToHost(drv::IHostBus& host, uint32_t words, uint32_t bytes) {
    DmaEngineRegs& engine = m_amcc.CardToHost();
    CWordFifo& fifo = m_amcc.CardToHostFifo();
    const CWordFifo* buffers[3] = {&fifo};
    CCardLogic::ChainTicket ticket;
    const int count = 1 + m_card.ChainBuffers(buffers + 1, ticket);
    // At most two runs per ring buffer.
    drv::BusPiece pieces[6];
    size_t pieceCount = 0;
    uint32_t wordsLeft = words;
    uint32_t bytesLeft = bytes;
    for (int b = 0; b < count && wordsLeft > 0; ++b) {
        const uint32_t fromBuffer = std::min(wordsLeft, buffers[b]->Size());
        for (uint32_t done = 0; done < fromBuffer;) {
            uint32_t run = 0;
            const uint32_t* data = buffers[b]->PeekRun(done, run);
            run = std::min(run, fromBuffer - done);
            const uint32_t runBytes = std::min(bytesLeft, run * 4);
            pieces[pieceCount++] = {data, runBytes};
            bytesLeft -= runBytes;
            done += run;
        }
        wordsLeft -= fromBuffer;
    }
    if (!host.BusWriteGather(engine.address, pieces, pieceCount)) {
        m_amcc.AbortCardToHost();
        return true;
    }
    takeCardToHost(ticket, words, bytes);
    return true;
}

bool CDmaEngines::stepHostToCard(std::unique_lock<std::mutex>& lock, drv::IHostBus* host) {
    DmaEngineRegs& engine = m_amcc.HostToCard();
    if (!engine.running)
        return false;
    CWordFifo& fifo = m_amcc.HostToCardFifo();
    m_card.Pump();
    if (engine.count == 0) {
        if (!fifo.Empty() || m_card.OutboundWords() > 0)
            return false;   // the last words still wait for the stream output
        m_amcc.CompleteHostToCard();
        return true;
    }
    uint32_t space = fifo.Free() + m_card.OutputSpace();
    uint32_t words = std::min({wordsFor(engine.count), space, kMaxStepWords});
    if (words == 0)
        return false;   // the output is full: back-pressure
    if (host && host->BusAccessIsLeaf() && fifo.Empty()) {
        if (const uint32_t direct = std::min(words, m_card.DirectOutputSpace()); direct > 0)
            return scatterHostToCard(*host, direct);
    }
    uint32_t bytes = std::min(engine.count, words * 4);
    uint32_t generation = m_amcc.Generation();
    uint32_t address = engine.address;
    m_staging[words - 1] = 0;   // a partial last word is padded with zeros

    lock.unlock();
    bool ok = host && host->BusRead(address, m_staging.data(), bytes);
    lock.lock();

    if (generation != m_amcc.Generation())
        return true;
    if (!ok) {
        m_amcc.AbortHostToCard();
        return true;
    }
    // The space may have shrunk while the bus was read (the host cleared the
    // transfer bit); words that do not fit are simply not taken yet.
    m_card.Pump();
    uint32_t accepted = 0;
    if (fifo.Empty())
        accepted = m_card.QueueOutput(m_staging.data(), words);
    accepted += fifo.Push(m_staging.data() + accepted, words - accepted);
    uint32_t acceptedBytes = std::min(bytes, accepted * 4);
    engine.address += acceptedBytes;
    engine.count -= acceptedBytes;
    m_card.Pump();
    if (engine.count == 0 && fifo.Empty() && m_card.OutboundWords() == 0)
        m_amcc.CompleteHostToCard();
    return true;
}

bool CDmaEngines::scatterHostToCard(drv::IHostBus& host, uint32_t words) {
    DmaEngineRegs& engine = m_amcc.HostToCard();
    const uint32_t bytes = std::min(engine.count, words * 4);
    uint32_t* runs[2];
    uint32_t lengths[2];
    const int count = m_card.DirectOutputRuns(words, runs, lengths);
    runs[count - 1][lengths[count - 1] - 1] = 0;   // a partial last word is padded with zeros
    drv::BusBuffer pieces[2];
    uint32_t left = bytes;
    for (int i = 0; i < count; ++i) {
        pieces[i] = {runs[i], std::min(left, lengths[i] * 4)};
        left -= pieces[i].length;
    }
    // Bytes that nothing keeps are not copied; the transfer still needs its
    // whole range in host memory, or it aborts as it would with them.
    const bool taken = m_card.DirectOutputKept() ? host.BusReadScatter(engine.address, pieces, size_t(count))
                                                 : host.BusRangeMapped(engine.address, bytes);
    if (!taken) {
        m_amcc.AbortHostToCard();
        return true;
    }
    m_card.CommitDirectOutput(words);
    engine.address += bytes;
    engine.count -= bytes;
    m_card.Pump();
    if (engine.count == 0 && m_amcc.HostToCardFifo().Empty() && m_card.OutboundWords() == 0)
        m_amcc.CompleteHostToCard();
    return true;
}

} // namespace cardsim
