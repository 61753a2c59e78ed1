#pragma once
// The control registry: what a control server registers about its classes
// and type library, kept as small text files (one "key=value" per line)
// under a directory. The directory is $VORN_REGISTRY, or else
// $XDG_DATA_HOME/vorn/registry, or else ~/.local/share/vorn/registry.
//
//   <dir>/CLSID/<class id>.reg     a registered class
//   <dir>/TypeLib/<lib id>-<version>.reg   a registered type library
//   <dir>/ProgID/<prog id>.reg     the class id a ProgID names
//
// Header only, so that control servers and containers share it without
// linking anything of each other.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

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
inline std::map<std::string, std::string> ReadKeyFile(const std::filesystem::path& path)
{
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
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

inline std::optional<ClassRegistration> LookupClass(const std::string& clsid)
{
    auto path = ClassKeyPath(clsid);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return std::nullopt;
    auto k = detail::ReadKeyFile(path);
    ClassRegistration c;
    c.clsid = k["clsid"];
    c.progId = k["progid"];
    c.userTypeName = k["name"];
    c.libraryPath = k["library"];
    c.threadingModel = k["threading"];
    c.miscStatus = static_cast<uint32_t>(std::strtoul(k["miscstatus"].c_str(), nullptr, 10));
    c.toolboxBitmap = k["toolbox"];
    c.typeLibId = k["typelib"];
    c.typeLibVersion = k["typelibversion"];
    if (c.clsid != clsid)
        return std::nullopt;
    return c;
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

inline std::optional<TypeLibRegistration> LookupTypeLib(const std::string& libId,
                                                        const std::string& version)
{
    auto path = TypeLibKeyPath(libId, version);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return std::nullopt;
    auto k = detail::ReadKeyFile(path);
    return TypeLibRegistration{k["libid"], k["version"], k["name"], k["helpfile"], k["library"]};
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

// The class id registered for progId, or nothing.
inline std::optional<std::string> LookupProgId(const std::string& progId)
{
    auto path = ProgIdKeyPath(progId);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return std::nullopt;
    auto k = detail::ReadKeyFile(path);
    if (k["progid"] != progId || k["clsid"].empty())
        return std::nullopt;
    return k["clsid"];
}

inline bool RemoveProgId(const std::string& progId)
{
    std::error_code ec;
    std::filesystem::remove(ProgIdKeyPath(progId), ec);
    return !ec;
}

} // namespace embed
