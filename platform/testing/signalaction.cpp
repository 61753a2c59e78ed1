#include "platform/testing/signalaction.h"

namespace plat::testing {

CSignalAction::CSignalAction(int signal, void (*handler)(int)) : m_signal(signal)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &m_previous);
}

CSignalAction::~CSignalAction()
{
    sigaction(m_signal, &m_previous, nullptr);
}

void (*CSignalAction::Current(int signal))(int)
{
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

} // namespace plat::testing
