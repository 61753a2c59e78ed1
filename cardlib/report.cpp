#include "cardlib/report.h"

#include "cardlib/maindlg.h"

#include <cstdarg>
#include <cstdio>

namespace cardlib {

std::string FormatText(const char* format, ...)
{
    // Most texts (a file length shown after every stored block) fit the
    // buffer on the stack and cost no allocation beyond the string's own,
    // which short texts do not need either.
    char buffer[256];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0 && static_cast<size_t>(length) < sizeof buffer) {
        text.assign(buffer, static_cast<size_t>(length));
    } else if (length > 0) {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    return text;
}

void ShowField(int id, const std::string& text)
{
    if (CMainDlgCore* dlg = g_pMainDlg)
        dlg->SetFieldText(id, text);
}

void ShowError(const std::string& text)
{
    ShowField(IDC_ERRORLINE, text);
}

void ShowSessionInfo(const std::string& text)
{
    ShowField(IDC_SESSIONINFO, text);
}

} // namespace cardlib
