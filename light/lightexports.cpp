#include "light/lightexports.h"

#include "light/lightfactory.h"
#include "light/lightmodule.h"
#include "light/lightserver.h"

#include <dlfcn.h>
#include <filesystem>

namespace {

// The path of this library as the loader knows it, made absolute.
std::string ModulePath()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) || !info.dli_fname ||
        !*info.dli_fname)
        return {};
    std::error_code ec;
    auto path = std::filesystem::weakly_canonical(std::filesystem::absolute(info.dli_fname, ec), ec);
    return ec ? std::string(info.dli_fname) : path.string();
}

} // namespace

embed::HRESULT DllRegisterServer()
{
    return light::CLightServer::RegisterServer(ModulePath());
}

embed::HRESULT DllUnregisterServer()
{
    return light::CLightServer::UnregisterServer();
}

embed::HRESULT DllGetClassObject(const char* clsid, embed::IClassFactory** factory)
{
    if (!factory)
        return embed::E_POINTER;
    *factory = light::CLightFactory::ForClassId(clsid);
    return *factory ? embed::S_OK : embed::CLASS_E_CLASSNOTAVAILABLE;
}

embed::HRESULT DllCanUnloadNow()
{
    return light::CLightModule::ObjectCount() == 0 ? embed::S_OK : embed::S_FALSE;
}

const char* DllGetVersionRecord()
{
    return "FileVersion=1.0.0.1\n"
           "ProductVersion=1.0.0.1\n"
           "OriginalFilename=Light.ocx\n"
           "InternalName=LIGHT\n"
           "FileDescription=Light ActiveX Control Module\n"
           "ProductName=Light ActiveX Control Module\n";
}
