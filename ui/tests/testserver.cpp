// A tiny in-process control server for the hosting tests: one control class
// whose widget fills itself with a colour chosen by property 1, and which
// reports through further properties what its initialisation record held.
// It exports the four entry points of a control server and two counters the
// tests read.
#include "embed/embed.h"
#include "embed/registry.h"

#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace {

constexpr const char* kClassId = "{6D1F0C52-8A31-4E77-9B1A-2C4E5F607182}";
constexpr uint32_t kVersion = 0x00010000;

std::atomic<int> g_alive{0};
std::atomic<int> g_releasedWithWidget{0};
std::atomic<int> g_releasedWithoutWidget{0};

enum TestDispId : int32_t {
    kDispState = 1,      // VT_I2, read and write
    kDispInitSize = 2,   // VT_I4, bytes of the loaded record
    kDispVersion = 3,    // VT_I4, the record's persistence version word
    kDispExtentX = 4,    // VT_I4, the record's extent, x
    kDispExtentY = 5,    // VT_I4, the record's extent, y
    kDispPaints = 6,     // VT_I4, paint events so far
};

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    if (bytes.size() < offset + 4)
        return 0;
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16)
        | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

class CSwatch : public QWidget {
public:
    explicit CSwatch(QWidget* parent) : QWidget(parent) {}
    int16_t state = 0;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter painter(this);
        painter.fillRect(rect(), state == 1 ? Qt::green : state == 0 ? Qt::red : Qt::white);
        painter.setPen(Qt::black);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

class CTestControl : public embed::IHostedControl {
public:
    explicit CTestControl(QWidget* parent) : m_widget(new CSwatch(parent)) { ++g_alive; }

    QWidget* Widget() override { return m_widget; }

    embed::HRESULT GetProperty(int32_t dispid, embed::Variant* value) override
    {
        if (!value)
            return embed::E_POINTER;
        switch (dispid) {
        case kDispState: *value = {embed::VT_I2, m_widget->state}; return embed::S_OK;
        case kDispInitSize: *value = {embed::VT_I4, static_cast<int32_t>(m_init.size())}; return embed::S_OK;
        case kDispVersion: *value = {embed::VT_I4, static_cast<int32_t>(WordAt(m_init, 4))}; return embed::S_OK;
        case kDispExtentX: *value = {embed::VT_I4, static_cast<int32_t>(WordAt(m_init, 8))}; return embed::S_OK;
        case kDispExtentY: *value = {embed::VT_I4, static_cast<int32_t>(WordAt(m_init, 12))}; return embed::S_OK;
        case kDispPaints: *value = {embed::VT_I4, m_widget->paints}; return embed::S_OK;
        default: return embed::DISP_E_MEMBERNOTFOUND;
        }
    }

    embed::HRESULT PutProperty(int32_t dispid, const embed::Variant& value) override
    {
        if (dispid != kDispState)
            return embed::DISP_E_MEMBERNOTFOUND;
        if (value.vt != embed::VT_I2)
            return embed::DISP_E_TYPEMISMATCH;
        m_widget->state = static_cast<int16_t>(value.value);
        m_modified = true;
        m_widget->update();
        return embed::S_OK;
    }

    embed::HRESULT Invoke(int32_t) override { return embed::DISP_E_MEMBERNOTFOUND; }

    // The record: a zero word, the version, the extent (x, y), the stock mask.
    embed::HRESULT Load(const uint8_t* data, uint32_t size) override
    {
        m_init.assign(data, data + size);
        return WordAt(m_init, 4) == kVersion ? embed::S_OK : embed::E_FAIL;
    }

    embed::HRESULT Save(std::vector<uint8_t>* data) override
    {
        if (!data)
            return embed::E_POINTER;
        *data = m_init;
        m_modified = false;
        return embed::S_OK;
    }

    embed::HRESULT ResetToDefaults() override { return embed::S_OK; }
    bool IsModified() const override { return m_modified; }

    void Release() override
    {
        if (m_widget)
            ++g_releasedWithWidget;
        else
            ++g_releasedWithoutWidget;
        delete m_widget.data();
        --g_alive;
        delete this;
    }

private:
    QPointer<CSwatch> m_widget;
    std::vector<uint8_t> m_init;
    bool m_modified = false;
};

class CTestFactory : public embed::IClassFactory {
public:
    embed::HRESULT CreateInstance(QWidget* parent, embed::IHostedControl** control) override
    {
        if (!control)
            return embed::E_POINTER;
        *control = new CTestControl(parent);
        return embed::S_OK;
    }
    void Release() override {}
};

CTestFactory g_factory;

std::string LibraryPath()
{
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&LibraryPath), &info);
    return info.dli_fname ? info.dli_fname : "";
}

} // namespace

extern "C" {

embed::HRESULT DllGetClassObject(const char* clsid, embed::IClassFactory** factory)
{
    if (!clsid || !factory)
        return embed::E_POINTER;
    *factory = nullptr;
    if (std::strcmp(clsid, kClassId) != 0)
        return embed::CLASS_E_CLASSNOTAVAILABLE;
    *factory = &g_factory;
    return embed::S_OK;
}

embed::HRESULT DllRegisterServer()
{
    embed::ClassRegistration c;
    c.clsid = kClassId;
    c.progId = "VORNTEST.Swatch.1";
    c.userTypeName = "Test Swatch";
    c.libraryPath = LibraryPath();
    c.threadingModel = "Apartment";
    return embed::WriteClass(c) ? embed::S_OK : embed::SELFREG_E_CLASS;
}

embed::HRESULT DllUnregisterServer()
{
    return embed::RemoveClass(kClassId) ? embed::S_OK : embed::SELFREG_E_CLASS;
}

embed::HRESULT DllCanUnloadNow()
{
    return g_alive == 0 ? embed::S_OK : embed::S_FALSE;
}

int TestServerAliveControls() { return g_alive; }
int TestServerReleasedWithWidget() { return g_releasedWithWidget; }
int TestServerReleasedWithoutWidget() { return g_releasedWithoutWidget; }

} // extern "C"
