// Fuzz target: the check that a control server library is a shared object
// this machine can map (embed/sharedobject.h), on the bytes of a library
// file as a broken disk, a careless copy or a hostile user may leave it. The
// check must read nothing outside the bytes it is given, give the same
// answer for the bytes in memory and for the same bytes as a file, and
// accept only an image whose program header table and every segment lie
// inside the file.
#include "embed/sharedobject.h"
#include "fuzz/fuzzfolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Abort(const char* what)
{
    std::fprintf(stderr, "shared object fuzz: %s\n", what);
    std::abort();
}

std::string g_library;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_library = (fuzzing::MakeFuzzFolder("vorn-sharedobject-fuzz") / "liblight.so").string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact copy, so that the sanitizer sees any read past its end.
    const std::vector<uint8_t> bytes(data, data + size);
    std::string fault;
    const bool accepted = embed::CheckElfImage(bytes.data(), bytes.size(), bytes.size(), &fault);
    if (!accepted && fault.empty())
        Abort("refused without saying why");

    // The same bytes as the first bytes of a longer file: what the check
    // reads decides, and a file longer than the bytes read is never cut short.
    std::string longerFault;
    const bool longer = embed::CheckElfImage(bytes.data(), bytes.size(), uint64_t{1} << 40, &longerFault);
    if (accepted && !longer)
        Abort("a longer file is refused where a shorter one is accepted");

    if (accepted) {
        ElfW(Ehdr) header;
        std::memcpy(&header, bytes.data(), sizeof header);
        const uint64_t tableEnd = header.e_phoff + uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
        if (tableEnd > size)
            Abort("accepted a program header table outside the file");
        for (unsigned i = 0; i < header.e_phnum; ++i) {
            ElfW(Phdr) segment;
            std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
            if (static_cast<unsigned __int128>(segment.p_offset) + segment.p_filesz > size)
                Abort("accepted a segment outside the file");
        }
    }

    {
        std::ofstream out(g_library, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            Abort("cannot write the library file");
    }
    std::string fileFault;
    if (embed::CheckSharedObject(g_library, &fileFault) != accepted)
        Abort("the file and its bytes are judged differently");
    if (!accepted && fileFault != fault)
        Abort("the file and its bytes are refused for different reasons");
    return 0;
}
