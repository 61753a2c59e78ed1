#pragma once
// The ETI(NI) file forms of the DAB tools (see dab/etifile.h).
#include <string>

namespace dab {

enum class EtiFileForm { Raw, Streamed, Framed };

// "raw", "streamed", "framed".
const char* EtiFileFormName(EtiFileForm form);
bool ParseEtiFileForm(const std::string& name, EtiFileForm* form);

} // namespace dab
