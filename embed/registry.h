#pragma once
// The control registry: what a control server registers about its classes
// and type library, kept as small text files (one "key=value" per line)
// under a directory.
//
//   <dir>/CLSID/<class id>.reg     a registered class
//   <dir>/TypeLib/<lib id>-<version>.reg   a registered type library
//   <dir>/ProgID/<prog id>.reg     the class id a ProgID names
//
// Lookups go through layers, first to last: the user's registry
// ($VORN_REGISTRY, or else $XDG_DATA_HOME/vorn/registry, or else
// ~/.local/share/vorn/registry), then vorn/registry in each folder of
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share), where an installed
// package registers its controls for every user. The first layer with a
// usable entry answers, so a user's own registration wins; an entry that is
// damaged, larger than any registry file, or names a library that is not
// there or is no shared object this machine can load (embed/sharedobject.h)
// gives way to the next layer.
// Registration and removal (WriteClass, RemoveClass, ...) change the user's
// registry only.
//
// A library path in an entry is absolute, or relative to the registry
// directory of its layer ("../../../lib/vorn/liblight.so" in
// /usr/share/vorn/registry), so that a packaged registry holds wherever its
// tree is unpacked.
//
// Header only, so that control servers and containers share it without
// linking anything of each other.
#include "embed/sharedobject.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace embed {

struct ClassRegistration {
    std::string clsid;           // "{3F6A82E3-...}"
    std::string progId;          // "LIGHT.LightCtrl.1"
    std::string userTypeName;    // "Light Control"
    std::string libraryPath;     // absolute path of the server library
    std::string threadingModel;  // "Apartment"
    uint32_t miscStatus = 0;
    std::string toolboxBitmap;   // "<library path>,1"
    std::string typeLibId;
    std::string typeLibVersion;  // "1.0"
};

struct TypeLibRegistration {
    std::string libId;
    std::string version;         // "1.0"
    std::string name;            // "LightLib"
    std::string helpFile;
    std::string libraryPath;
};

namespace detail {

// A registry file holds a handful of short lines (a class file about 400
// bytes, with two paths of at most 4096 bytes each); a larger one is damaged
// and is not read.
constexpr uint64_t kMaxKeyFileBytes = 64 * 1024;

// Reads the "key=value" lines of the registry file at path into *keys.
// False, with why in *fault, when it is not a regular file (a FIFO is not
// waited on), cannot be read, or is larger than any registry file.
inline bool ReadKeyFile(const std::filesystem::path& path, std::map<std::string, std::string>* keys,
                        std::string* fault)
{
    auto fail = [fault](std::string why) {
        if (fault)
            *fault = std::move(why);
        return false;
    };
    keys->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(std::strerror(errno));
    std::string text;
    std::string why;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = "is not a regular file";
    } else if (static_cast<uint64_t>(info.st_size) > kMaxKeyFileBytes) {
        why = "is larger than any registry file (" + std::to_string(info.st_size) + " bytes)";
    } else {
        // Read to its end, but never past the limit if it grows meanwhile.
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                why = std::strerror(errno);
                break;
            }
            if (n == 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
            if (text.size() > kMaxKeyFileBytes) {
                why = "is larger than any registry file";
                break;
            }
        }
    }
    ::close(fd);
    if (!why.empty())
        return fail(why);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        auto eq = line.find('=');
        if (eq != std::string::npos)
            (*keys)[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    return true;
}

// The keys of the registry file at path; none if it cannot be read.
inline std::map<std::string, std::string> ReadKeyFile(const std::filesystem::path& path)
{
    std::map<std::string, std::string> keys;
    ReadKeyFile(path, &keys, nullptr);
    return keys;
}

inline bool WriteKeyFile(const std::filesystem::path& path,
                         const std::map<std::string, std::string>& keys)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    auto tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out)
            return false;
        for (const auto& [k, v] : keys)
            out << k << '=' << v << '\n';
        if (!out)
            return false;
    }
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

// A library path of an entry in the layer at dir, made absolute.
inline std::string ResolveLibraryPath(const std::filesystem::path& dir, const std::string& value)
{
    if (value.empty() || std::filesystem::path(value).is_absolute())
        return value;
    // Symbolic links in dir are followed before "..", as the loader would.
    std::error_code ec;
    auto path = std::filesystem::weakly_canonical(dir / value, ec);
    return ec ? (dir / value).lexically_normal().string() : path.string();
}

// A toolbox bitmap reference "<library path>,<id>" in the layer at dir.
inline std::string ResolveResourcePath(const std::filesystem::path& dir, const std::string& value)
{
    auto comma = value.rfind(',');
    if (comma == std::string::npos)
        return ResolveLibraryPath(dir, value);
    return ResolveLibraryPath(dir, value.substr(0, comma)) + value.substr(comma);
}
} // namespace detail

inline std::filesystem::path RegistryDirectory()
{
    if (const char* dir = std::getenv("VORN_REGISTRY"); dir && *dir)
        return dir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "vorn" / "registry";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".local" / "share" / "vorn" / "registry";
}

// The system-wide layers: vorn/registry in each absolute folder of
// $XDG_DATA_DIRS, in its order; /usr/local/share and /usr/share when the
// variable is unset or empty. Relative folders are ignored.
inline std::vector<std::filesystem::path> SystemRegistryDirectories()
{
    std::string dirs;
    if (const char* xdg = std::getenv("XDG_DATA_DIRS"); xdg && *xdg)
        dirs = xdg;
    else
        dirs = "/usr/local/share:/usr/share";
    std::vector<std::filesystem::path> layers;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::filesystem::path dir = dirs.substr(start, end - start);
        if (dir.is_absolute())
            layers.push_back(dir / "vorn" / "registry");
        start = end + 1;
    }
    return layers;
}

// Every layer in lookup order: the user's registry, then the system-wide
// ones; a folder named twice is looked at once.
inline std::vector<std::filesystem::path> RegistryLayers()
{
    std::vector<std::filesystem::path> layers{RegistryDirectory()};
    for (auto& dir : SystemRegistryDirectories()) {
        bool seen = false;
        for (const auto& layer : layers)
            seen = seen || layer.lexically_normal() == dir.lexically_normal();
        if (!seen)
            layers.push_back(std::move(dir));
    }
    return layers;
}

// The files of the user's registry, which the writes below change.
inline std::filesystem::path ClassKeyPath(const std::string& clsid)
{
    return RegistryDirectory() / "CLSID" / (clsid + ".reg");
}

inline std::filesystem::path TypeLibKeyPath(const std::string& libId, const std::string& version)
{
    return RegistryDirectory() / "TypeLib" / (libId + "-" + version + ".reg");
}

inline bool WriteClass(const ClassRegistration& c)
{
    return detail::WriteKeyFile(ClassKeyPath(c.clsid), {
        {"clsid", c.clsid}, {"progid", c.progId}, {"name", c.userTypeName},
        {"library", c.libraryPath}, {"threading", c.threadingModel},
        {"miscstatus", std::to_string(c.miscStatus)}, {"toolbox", c.toolboxBitmap},
        {"typelib", c.typeLibId}, {"typelibversion", c.typeLibVersion}});
}

// One layer's entry for a class, its library path made absolute.
struct ClassEntry {
    std::filesystem::path file;      // the entry's file
    ClassRegistration registration;
    // Why the entry cannot serve the class, as a trace line says it ("cannot
    // load the control library ... : is cut short ..."); empty when it names
    // a library that this machine can load.
    std::string fault;
    bool Usable() const { return fault.empty(); }
};

// The entries of clsid in every layer, in lookup order, each with its fault
// if it cannot serve. A file that is not an entry of clsid (damaged, or of
// another class) is left out; one too large to be an entry is listed with
// that fault.
inline std::vector<ClassEntry> FindClassEntries(const std::string& clsid)
{
    std::vector<ClassEntry> entries;
    for (const auto& dir : RegistryLayers()) {
        auto path = dir / "CLSID" / (clsid + ".reg");
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            continue;
        std::map<std::string, std::string> k;
        std::string fault;
        if (!detail::ReadKeyFile(path, &k, &fault)) {
            ClassRegistration c;
            c.clsid = clsid;
            entries.push_back({path, std::move(c), "the registration of class " + clsid + " ("
                                                       + path.string() + ") " + fault});
            continue;
        }
        if (k["clsid"] != clsid)
            continue;
        ClassRegistration c;
        c.clsid = k["clsid"];
        c.progId = k["progid"];
        c.userTypeName = k["name"];
        c.libraryPath = detail::ResolveLibraryPath(dir, k["library"]);
        c.threadingModel = k["threading"];
        c.miscStatus = static_cast<uint32_t>(std::strtoul(k["miscstatus"].c_str(), nullptr, 10));
        c.toolboxBitmap = detail::ResolveResourcePath(dir, k["toolbox"]);
        c.typeLibId = k["typelib"];
        c.typeLibVersion = k["typelibversion"];
        if (c.libraryPath.empty())
            fault = "the registration of class " + clsid + " names no library (" + path.string() + ")";
        else if (!CheckSharedObject(c.libraryPath, &fault))
            fault = "cannot load the control library " + c.libraryPath + " of class " + clsid + ": " + fault;
        entries.push_back({path, std::move(c), std::move(fault)});
    }
    return entries;
}

// The registration of clsid from the first layer with a usable entry.
inline std::optional<ClassRegistration> LookupClass(const std::string& clsid)
{
    for (auto& entry : FindClassEntries(clsid)) {
        if (entry.Usable())
            return std::move(entry.registration);
    }
    return std::nullopt;
}

inline bool RemoveClass(const std::string& clsid)
{
    std::error_code ec;
    std::filesystem::remove(ClassKeyPath(clsid), ec);
    return !ec;
}

inline bool WriteTypeLib(const TypeLibRegistration& t)
{
    return detail::WriteKeyFile(TypeLibKeyPath(t.libId, t.version), {
        {"libid", t.libId}, {"version", t.version}, {"name", t.name},
        {"helpfile", t.helpFile}, {"library", t.libraryPath}});
}

// The type library from the first layer that has an entry of it.
inline std::optional<TypeLibRegistration> LookupTypeLib(const std::string& libId,
                                                        const std::string& version)
{
    for (const auto& dir : RegistryLayers()) {
        auto path = dir / "TypeLib" / (libId + "-" + version + ".reg");
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            continue;
        auto k = detail::ReadKeyFile(path);
        if (k["libid"] != libId || k["version"] != version)
            continue;
        return TypeLibRegistration{k["libid"], k["version"], k["name"], k["helpfile"],
                                   detail::ResolveLibraryPath(dir, k["library"])};
    }
    return std::nullopt;
}

inline bool RemoveTypeLib(const std::string& libId, const std::string& version)
{
    std::error_code ec;
    std::filesystem::remove(TypeLibKeyPath(libId, version), ec);
    return !ec;
}

inline std::filesystem::path ProgIdKeyPath(const std::string& progId)
{
    return RegistryDirectory() / "ProgID" / (progId + ".reg");
}

inline bool WriteProgId(const std::string& progId, const std::string& clsid)
{
    return detail::WriteKeyFile(ProgIdKeyPath(progId), {{"progid", progId}, {"clsid", clsid}});
}

// The class id registered for progId in the first layer that names one, or
// nothing.
inline std::optional<std::string> LookupProgId(const std::string& progId)
{
    for (const auto& dir : RegistryLayers()) {
        auto path = dir / "ProgID" / (progId + ".reg");
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            continue;
        auto k = detail::ReadKeyFile(path);
        if (k["progid"] == progId && !k["clsid"].empty())
            return k["clsid"];
    }
    return std::nullopt;
}

inline bool RemoveProgId(const std::string& progId)
{
    std::error_code ec;
    std::filesystem::remove(ProgIdKeyPath(progId), ec);
    return !ec;
}

// Makes the class and type library entries of the registry at dir that name
// the library at libraryPath (absolute, as its server registered itself)
// name it relative to dir instead. False if an entry could not be rewritten.
inline bool MakeLibraryPathsRelative(const std::filesystem::path& dir,
                                     const std::string& libraryPath)
{
    std::error_code ec;
    const std::string relative = std::filesystem::relative(libraryPath, dir, ec).string();
    if (ec || relative.empty())
        return false;
    bool ok = true;
    for (const char* folder : {"CLSID", "TypeLib"}) {
        std::filesystem::directory_iterator it(dir / folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() != ".reg")
                continue;
            auto keys = detail::ReadKeyFile(it->path());
            if (keys["library"] != libraryPath)
                continue;
            keys["library"] = relative;
            auto toolbox = keys.find("toolbox");
            if (toolbox != keys.end() && toolbox->second.rfind(libraryPath + ",", 0) == 0)
                toolbox->second = relative + toolbox->second.substr(libraryPath.size());
            ok = detail::WriteKeyFile(it->path(), keys) && ok;
        }
        ec.clear();
    }
    return ok;
}

} // namespace embed
