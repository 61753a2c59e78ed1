#pragma once
// The binary contract between a container (the dialog toolkit) and an
// in-process embeddable-control server such as the light control: a class
// factory reached through DllGetClassObject, controls with dispatch
// properties and methods, persistence of an initialisation record, and
// self-registration. Header only: a control server links nothing of the suite.
#include <cstdint>
#include <vector>

class QWidget;

namespace embed {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT SELFREG_E_TYPELIB = static_cast<HRESULT>(0x80040200);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201);

enum VarType : uint16_t { VT_EMPTY = 0, VT_I2 = 2, VT_I4 = 3 };

struct Variant {
    uint16_t vt = VT_EMPTY;
    int32_t value = 0;   // VT_I2 values are sign-extended 16-bit
};

constexpr int32_t DISPID_ABOUTBOX = -552;
// Invoke also takes the standard verbs: this one opens the control's
// property pages (the "Properties" verb).
constexpr int32_t OLEIVERB_PROPERTIES = -7;

// One live control. Its widget belongs to the thread that created it; the
// container calls every operation on that thread.
class IHostedControl {
public:
    virtual QWidget* Widget() = 0;
    virtual HRESULT GetProperty(int32_t dispid, Variant* value) = 0;
    virtual HRESULT PutProperty(int32_t dispid, const Variant& value) = 0;
    virtual HRESULT Invoke(int32_t dispid) = 0;
    // Persistence in the control-stream form of a dialog's initialisation record.
    virtual HRESULT Load(const uint8_t* data, uint32_t size) = 0;
    virtual HRESULT Save(std::vector<uint8_t>* data) = 0;
    virtual HRESULT ResetToDefaults() = 0;
    virtual bool IsModified() const = 0;
    // Destroys the control and its widget.
    virtual void Release() = 0;

protected:
    virtual ~IHostedControl() = default;
};

class IClassFactory {
public:
    // Creates a control (or property page) as a child of parent.
    virtual HRESULT CreateInstance(QWidget* parent, IHostedControl** control) = 0;
    virtual void Release() = 0;

protected:
    virtual ~IClassFactory() = default;
};

// The four entry points every control server exports (extern "C").
using DllGetClassObjectFn = HRESULT (*)(const char* clsid, IClassFactory** factory);
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using DllCanUnloadNowFn = HRESULT (*)();  // S_OK when no object is alive, else S_FALSE

} // namespace embed
