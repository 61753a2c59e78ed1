#pragma once
// Progress of a long command on standard error. On a terminal it is one
// line kept up to date (rewritten in place, at most every 200 ms); where
// standard error is a file or a pipe it is either nothing or, for the
// commands that run unattended for hours, a plain line every period; and
// nothing with --quiet. Data never goes this way: standard output stays the
// command's result.
#include <chrono>
#include <cstdio>
#include <string>

namespace vorntool {

class CProgressLine {
public:
    enum class Mode {
        Silent,     // nothing
        Terminal,   // one line rewritten in place
        Periodic,   // a plain line every period
    };

    // The mode for standard error: Silent when quiet; Terminal on a
    // terminal; otherwise Periodic when periodicOtherwise, else Silent.
    static Mode ChooseMode(bool quiet, bool periodicOtherwise);

    explicit CProgressLine(Mode mode, std::chrono::milliseconds period = std::chrono::seconds(10),
                           std::FILE* out = stderr);
    ~CProgressLine();
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    // Whether Show would write now: a caller whose text costs something to
    // make asks first.
    bool Due() const;
    // The latest progress; shown when due, else dropped.
    void Show(const std::string& text);
    // Shows text at once (the final figures) and ends the terminal line.
    void Finish(const std::string& text);
    // A message line of its own, in every mode (also when silent: it is
    // not progress): on a terminal above the progress line, which the next
    // Show draws again at once.
    void Note(const std::string& text);
    Mode CurrentMode() const { return m_mode; }

private:
    void Write(const std::string& text);
    void EndLine();

    Mode m_mode;
    std::chrono::milliseconds m_period;
    std::FILE* m_out;
    std::chrono::steady_clock::time_point m_last{};
    bool m_bShown = false;
    size_t m_nWidth = 0;   // characters of the terminal line shown last
};

} // namespace vorntool
