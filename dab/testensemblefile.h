#pragma once
// Writes a test ensemble as an ETI file: the frames of CEtiMultiplexer with
// one tone per service from CToneEncoder. Frames are made and written one at
// a time, so a file of any length needs the memory of a few frames.
#include "dab/etifile.h"
#include "dab/fileerror.h"
#include "dab/filework.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dab {

struct TestEnsembleRequest {
    struct Service {
        std::string label;
        unsigned hz = 0;
    };
    std::string label;
    std::vector<Service> services;
    uint64_t frames = 0;
    EtiFileForm form = EtiFileForm::Raw;
    // Run the audio encoder for every frame instead of repeating each
    // tone's encoded period: the same bytes, for comparisons.
    bool encodeEveryFrame = false;
};

// Why a label cannot be a DAB label here (empty when it can): at most 16
// characters, printable ASCII, not blank.
std::string LabelProblem(const std::string& label);

// Progress counts frames made of request.frames.
bool MakeTestEnsemble(const TestEnsembleRequest& request, const std::string& output, FileError* error,
                      const FileWork& work = {});

} // namespace dab
