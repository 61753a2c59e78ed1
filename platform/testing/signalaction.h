#pragma once
// Test support: a signal's action set for one test (as a program's starter
// sets it: SIG_IGN under nohup, SIG_DFL) and put back when the object goes.
#include <signal.h>

namespace plat::testing {

class CSignalAction {
public:
    CSignalAction(int signal, void (*handler)(int));
    ~CSignalAction();
    CSignalAction(const CSignalAction&) = delete;
    CSignalAction& operator=(const CSignalAction&) = delete;

    // The action now set for signal: SIG_IGN, SIG_DFL or a handler.
    static void (*Current(int signal))(int);

private:
    int m_signal;
    struct sigaction m_previous {};
};

} // namespace plat::testing
