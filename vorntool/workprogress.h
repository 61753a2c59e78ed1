#pragma once
// The progress of a command's long work (make-eti, and export, import and
// check of large files) on standard error: one line kept up to date on a
// terminal, nothing where standard error is a file or a pipe, nothing with
// --quiet. Work shorter than a few seconds at the speed of the disk shows
// nothing either.
#include "dab/filework.h"
#include "vorntool/progressline.h"
#include "vorntool/toolcommand.h"

#include <cstdint>
#include <string>

namespace vorntool {

class CWorkProgress {
public:
    enum class Unit { Bytes, Frames };

    // command: the word the line starts with ("export").
    CWorkProgress(std::string command, bool quiet, Unit unit);
    CWorkProgress(const CWorkProgress&) = delete;
    CWorkProgress& operator=(const CWorkProgress&) = delete;

    // The cancel flag of the command and this progress, for the DAB library.
    dab::FileWork Work(const CCommandContext& context);
    // Ends the line (with the last figures), before the result or an error
    // is printed.
    void Done();

    // Work of at least this much shows its progress (bytes; frames of as
    // many bytes); work of unknown length always does.
    static constexpr uint64_t kLargeBytes = 32ull << 20;

private:
    bool Large(uint64_t total) const;
    std::string Text(uint64_t done, uint64_t total) const;
    void Update(uint64_t done, uint64_t total);

    std::string m_command;
    Unit m_unit;
    CProgressLine m_line;
    bool m_bShown = false;
    uint64_t m_done = 0;
    uint64_t m_total = 0;
};

} // namespace vorntool
