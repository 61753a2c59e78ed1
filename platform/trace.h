#pragma once
// The diagnostic trace output (standard error, one line per trace) and the
// standard output that a few library messages go to. Tests can capture both.
#include <functional>
#include <string>

namespace plat {

// printf-style; a missing final newline is added on the trace output.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void StdOut(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Installs a capture for each stream; the texts still go to the real stream
// as well. Pass an empty function to remove it.
using TextSink = std::function<void(const std::string&)>;
void SetTraceSink(TextSink sink);
void SetStdOutSink(TextSink sink);

} // namespace plat
