/*
 * Builds the callback that long work reports to and turns its figures into a progress line. Work
 * hands out the callback, Update draws when the work is large and the line is due, and Done closes
 * a line that was shown.
 */
#include "vorntool/workprogress.h"

#include "dab/eti.h"

#include <utility>

namespace vorntool {

CWorkProgress::CWorkProgress(std::string command, bool quiet, Unit unit)
    : m_command(std::move(command)), m_unit(unit), m_line(CProgressLine::ChooseMode(quiet, false))
{
}

dab::FileWork CWorkProgress::Work(const CCommandContext& context)
{
    dab::FileWork work;
    work.cancel = context.Cancel();
    // The callback holds this, so the object must outlive the work.
    if (m_line.CurrentMode() != CProgressLine::Mode::Silent)
        work.progress = [this](uint64_t done, uint64_t total) { Update(done, total); };
    return work;
}

bool CWorkProgress::Large(uint64_t total) const
{
    const uint64_t bytes = m_unit == Unit::Frames ? total * dab::kEtiFrameSize : total;
    // A total of 0 means the length is unknown.
    return total == 0 || bytes >= kLargeBytes;
}

std::string CWorkProgress::Text(uint64_t done, uint64_t total) const
{
    std::string text = m_command + ": ";
    if (m_unit == Unit::Frames)
        text += std::to_string(done) + " of " + std::to_string(total) + " frames";
    else if (total == 0)
        text += std::to_string(done >> 20) + " MiB";
    else
        text += std::to_string(done >> 20) + " of " + std::to_string(total >> 20) + " MiB";
    if (total != 0)
        text += " (" + std::to_string(done * 100 / total) + "%)";
    return text;
}

void CWorkProgress::Update(uint64_t done, uint64_t total)
{
    // Kept before the early return, so Done ends with the latest figures even when they were not
    // drawn.
    m_done = done;
    m_total = total;
    if (!Large(total) || !m_line.Due())
        return;
    m_line.Show(Text(done, total));
    m_bShown = true;
}

void CWorkProgress::Done()
{
    if (m_bShown)
        m_line.Finish(Text(m_done, m_total));
    m_bShown = false;
}

} // namespace vorntool
