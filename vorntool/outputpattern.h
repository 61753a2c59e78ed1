#pragma once
// The names of a recording's files: a pattern in which "{stream}" becomes
// A or B and the strftime fields ("%Y%m%d-%H%M%S") the local time of the
// file's start. A name that this recording has already used (a rotation
// within the same second, or a pattern without time fields) gets "-1",
// "-2", ... before its extension, so that no file of the recording replaces
// another.
#include <ctime>
#include <mutex>
#include <set>
#include <string>

namespace vorntool {

class COutputPattern {
public:
    explicit COutputPattern(std::string pattern) : m_pattern(std::move(pattern)) {}

    // The name of stream A's or B's file starting at when; "" when the
    // expansion is empty or too long.
    std::string Expand(bool streamA, std::time_t when) const;
    // The name for a new file: Expand, then the first of name, name-1, ...
    // that this pattern has not given out yet (and, unless replacing is
    // allowed, that does not exist). Thread-safe.
    std::string NextName(bool streamA, std::time_t when, bool replace);

private:
    std::string m_pattern;
    std::mutex m_lock;
    std::set<std::string> m_given;
};

} // namespace vorntool
