#include "cardlib/cardstatus.h"

uint32_t g_adwCardStatus[kCardStatusWords] = {};
