#pragma once
// Test support: control server libraries as a broken disk, a careless copy
// or another machine leave them, made from a good library of the build.
// Header only, for the tests of the registry and of control hosting alike.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <iterator>
#include <link.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace embed::testing {

enum class LibraryDamage {
    CutAt1000,          // the first 1000 bytes: inside the first loaded segment
    CutAt65536,         // the first 64 KiB (of the light control: its later segments missing)
    CutInLastSegment,   // one byte short of the end of its last loaded segment
    Garbage,            // 70000 bytes of noise
    Empty,              // 0 bytes
    Fifo,               // a FIFO where the library should be
    ForeignMachine,     // a whole library of another processor
    ForeignWordSize,    // a whole library of the other ELF class
    MissingDependency,  // a whole library of this machine that needs a library not there
};

// Writes at path a library damaged as asked, made from the good library at
// good. False when it could not (the good library is not as expected).
inline bool MakeDamagedLibrary(const std::string& good, const std::string& path, LibraryDamage damage)
{
    std::ifstream in(good, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < 70000 || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
        return false;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::filesystem::remove(path, ignored);
    switch (damage) {
    case LibraryDamage::CutAt1000:
        bytes.resize(1000);
        break;
    case LibraryDamage::CutAt65536:
        bytes.resize(65536);
        break;
    case LibraryDamage::CutInLastSegment: {
        ElfW(Ehdr) header;
        std::memcpy(&header, bytes.data(), sizeof header);
        uint64_t end = 0;
        for (unsigned i = 0; i < header.e_phnum; ++i) {
            ElfW(Phdr) segment;
            std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
            if (segment.p_type == PT_LOAD && segment.p_offset + segment.p_filesz > end)
                end = segment.p_offset + segment.p_filesz;
        }
        if (end == 0 || end > bytes.size())
            return false;
        bytes.resize(end - 1);
        break;
    }
    case LibraryDamage::Garbage: {
        uint32_t noise = 0x2545F491u;
        bytes.resize(70000);
        for (char& byte : bytes) {
            noise = noise * 1664525u + 1013904223u;
            byte = static_cast<char>(noise >> 24);
        }
        bytes[0] = 'G';
        break;
    }
    case LibraryDamage::Empty:
        bytes.clear();
        break;
    case LibraryDamage::Fifo:
        return ::mkfifo(path.c_str(), 0600) == 0;
    case LibraryDamage::ForeignMachine: {
        // e_machine: the 16-bit word after e_type, at byte 18 in both classes.
        const uint16_t native = static_cast<uint16_t>(static_cast<uint8_t>(bytes[18])
                                                      | static_cast<uint8_t>(bytes[19]) << 8);
        const uint16_t foreign = native == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
        bytes[18] = static_cast<char>(foreign & 0xFF);
        bytes[19] = static_cast<char>(foreign >> 8);
        break;
    }
    case LibraryDamage::ForeignWordSize:
        bytes[EI_CLASS] = bytes[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
        break;
    case LibraryDamage::MissingDependency: {
        // The first needed library named in the dynamic string table (Qt's
        // widgets, which every control server needs) renamed to one that is
        // not there, its length kept.
        const std::string needed = "libQt6Widgets.so.6";
        auto found = std::search(bytes.begin(), bytes.end(), needed.begin(), needed.end());
        if (found == bytes.end())
            return false;
        found[needed.size() - 6] = 'X';  // "libQt6WidgetX.so.6"
        break;
    }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A registration that cannot serve: its library damaged so, or (no damage)
// its class file larger than any real one; with a part of what its fault
// says.
struct DamageCase {
    const char* name;
    std::optional<LibraryDamage> damage;
    const char* fault;
};

inline void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Every damage that the check before the loader finds, whatever the library.
inline std::vector<DamageCase> CheckedDamageCases()
{
    return {
        {"CutAt1000Bytes", LibraryDamage::CutAt1000, "is cut short: its segment"},
        {"CutInItsLastSegment", LibraryDamage::CutInLastSegment, "is cut short: its segment"},
        {"Garbage", LibraryDamage::Garbage, "is no ELF file"},
        {"Empty", LibraryDamage::Empty, "is empty"},
        {"Fifo", LibraryDamage::Fifo, "is not a regular file (a FIFO)"},
        {"ForeignMachine", LibraryDamage::ForeignMachine, "of another machine"},
        {"ForeignWordSize", LibraryDamage::ForeignWordSize, "of another word size"},
        {"HugeClassFile", std::nullopt, "larger than any registry file"},
    };
}

// The cases with more of their own appended (a test's own damages).
inline std::vector<DamageCase> WithCases(std::vector<DamageCase> cases, std::initializer_list<DamageCase> more)
{
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

} // namespace embed::testing
