#pragma once
// Self-registration of the light control server: the type library, then the
// control class and the property page class, each with its ProgID, in the
// control registry (embed/registry.h) of the calling process.
#include "embed/embed.h"

#include <string>

namespace light {

class CLightServer {
public:
    // libraryPath: the absolute path of this library as loaded.
    // S_OK, SELFREG_E_TYPELIB when the type library resource is missing or
    // cannot be written, SELFREG_E_CLASS when a class cannot be written.
    static embed::HRESULT RegisterServer(const std::string& libraryPath);
    // Removes the type library (version 1.0), then both classes and ProgIDs.
    static embed::HRESULT UnregisterServer();
};

} // namespace light
