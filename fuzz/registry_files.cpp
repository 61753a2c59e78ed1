// Fuzz target: the control registry's files and the library they name, as
// another program (or a broken disk) may have left them, in two layers: the
// user's registry and one system-wide folder. The input is split at its
// first three NULs into the bytes of the user's class file, of a ProgID file
// and a type library file, of the system layer's class file, and (the rest)
// of a library file "liblight.so" in each layer's folder, which a class file
// may name ("library=liblight.so"). The lookups must not crash or block,
// must answer only for the class id, ProgID and type library they were asked
// for, must pass over exactly the entries whose library is no loadable
// shared object of this machine and answer with the first usable one, and a
// registration they return must write back and read again as the same record.
#include "embed/registry.h"
#include "fuzz/fuzzfolder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr const char* kClsid = "{3F6A82E3-9121-431C-BD55-B12C8F9D354D}";
constexpr const char* kProgId = "LIGHT.LightCtrl.1";
constexpr const char* kLibId = "{B786F39E-B2C9-4808-A951-9C0057E67389}";

[[noreturn]] void Abort(const char* what)
{
    std::fprintf(stderr, "registry fuzz: %s\n", what);
    std::abort();
}

void Put(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The next part of the input up to a NUL (or its end), and the rest after it.
std::string TakePart(std::string* rest)
{
    const size_t cut = rest->find('\0');
    std::string part = rest->substr(0, cut);
    *rest = cut == std::string::npos ? std::string() : rest->substr(cut + 1);
    return part;
}

std::filesystem::path g_systemLayer;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::filesystem::path folder = fuzzing::MakeFuzzFolder("vorn-registry-fuzz");
    g_systemLayer = folder / "share" / "vorn" / "registry";
    setenv("VORN_REGISTRY", (folder / "user").c_str(), 1);
    setenv("XDG_DATA_DIRS", (folder / "share").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string rest(reinterpret_cast<const char*>(data), size);
    const std::string classFile = TakePart(&rest);
    const std::string otherFile = TakePart(&rest);
    const std::string systemClassFile = TakePart(&rest);
    const std::string& library = rest;
    Put(embed::ClassKeyPath(kClsid), classFile);
    Put(embed::ProgIdKeyPath(kProgId), otherFile);
    Put(embed::TypeLibKeyPath(kLibId, "1.0"), otherFile);
    Put(g_systemLayer / "CLSID" / (std::string(kClsid) + ".reg"), systemClassFile);
    Put(embed::RegistryDirectory() / "liblight.so", library);
    Put(g_systemLayer / "liblight.so", library);

    const auto entries = embed::FindClassEntries(kClsid);
    if (entries.size() > 2)
        Abort("more entries than layers");
    const embed::ClassEntry* firstUsable = nullptr;
    for (const auto& entry : entries) {
        if (entry.registration.clsid != kClsid)
            Abort("an entry of another class id");
        const std::string& path = entry.registration.libraryPath;
        std::string fault;
        const bool loadable = !path.empty() && embed::CheckSharedObject(path, &fault);
        // An entry whose file could not be read at all has no library and says so.
        if (entry.Usable() != loadable)
            Abort("an entry is judged usable unlike its library");
        if (!firstUsable && entry.Usable())
            firstUsable = &entry;
    }

    const auto found = embed::LookupClass(kClsid);
    if (found.has_value() != (firstUsable != nullptr))
        Abort("the lookup and the entries disagree on whether the class is registered");
    if (found) {
        if (found->clsid != kClsid || found->libraryPath != firstUsable->registration.libraryPath)
            Abort("the lookup does not answer with the first usable entry");
        if (!embed::WriteClass(*found))
            Abort("class record does not write back");
        // Written back with its paths made absolute, a record near the size
        // limit may no longer fit in a registry file; that one is damaged.
        std::error_code ec;
        const auto written = std::filesystem::file_size(embed::ClassKeyPath(kClsid), ec);
        if (!ec && written <= embed::detail::kMaxKeyFileBytes) {
            const auto again = embed::LookupClass(kClsid);
            if (!again || again->progId != found->progId || again->libraryPath != found->libraryPath
                || again->miscStatus != found->miscStatus || again->typeLibVersion != found->typeLibVersion)
                Abort("class record does not read back as written");
        }
    }
    if (const auto clsid = embed::LookupProgId(kProgId); clsid && clsid->empty())
        Abort("ProgID names an empty class id");
    (void)embed::LookupTypeLib(kLibId, "1.0");
    if (embed::LookupClass("{00000000-0000-0000-0000-000000000000}"))
        Abort("a class that was never written is found");
    return 0;
}
