// The check that a control server library is a shared object this machine
// can map, on ELF images made to sit just inside or just outside what the
// loader can take, and on the light control's own library.
#include "embed/sharedobject.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A shared object of this machine: the ELF header, two loaded segments and
// a stack segment, in a file of kFileSize bytes whose last loaded byte is
// its last byte.
constexpr uint64_t kFileSize = 0x3000;

// The default image passes the check, so each case needs to change only the one field it is about.
// Fields that the constructor leaves alone stay zero through the braces on the members.
struct Image {
    ElfW(Ehdr) header{};
    ElfW(Phdr) segments[3]{};

    Image()
    {
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        // Class, byte order and machine come from the constants of the build itself, so the
        // unchanged image counts as native wherever the test is compiled.
        header.e_ident[EI_CLASS] = embed::detail::kElfClass;
        header.e_ident[EI_DATA] = embed::detail::kElfData;
        header.e_ident[EI_VERSION] = EV_CURRENT;
        header.e_type = ET_DYN;
        header.e_machine = embed::detail::kElfMachine;
        header.e_version = EV_CURRENT;
        // The program header table follows the header directly; Bytes() lays the two out the same
        // way, and the offset must agree with it.
        header.e_phoff = sizeof header;
        header.e_ehsize = sizeof header;
        header.e_phentsize = sizeof(ElfW(Phdr));
        header.e_phnum = 3;
        segments[0].p_type = PT_LOAD;
        segments[0].p_offset = 0;
        segments[0].p_filesz = segments[0].p_memsz = 0x1000;
        segments[1].p_type = PT_LOAD;
        segments[1].p_offset = 0x1000;
        segments[1].p_vaddr = 0x1000;
        // The segment ends in the file at 0x1000 + 0x2000 = 0x3000, exactly kFileSize, so a file
        // one byte shorter already cuts it. The larger p_memsz asks for zero-filled memory past
        // the file's data and must not count against the file size.
        segments[1].p_filesz = 0x2000;
        segments[1].p_memsz = 0x2800;
        // This entry loads nothing, so an image whose other two segments are retyped still has a
        // table but no loaded segment.
        segments[2].p_type = PT_GNU_STACK;
    }

    // Gives only the header and the table, 64 + 3 * 56 = 232 bytes on a 64-bit machine. The
    // segments' contents are left out, as the check gets the file's size as a number of its own.
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> bytes(sizeof header + sizeof segments);
        std::memcpy(bytes.data(), &header, sizeof header);
        std::memcpy(bytes.data() + sizeof header, segments, sizeof segments);
        return bytes;
    }
};

struct ImageCase {
    const char* name;
    // Edits the image before it is turned into bytes; null leaves it whole.
    std::function<void(Image&)> change;
    // The size the check is told, independent of the bytes handed over: it may be smaller than
    // they are, as in the cases of 40 and 0.
    uint64_t fileSize;
    const char* fault;  // null: a loadable shared object
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages instead of
// dumping the struct's bytes.
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class ElfImageTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ElfImageTest, IsAcceptedOnlyWhenTheLoaderCanMapIt)
{
    const ImageCase& c = GetParam();
    Image image;
    // Calling an empty std::function would throw.
    if (c.change)
        c.change(image);
    const std::vector<uint8_t> bytes = image.Bytes();
    std::string fault;
    const bool accepted = embed::CheckElfImage(bytes.data(), bytes.size(), c.fileSize, &fault);
    // Returning here also keeps the null fault away from find() below, which needs a real string.
    if (!c.fault) {
        EXPECT_TRUE(accepted) << fault;
        return;
    }
    EXPECT_FALSE(accepted);
    EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
}

// In the wrapping case the offset is 0xFFF below the type's maximum; adding the segment's 0x2000
// bytes overflows to 0x1000, which a plain comparison of the sum with the 0x3000-byte file would
// let through. A table at 0x800 lies inside the file but past the bytes handed over, while one at
// 0x100000 gets a fault of its own although the file is 0x200000 bytes long. The machine and byte
// order cases pick whichever value differs from the native one, so they hold on every build
// machine.
INSTANTIATE_TEST_SUITE_P(
    Images, ElfImageTest,
    ::testing::Values(
        ImageCase{"Whole", nullptr, kFileSize, nullptr},
        ImageCase{"OneByteShort", nullptr, kFileSize - 1, "segment 1 ends at byte 12288 of a 12287-byte file"},
        ImageCase{"SegmentPastTheEndByWrapping",
                  [](Image& i) { i.segments[1].p_offset = ~decltype(i.segments[1].p_offset){0} - 0xFFF; },
                  kFileSize, "is cut short"},
        ImageCase{"HugeSegment", [](Image& i) { i.segments[0].p_filesz = ~decltype(i.segments[0].p_filesz){0}; },
                  kFileSize, "is cut short"},
        ImageCase{"NoLoadedSegment",
                  [](Image& i) { i.segments[0].p_type = i.segments[1].p_type = PT_NOTE; }, kFileSize,
                  "has no loaded segment"},
        ImageCase{"NoProgramHeaders", [](Image& i) { i.header.e_phnum = 0; }, kFileSize, "no program header table"},
        ImageCase{"ExtendedHeaderCount", [](Image& i) { i.header.e_phnum = PN_XNUM; }, kFileSize,
                  "no program header table"},
        ImageCase{"OtherEntrySize", [](Image& i) { i.header.e_phentsize = 32; }, kFileSize,
                  "no program header table"},
        ImageCase{"TableBeyondTheBytesRead", [](Image& i) { i.header.e_phoff = 0x800; }, kFileSize,
                  "beyond the bytes read"},
        ImageCase{"TableFarIn", [](Image& i) { i.header.e_phoff = 0x100000; }, 0x200000,
                  "further in than any library's"},
        ImageCase{"Executable", [](Image& i) { i.header.e_type = ET_EXEC; }, kFileSize, "is no shared object"},
        ImageCase{"OtherMachine",
                  [](Image& i) { i.header.e_machine = i.header.e_machine == EM_S390 ? EM_ARM : EM_S390; },
                  kFileSize, "of another machine"},
        ImageCase{"OtherByteOrder",
                  [](Image& i) { i.header.e_ident[EI_DATA] = i.header.e_ident[EI_DATA] == ELFDATA2LSB
                                                                 ? ELFDATA2MSB : ELFDATA2LSB; },
                  kFileSize, "of another byte order"},
        ImageCase{"UnknownVersion", [](Image& i) { i.header.e_ident[EI_VERSION] = 2; }, kFileSize,
                  "unknown version"},
        ImageCase{"NotElf", [](Image& i) { i.header.e_ident[1] = 'X'; }, kFileSize, "is no ELF file"},
        ImageCase{"ShorterThanItsHeader", nullptr, 40, "cut short inside its ELF header"},
        ImageCase{"ShorterThanItsTable", nullptr, sizeof(ElfW(Ehdr)) + 8, "inside its program header table"},
        ImageCase{"Empty", nullptr, 0, "is empty"}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

TEST(SharedObject, TheLightControlsLibraryIsOne)
{
    std::string fault;
    EXPECT_TRUE(embed::CheckSharedObject(LIGHT_LIBRARY, &fault)) << fault;
    // A device and a folder both open by path like a file, so the kind is tested on real paths,
    // and the whole fault text is compared, not just a part.
    EXPECT_FALSE(embed::CheckSharedObject("/dev/null", &fault));
    EXPECT_EQ(fault, "is not a regular file (a device)");
    EXPECT_FALSE(embed::CheckSharedObject("/", &fault));
    EXPECT_EQ(fault, "is not a regular file (a folder)");
}

} // namespace
