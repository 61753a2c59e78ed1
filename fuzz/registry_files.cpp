// Fuzz target: the control registry's files as another program (or a broken
// disk) may have left them. The input is split at the first NUL into the
// bytes of a class file and those of a ProgID file and a type library file;
// the lookups must not crash, must answer only for the class id, ProgID and
// type library they were asked for, and a registration they return must
// write back and read again as the same record.
#include "embed/registry.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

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

std::filesystem::path g_directory;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/vorn-registry-fuzz-XXXXXX";
    if (!mkdtemp(pattern))
        Abort("no temporary directory");
    g_directory = pattern;
    setenv("VORN_REGISTRY", pattern, 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_directory, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string classFile = input.substr(0, cut);
    const std::string otherFile = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    Put(embed::ClassKeyPath(kClsid), classFile);
    Put(embed::ProgIdKeyPath(kProgId), otherFile);
    Put(embed::TypeLibKeyPath(kLibId, "1.0"), otherFile);

    if (const auto found = embed::LookupClass(kClsid)) {
        if (found->clsid != kClsid)
            Abort("class record for another class id");
        if (!embed::WriteClass(*found))
            Abort("class record does not write back");
        const auto again = embed::LookupClass(kClsid);
        if (!again || again->progId != found->progId || again->libraryPath != found->libraryPath
            || again->miscStatus != found->miscStatus || again->typeLibVersion != found->typeLibVersion)
            Abort("class record does not read back as written");
    }
    if (const auto clsid = embed::LookupProgId(kProgId); clsid && clsid->empty())
        Abort("ProgID names an empty class id");
    (void)embed::LookupTypeLib(kLibId, "1.0");
    if (embed::LookupClass("{00000000-0000-0000-0000-000000000000}"))
        Abort("a class that was never written is found");
    return 0;
}
