#include "dab/fileerror.h"

#include <cerrno>
#include <cstring>

namespace dab {

std::string SystemErrorText(uint32_t error)
{
    if (error == EWOULDBLOCK)
        return "in use by another program (held without sharing)";
    return std::strerror(static_cast<int>(error));
}

} // namespace dab
