#pragma once
// One property exchange of a control: loading from, saving to, or resetting
// without a control stream. The control stream is a run of little-endian
// 32-bit words; a control exchanges its items in a fixed order, the same
// for loading and saving.
#include <cstdint>
#include <vector>

namespace light {

class CPropExchange {
public:
    enum class Mode { Load, Save, Reset };

    static CPropExchange ForLoad(const uint8_t* data, uint32_t size);
    static CPropExchange ForSave(std::vector<uint8_t>* out);
    static CPropExchange ForReset();

    Mode GetMode() const { return m_mode; }
    bool IsLoading() const { return m_mode == Mode::Load; }
    bool IsSaving() const { return m_mode == Mode::Save; }

    // Load: reads the next word into *word (false, *word untouched, when the
    // stream ends first). Save: appends *word. Reset: leaves *word as it is.
    bool ExchangeWord(uint32_t* word);
    bool ExchangeWord(int32_t* word);

    // Bytes consumed (load) or written (save) so far.
    uint32_t Position() const { return m_dwPos; }
    bool Failed() const { return m_bFailed; }

private:
    CPropExchange(Mode mode, const uint8_t* data, uint32_t size, std::vector<uint8_t>* out);

    Mode m_mode;
    const uint8_t* m_pData;
    uint32_t m_dwSize;
    std::vector<uint8_t>* m_pOut;
    uint32_t m_dwPos = 0;
    bool m_bFailed = false;
};

} // namespace light
