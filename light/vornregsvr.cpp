// vornregsvr: registers an embeddable-control server library in the control
// registry through its own entry points, or unregisters it with -u.
//
//   vornregsvr [-u] [--registry <folder>] [--relative] <library>
//
// The registry is the user's one of embed/registry.h ($VORN_REGISTRY or the
// per-user default), or the folder given with --registry: a package
// registers its controls for every user into <prefix>/share/vorn/registry of
// its staged tree, with --relative, so that the entries name the library
// relative to that folder and hold once the tree is installed. Exit status
// 0 on success, 1 otherwise; a failing entry point's result is printed in hex.
#include "embed/embed.h"
#include "embed/registry.h"
#include "embed/sharedobject.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kUsage = "usage: vornregsvr [-u] [--registry <folder>] [--relative] <library>\n";

int Usage(const QString& error)
{
    if (!error.isEmpty())
        std::fprintf(stderr, "vornregsvr: %s\n", qPrintable(error));
    std::fputs(kUsage, stderr);
    return 1;
}

// A path that names an existing file is loaded from exactly there (made
// absolute, so that the server registers where it is); anything else goes
// to the loader's own search.
std::string LoadPath(const std::string& arg)
{
    std::string path = arg;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        auto abs = std::filesystem::absolute(path, ec);
        if (!ec)
            path = abs.string();
    }
    return path;
}

// The path of the loaded library as its server sees itself when it
// registers: the loader's name for it, absolute, symbolic links resolved.
std::string LoadedPath(void* symbol)
{
    Dl_info info{};
    if (!dladdr(symbol, &info) || !info.dli_fname || !*info.dli_fname)
        return {};
    std::error_code ec;
    auto path = std::filesystem::weakly_canonical(std::filesystem::absolute(info.dli_fname, ec), ec);
    return ec ? std::string(info.dli_fname) : path.string();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vornregsvr"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Registers an embeddable-control server library (such as the light control,\n"
        "liblight.so) in the control registry, or unregisters it."));
    // -V/--version, and a help of vornregsvr's own options only.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Displays help on commandline options."));
    const QCommandLineOption versionOption({QStringLiteral("V"), QStringLiteral("version")},
                                           QStringLiteral("Displays version information."));
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    const QCommandLineOption unregisterOption(
        {QStringLiteral("u"), QStringLiteral("unregister")},
        QStringLiteral("Unregister the library's classes instead of registering them."));
    const QCommandLineOption registryOption(
        QStringLiteral("registry"),
        QStringLiteral("Register into (or unregister from) the registry at <folder> instead of "
                       "the user's."),
        QStringLiteral("folder"));
    const QCommandLineOption relativeOption(
        QStringLiteral("relative"),
        QStringLiteral("Record the library's path relative to the registry folder, so that the "
                       "folder and the library can be moved together (as a package's tree is "
                       "installed)."));
    parser.addOption(unregisterOption);
    parser.addOption(registryOption);
    parser.addOption(relativeOption);
    parser.addPositionalArgument(QStringLiteral("library"),
                                 QStringLiteral("The server library to load."));

    if (!parser.parse(application.arguments()))
        return Usage(parser.errorText());
    if (parser.isSet(helpOption)) {
        // The usage line names the program, not the path it was started by.
        QString help = parser.helpText();
        const QString started = QStringLiteral("Usage: ") + application.arguments().value(0);
        if (help.startsWith(started))
            help.replace(0, started.size(), QStringLiteral("Usage: vornregsvr"));
        std::fputs(qPrintable(help), stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("vornregsvr %s\n", VORN_VERSION);
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return Usage(positional.isEmpty() ? QString() : QStringLiteral("one library only"));
    const bool unregister = parser.isSet(unregisterOption);
    const std::string library = positional.front().toStdString();

    if (parser.isSet(registryOption)) {
        std::error_code ec;
        const std::string folder = parser.value(registryOption).toStdString();
        auto dir = std::filesystem::absolute(folder, ec);
        if (folder.empty() || ec)
            return Usage(QStringLiteral("no registry folder"));
        // The server writes through the registry of its own process.
        setenv("VORN_REGISTRY", dir.lexically_normal().c_str(), 1);
    }
    const std::filesystem::path registry = embed::RegistryDirectory();

    std::string path = LoadPath(library);
    // A file named here is checked before the loader maps it: a library cut
    // short would end this program with SIGBUS, a FIFO would block it.
    std::string fault;
    std::error_code exists;
    if (std::filesystem::exists(path, exists) && !embed::CheckSharedObject(path, &fault)) {
        std::fprintf(stderr, "vornregsvr: cannot load %s: %s\n", library.c_str(), fault.c_str());
        return 1;
    }
    // RTLD_NODELETE: the server stays mapped until the process ends, a moment
    // later. Unmapping it would unload the libraries it pulls in (Qt's, and
    // through them libgomp), stranding what their initialisers allocated.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        std::fprintf(stderr, "vornregsvr: cannot load %s: %s\n", library.c_str(), dlerror());
        return 1;
    }

    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    void* symbol = dlsym(handle, entry);
    auto fn = reinterpret_cast<embed::DllRegisterServerFn>(symbol);
    if (!fn) {
        std::fprintf(stderr, "vornregsvr: %s has no entry point %s\n", library.c_str(), entry);
        dlclose(handle);
        return 1;
    }

    embed::HRESULT hr = fn();
    if (hr != embed::S_OK) {
        std::fprintf(stderr, "vornregsvr: %s in %s failed: 0x%08X\n", entry, library.c_str(),
                     static_cast<unsigned>(hr));
        dlclose(handle);
        return 1;
    }
    if (!unregister && parser.isSet(relativeOption)
        && !embed::MakeLibraryPathsRelative(registry, LoadedPath(symbol))) {
        std::fprintf(stderr, "vornregsvr: the entries of %s in %s could not be made relative\n",
                     library.c_str(), registry.c_str());
        dlclose(handle);
        return 1;
    }
    std::printf("%s in %s succeeded (registry %s).\n", entry, library.c_str(), registry.c_str());

    // A server with objects still alive (none, here) stays loaded.
    auto canUnload = reinterpret_cast<embed::DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
    if (!canUnload || canUnload() == embed::S_OK)
        dlclose(handle);
    return 0;
}
