/*
 * Builds file names for streams A and B from a pattern. NextName expands it through Expand, then
 * tries numbered variants until one is free and remembers the choice in m_given, so names differ
 * for as long as the object lives. Nothing is created on disk here.
 */
#include "vorntool/outputpattern.h"

#include <sys/stat.h>

namespace vorntool {

namespace {

constexpr size_t kMaxName = 4096;

bool Exists(const std::string& path)
{
    struct stat info {};
    // lstat does not follow links, so a link whose target is gone still counts as a taken name.
    return ::lstat(path.c_str(), &info) == 0;
}

// "dir/StreamA.vrn" with n: "dir/StreamA-n.vrn".
std::string Numbered(const std::string& name, int n)
{
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    // A dot before the last slash or right behind it starts no extension: "a.b/rec" becomes
    // "a.b/rec-1".
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const size_t at = extension ? dot : name.size();
    return name.substr(0, at) + "-" + std::to_string(n) + name.substr(at);
}

} // namespace

std::string COutputPattern::Expand(bool streamA, std::time_t when) const
{
    std::string pattern = m_pattern;
    for (size_t at = pattern.find("{stream}"); at != std::string::npos; at = pattern.find("{stream}", at + 1))
        pattern.replace(at, 8, streamA ? "A" : "B");
    std::tm local {};
    localtime_r(&when, &local);
    std::string name(kMaxName, '\0');
    // A pattern without any field has nothing for strftime to expand; an
    // empty result of a non-empty pattern is too long.
    const size_t length = pattern.empty() ? 0 : std::strftime(name.data(), name.size(), pattern.c_str(), &local);
    name.resize(length);
    return name;
}

std::string COutputPattern::NextName(bool streamA, std::time_t when, bool replace)
{
    const std::string name = Expand(streamA, when);
    if (name.empty())
        return name;
    // One lock spans the search and the insert; otherwise two threads could settle on the same
    // candidate.
    std::lock_guard<std::mutex> lock(m_lock);
    std::string candidate = name;
    // Built from name each time, so the third try is "x-2.vrn", not "x-1-2.vrn".
    for (int n = 1; m_given.count(candidate) || (!replace && Exists(candidate)); ++n)
        candidate = Numbered(name, n);
    m_given.insert(candidate);
    return candidate;
}

} // namespace vorntool
