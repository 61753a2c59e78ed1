#include "ui/controlhost.h"

#include "embed/embed.h"
#include "embed/registry.h"
#include "platform/trace.h"
#include "ui/form.h"

#include <QWidget>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <set>

namespace ui {

namespace {

std::string HexResult(embed::HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// One handle per server library for the whole process; never closed, since
// the code of a live control (and of its widget's virtual functions) lives
// in the library.
void* LoadServerLibrary(const std::string& path, std::string* error)
{
    static std::mutex lock;
    static std::map<std::string, void*> handles;
    std::lock_guard<std::mutex> guard(lock);
    auto found = handles.find(path);
    if (found != handles.end())
        return found->second;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        *error = text ? text : "unknown error";
        return nullptr;
    }
    handles[path] = handle;
    return handle;
}

// One trace line for a registration that a later layer's stood in for, once
// in the life of the process however many dialogs host the class.
void TracePassedOver(const std::string& line)
{
    static std::mutex lock;
    static std::set<std::string> traced;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!traced.insert(line).second)
            return;
    }
    plat::Trace("Control registry: %s", line.c_str());
}

} // namespace

CControlHost::~CControlHost()
{
    ReleaseAll();
}

void CControlHost::RecordFailure(const FormItem& item, const std::string& reason)
{
    Failure& failure = m_failures[item.classId];
    if (failure.reason.empty())
        failure.reason = reason;
    failure.ids.push_back(item.id);
}

embed::IHostedControl* CControlHost::Create(const FormItem& item, QWidget* parent, const QRect& rect)
{
    const std::string& clsid = item.classId;
    const auto entries = embed::FindClassEntries(clsid);
    if (entries.empty()) {
        std::string layers;
        for (const auto& dir : embed::RegistryLayers())
            layers += (layers.empty() ? "" : ", ") + dir.string();
        RecordFailure(item, "class " + clsid + " is not registered in the control registry "
                                + layers + " (register its control library with vornregsvr)");
        return nullptr;
    }
    // Each entry in turn until one's library loads: an entry that cannot
    // serve (its library cut short, of another machine, failing to load)
    // gives way to the next layer's.
    struct PassedOver {
        const embed::ClassEntry* entry;
        std::string fault;
    };
    std::vector<PassedOver> passedOver;
    const embed::ClassEntry* entry = nullptr;
    void* library = nullptr;
    for (const auto& candidate : entries) {
        std::string fault = candidate.fault;
        if (fault.empty()) {
            std::string error;
            library = LoadServerLibrary(candidate.registration.libraryPath, &error);
            if (library) {
                entry = &candidate;
                break;
            }
            fault = "cannot load the control library " + candidate.registration.libraryPath + " of class "
                    + clsid + ": " + error;
        }
        passedOver.push_back({&candidate, std::move(fault)});
    }
    if (!library) {
        // The line says what is wrong with the first layer's entry.
        RecordFailure(item, passedOver.front().fault);
        return nullptr;
    }
    for (const auto& passed : passedOver) {
        const std::string& file = passed.entry->file.string();
        const bool named = passed.fault.find(file) != std::string::npos;
        TracePassedOver(passed.fault + (named ? "" : " (" + file + ")") + ", passed over for "
                        + entry->file.string());
    }
    const std::string& path = entry->registration.libraryPath;
    auto getClassObject = reinterpret_cast<embed::DllGetClassObjectFn>(
        dlsym(library, "DllGetClassObject"));
    if (!getClassObject) {
        RecordFailure(item, "the control library " + path + " of class " + clsid
                                + " exports no DllGetClassObject");
        return nullptr;
    }
    embed::IClassFactory* factory = nullptr;
    embed::HRESULT hr = getClassObject(clsid.c_str(), &factory);
    if (hr != embed::S_OK || !factory) {
        RecordFailure(item, "the control library " + path + " gives no class object for "
                                + clsid + " (" + HexResult(hr) + ")");
        return nullptr;
    }
    embed::IHostedControl* control = nullptr;
    hr = factory->CreateInstance(parent, &control);
    factory->Release();
    if (hr != embed::S_OK || !control) {
        RecordFailure(item, "the class object of " + clsid + " in " + path
                                + " created no control (" + HexResult(hr) + ")");
        return nullptr;
    }
    QWidget* widget = control->Widget();
    if (!widget) {
        control->Release();
        RecordFailure(item, "the control of class " + clsid + " in " + path + " has no window");
        return nullptr;
    }
    hr = control->Load(item.init.empty() ? nullptr : item.init.data(),
                       static_cast<uint32_t>(item.init.size()));
    if (hr != embed::S_OK) {
        control->Release();
        RecordFailure(item, "the control of class " + clsid + " in " + path
                                + " rejected its initialisation record (" + HexResult(hr) + ")");
        return nullptr;
    }
    if (widget->parentWidget() != parent)
        widget->setParent(parent);
    widget->setGeometry(rect);
    widget->show();
    if (item.id >= 0 && !m_controls.count(item.id))
        m_controls[item.id] = control;
    else
        m_unnamed.push_back(control);
    return control;
}

void CControlHost::TraceFailures(int formId)
{
    for (const auto& [clsid, failure] : m_failures) {
        std::string ids;
        const size_t shown = failure.ids.size() < 8 ? failure.ids.size() : 8;
        for (size_t i = 0; i < shown; ++i)
            ids += (i ? ", " : "") + std::to_string(failure.ids[i]);
        if (shown < failure.ids.size())
            ids += ", ...";
        plat::Trace("Dialog %d: %zu hosted item%s (%s) left empty: %s", formId,
                    failure.ids.size(), failure.ids.size() == 1 ? "" : "s", ids.c_str(),
                    failure.reason.c_str());
    }
    m_failures.clear();
}

embed::IHostedControl* CControlHost::Control(int id) const
{
    auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

void CControlHost::ReleaseAll()
{
    for (auto& [id, control] : m_controls)
        control->Release();
    m_controls.clear();
    for (embed::IHostedControl* control : m_unnamed)
        control->Release();
    m_unnamed.clear();
}

} // namespace ui
