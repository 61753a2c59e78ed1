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
// as well. Pass an empty function to remove it. A sink may be called from any
// thread, one call at a time per stream; once the set call returns, the old
// sink is not running and is not called again. A sink must not install a
// sink itself; text it traces goes to the real stream only.
using TextSink = std::function<void(const std::string&)>;
void SetTraceSink(TextSink sink);
void SetStdOutSink(TextSink sink);
// Where StdOut writes (standard output unless set): a program whose
// standard output carries data sends these texts to standard error.
void SetStdOutDescriptor(int fd);

} // namespace plat
