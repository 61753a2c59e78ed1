// vornregsvr: registers an embeddable-control server library in the control
// registry through its own entry points, or unregisters it with -u.
//
//   vornregsvr [-u] <library>
//
// The registry is the one of embed/registry.h ($VORN_REGISTRY or the
// per-user default). Exit status 0 on success, 1 otherwise; a failing entry
// point's result is printed in hex.
#include "embed/embed.h"
#include "embed/registry.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: vornregsvr [-u] <library>\n");
    return 1;
}

// A path that names an existing file is loaded from exactly there (made
// absolute, so that the server registers where it is); anything else goes
// to the loader's own search.
std::string LoadPath(const char* arg)
{
    std::string path = arg;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        auto abs = std::filesystem::absolute(path, ec);
        if (!ec)
            path = abs.string();
    }
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    bool unregister = false;
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0 && !library)
            unregister = true;
        else if (!library && argv[i][0] != '-')
            library = argv[i];
        else
            return Usage();
    }
    if (!library)
        return Usage();

    std::string path = LoadPath(library);
    // RTLD_NODELETE: the server stays mapped until the process ends, a moment
    // later. Unmapping it would unload the libraries it pulls in (Qt's, and
    // through them libgomp), stranding what their initialisers allocated.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        std::fprintf(stderr, "vornregsvr: cannot load %s: %s\n", library, dlerror());
        return 1;
    }

    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto fn = reinterpret_cast<embed::DllRegisterServerFn>(dlsym(handle, entry));
    if (!fn) {
        std::fprintf(stderr, "vornregsvr: %s has no entry point %s\n", library, entry);
        dlclose(handle);
        return 1;
    }

    embed::HRESULT hr = fn();
    if (hr != embed::S_OK) {
        std::fprintf(stderr, "vornregsvr: %s in %s failed: 0x%08X\n", entry, library,
                     static_cast<unsigned>(hr));
        dlclose(handle);
        return 1;
    }
    std::printf("%s in %s succeeded (registry %s).\n", entry, library,
                embed::RegistryDirectory().string().c_str());

    // A server with objects still alive (none, here) stays loaded.
    auto canUnload = reinterpret_cast<embed::DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
    if (!canUnload || canUnload() == embed::S_OK)
        dlclose(handle);
    return 0;
}
