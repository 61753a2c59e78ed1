#include "cardlib/profile.h"

namespace cardlib {

CardLibProfile g_cardLibProfile = kRecordingProfile;

} // namespace cardlib
