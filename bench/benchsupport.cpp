#include "bench/benchsupport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

Arguments ParseArguments(int argc, char* argv[])
{
    Arguments args;
    if (argc > 1) {
        const uint64_t mib = std::strtoull(argv[1], nullptr, 10);
        if (mib > 0)
            args.volume = mib << 20;
    }
    const char* tmp = std::getenv("TMPDIR");
    args.folder = argc > 2 ? argv[2] : (tmp && *tmp ? tmp : "/tmp");
    setenv("VORN_BEEP", "off", 0);
    return args;
}

std::string MakeDirectory(const std::string& folder, const std::string& prefix)
{
    std::string pattern = folder + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a directory in %s: %s\n", folder.c_str(), std::strerror(errno));
        return {};
    }
    return pattern;
}

} // namespace bench
