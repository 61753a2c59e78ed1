#pragma once
// Whether a file is a shared object that this process can map, checked
// before the loader is given it. The loader trusts what it maps: a library
// cut short maps its missing pages anyway and the first touch of one ends
// the process with SIGBUS; a FIFO blocks its open until a writer comes; a
// library of another machine is refused only after its file has been read.
// So a control server library is first checked to be a regular file whose
// ELF header is of this machine's class, byte order and machine, and whose
// segments (above all the loaded ones) all lie inside the file.
//
// Header only, like the registry that uses it.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace embed {

namespace detail {

#if defined(__x86_64__)
constexpr uint16_t kElfMachine = EM_X86_64;
#elif defined(__i386__)
constexpr uint16_t kElfMachine = EM_386;
#elif defined(__aarch64__)
constexpr uint16_t kElfMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr uint16_t kElfMachine = EM_ARM;
#elif defined(__powerpc64__)
constexpr uint16_t kElfMachine = EM_PPC64;
#elif defined(__powerpc__)
constexpr uint16_t kElfMachine = EM_PPC;
#elif defined(__s390__)
constexpr uint16_t kElfMachine = EM_S390;
#elif defined(__mips__)
constexpr uint16_t kElfMachine = EM_MIPS;
#elif defined(__riscv)
constexpr uint16_t kElfMachine = EM_RISCV;
#else
#error "the ELF machine number of this processor is not known here"
#endif

constexpr unsigned char kElfClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kElfData = ELFDATA2LSB;
#else
constexpr unsigned char kElfData = ELFDATA2MSB;
#endif

// The ELF header and program header table of a real library take well under
// a kilobyte; a table that would need more than this is no library's.
constexpr uint64_t kMaxElfHeadBytes = 64 * 1024;

inline std::string ErrorText(int error)
{
    return std::strerror(error);
}

// The bytes of the file from its start up to the end of its program header
// table, as far as the ELF header says: 0 when the header is too short to
// tell or names no table that a library could have (CheckElfImage then
// says why).
inline uint64_t ElfHeadBytes(const uint8_t* data, size_t size)
{
    ElfW(Ehdr) header;
    if (size < sizeof header)
        return 0;
    std::memcpy(&header, data, sizeof header);
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phoff > kMaxElfHeadBytes)
        return 0;
    const uint64_t end = header.e_phoff + uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
    return end > kMaxElfHeadBytes ? 0 : end;
}

} // namespace detail

// Checks the first bytes of a file of fileSize bytes (data holds size of
// them; at least the ELF header and the program header table, or the whole
// file if it is shorter). True for a shared object of this machine whose
// segments all lie inside the file; otherwise false with why in *fault
// ("is empty", "is no ELF file", ...).
inline bool CheckElfImage(const uint8_t* data, size_t size, uint64_t fileSize, std::string* fault)
{
    auto fail = [fault](std::string why) {
        if (fault)
            *fault = std::move(why);
        return false;
    };
    if (fileSize == 0)
        return fail("is empty");
    if (size > fileSize)
        size = static_cast<size_t>(fileSize);
    if (size < SELFMAG || std::memcmp(data, ELFMAG, SELFMAG) != 0)
        return fail("is no ELF file");
    if (size < EI_NIDENT)
        return fail("is cut short inside its ELF header");
    if (data[EI_CLASS] != detail::kElfClass)
        return fail("is an ELF file of another word size (class " + std::to_string(data[EI_CLASS]) + ")");
    if (data[EI_DATA] != detail::kElfData)
        return fail("is an ELF file of another byte order (data " + std::to_string(data[EI_DATA]) + ")");
    if (data[EI_VERSION] != EV_CURRENT)
        return fail("is an ELF file of an unknown version");
    ElfW(Ehdr) header;
    if (size < sizeof header)
        return fail("is cut short inside its ELF header");
    std::memcpy(&header, data, sizeof header);
    if (header.e_machine != detail::kElfMachine)
        return fail("is an ELF file of another machine (machine " + std::to_string(header.e_machine) + ")");
    if (header.e_type != ET_DYN)
        return fail("is no shared object (ELF type " + std::to_string(header.e_type) + ")");
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || header.e_phnum == PN_XNUM)
        return fail("has no program header table that the loader can read");
    const uint64_t tableEnd = detail::ElfHeadBytes(data, size);
    if (tableEnd == 0)
        return fail("has a program header table larger or further in than any library's");
    if (tableEnd > fileSize)
        return fail("is cut short inside its program header table");
    if (tableEnd > size)
        return fail("has its program header table beyond the bytes read");

    int loaded = 0;
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        std::memcpy(&segment, data + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD)
            ++loaded;
        // Overflow-free form of offset + filesz <= fileSize.
        if (segment.p_filesz > fileSize || segment.p_offset > fileSize - segment.p_filesz)
            return fail("is cut short: its segment " + std::to_string(i) + " ends at byte "
                        + std::to_string(uint64_t{segment.p_offset} + segment.p_filesz) + " of a "
                        + std::to_string(fileSize) + "-byte file");
    }
    if (loaded == 0)
        return fail("has no loaded segment");
    return true;
}

// Checks the file at path as CheckElfImage does, without blocking on it
// and without opening anything that is not a regular file. True for a
// loadable shared object of this machine; otherwise false with why in
// *fault ("is not a regular file (a FIFO)", "No such file or directory").
inline bool CheckSharedObject(const std::string& path, std::string* fault)
{
    auto fail = [fault](std::string why) {
        if (fault)
            *fault = std::move(why);
        return false;
    };
    auto kind = [](mode_t mode) -> std::string {
        if (S_ISDIR(mode))
            return "a folder";
        if (S_ISFIFO(mode))
            return "a FIFO";
        if (S_ISCHR(mode) || S_ISBLK(mode))
            return "a device";
        if (S_ISSOCK(mode))
            return "a socket";
        return "of another kind";
    };
    // Looked at before it is opened: opening a device can act on it.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0)
        return fail(detail::ErrorText(errno));
    if (!S_ISREG(named.st_mode))
        return fail("is not a regular file (" + kind(named.st_mode) + ")");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(detail::ErrorText(errno));
    struct stat opened {};
    std::vector<uint8_t> head;
    bool ok = false;
    std::string why;
    if (::fstat(fd, &opened) != 0) {
        why = detail::ErrorText(errno);
    } else if (!S_ISREG(opened.st_mode)) {
        why = "is not a regular file (" + kind(opened.st_mode) + ")";
    } else {
        const uint64_t fileSize = static_cast<uint64_t>(opened.st_size);
        // The ELF header first, then as far as its program header table goes.
        uint64_t want = fileSize < sizeof(ElfW(Ehdr)) ? fileSize : sizeof(ElfW(Ehdr));
        head.resize(static_cast<size_t>(want));
        size_t have = 0;
        bool readFailed = false;
        for (int pass = 0; pass < 2 && !readFailed; ++pass) {
            while (have < head.size()) {
                const ssize_t n = ::pread(fd, head.data() + have, head.size() - have, static_cast<off_t>(have));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    why = detail::ErrorText(errno);
                    readFailed = true;
                    break;
                }
                if (n == 0)
                    break;  // shorter than fstat said: CheckElfImage sees what is there
                have += static_cast<size_t>(n);
            }
            head.resize(have);
            const uint64_t tableEnd = detail::ElfHeadBytes(head.data(), head.size());
            if (pass == 0 && tableEnd > head.size() && tableEnd <= fileSize)
                head.resize(static_cast<size_t>(tableEnd));
            else
                break;
        }
        if (!readFailed)
            ok = CheckElfImage(head.data(), head.size(), fileSize, &why);
    }
    ::close(fd);
    return ok ? true : fail(why);
}

} // namespace embed
