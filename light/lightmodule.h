#pragma once
// The module object of the light control server: counts the objects of the
// library that are alive (class factories, hosted-control objects and their
// widgets), so that DllCanUnloadNow can tell when the library may go.
#include <atomic>

namespace light {

class CLightModule {
public:
    static void Lock();
    static void Unlock();
    static long ObjectCount();

private:
    static std::atomic<long> s_lObjects;
};

// Holds one count for as long as its owner lives.
class CModuleLock {
public:
    CModuleLock() { CLightModule::Lock(); }
    ~CModuleLock() { CLightModule::Unlock(); }
    CModuleLock(const CModuleLock&) = delete;
    CModuleLock& operator=(const CModuleLock&) = delete;
};

} // namespace light
