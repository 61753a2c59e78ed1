#include "bench/benchsupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

Arguments ParseArguments(int argc, char* argv[])
{
    Arguments args;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--route" && i + 1 < argc)
            args.route = argv[++i];
        else if (argument.rfind("--route=", 0) == 0)
            args.route = argument.substr(8);
        else
            positional.push_back(argument);
    }
    if (args.route != "sim" && args.route != "vfio-sim") {
        std::fprintf(stderr, "%s: --route takes sim or vfio-sim, not \"%s\"\n", argv[0], args.route.c_str());
        std::exit(2);
    }
    setenv("VORN_CARD_ROUTE", args.route.c_str(), 1);
    if (!positional.empty()) {
        const uint64_t mib = std::strtoull(positional[0].c_str(), nullptr, 10);
        if (mib > 0)
            args.volume = mib << 20;
    }
    const char* tmp = std::getenv("TMPDIR");
    args.folder = positional.size() > 1 ? positional[1] : (tmp && *tmp ? tmp : "/tmp");
    if (positional.size() > 2)
        args.runs = std::max(1, std::atoi(positional[2].c_str()));
    setenv("VORN_BEEP", "off", 0);
    std::printf("card route: %s\n", args.route.c_str());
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
