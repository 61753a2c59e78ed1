#include "dab/checkreport.h"

namespace dab {

bool EtiReport::Whole() const
{
    return found && syncLosses == 0 && syncWordErrors == 0 && errFrames == 0 && fctJumps == 0 && fpJumps == 0
           && headerCrcFailures == 0 && mstCrcFailures == 0 && fibCrcFailures == 0;
}

bool CheckReport::Whole() const
{
    switch (kind) {
    case DataKind::Empty: return false;
    case DataKind::Unknown: return false;
    case DataKind::Eti: return eti.Whole() && !CountDiffers();
    case DataKind::CountingWords: return counting.Whole();
    }
    return false;
}

} // namespace dab
