#pragma once
// How the card library reports: texts into the running program's main
// dialog (error line, session information field), when there is one.
#include <string>

namespace cardlib {

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Replaces the error line's text (field 1003).
void ShowError(const std::string& text);
// Replaces the session information field's text (field 1062).
void ShowSessionInfo(const std::string& text);
// Replaces another field's text.
void ShowField(int id, const std::string& text);

} // namespace cardlib
