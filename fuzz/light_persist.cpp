// Fuzz target: the light control's persisted record (the control stream of a
// dialog form's initialisation record) through the control object's Load, as
// a container hands it over, and its property exchange. A stream that loads
// must save again as the control's own 20-byte stream with the version
// 0x00010000 and the extent that was loaded; one that does not load (and an
// empty one, which resets) must leave the saved stream as it was. State is
// never part of it.
#include "light/lightctrlobject.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void Abort(const char* what)
{
    std::fprintf(stderr, "light persist fuzz: %s\n", what);
    std::abort();
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, 4);
    return word;
}

embed::IHostedControl* g_control = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(*argc, *argv);
    g_control = new light::CLightCtrlObject(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> before;
    if (g_control->Save(&before) != embed::S_OK)
        Abort("save before the load failed");
    // A copy of exactly the input's bytes, so that a read past its end is seen.
    std::vector<uint8_t> stream(data, data + size);
    const embed::HRESULT hr = g_control->Load(size ? stream.data() : nullptr, static_cast<uint32_t>(size));

    std::vector<uint8_t> after;
    if (g_control->Save(&after) != embed::S_OK)
        Abort("save after the load failed");
    if (after.size() != light::CLightCtrlObject::kStreamSize)
        Abort("saved stream is not 20 bytes");
    if (Word(after, 0) != 0 || Word(after, 4) != 0x00010000 || Word(after, 16) != 0)
        Abort("saved stream has another header, version or stock-property mask");
    if (hr == embed::S_OK && size >= light::CLightCtrlObject::kStreamSize) {
        if (std::memcmp(after.data() + 8, data + 8, 8) != 0)
            Abort("loaded extent is not what is saved");
        if (g_control->IsModified())
            Abort("a loaded control is marked modified");
    } else if (after != before) {
        Abort("a refused stream (or none) changed the control");
    }
    embed::Variant state;
    if (g_control->GetProperty(1, &state) != embed::S_OK || state.value != 0)
        Abort("State changed by a load");
    return 0;
}
