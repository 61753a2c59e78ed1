#include "dab/testensemblefile.h"

#include "dab/atomicfile.h"
#include "dab/eti.h"
#include "dab/etimultiplexer.h"
#include "dab/toneencoder.h"

#include <memory>

namespace dab {

std::string LabelProblem(const std::string& label)
{
    if (label.empty() || label.find_first_not_of(' ') == std::string::npos)
        return "a label may not be empty";
    if (label.size() > 16)
        return "a label has at most 16 characters";
    for (const char c : label)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return "a label is printable ASCII";
    return "";
}

bool MakeTestEnsemble(const TestEnsembleRequest& request, const std::string& output, FileError* error,
                      const std::atomic<bool>* cancel)
{
    std::vector<std::string> labels;
    for (const TestEnsembleRequest::Service& s : request.services)
        labels.push_back(s.label);
    const CEtiMultiplexer mux(TestEnsemblePlan(request.label, labels));
    std::vector<std::unique_ptr<CToneEncoder>> encoders;
    for (const TestEnsembleRequest::Service& s : request.services) {
        encoders.push_back(std::make_unique<CToneEncoder>());
        std::string reason;
        if (!encoders.back()->Start(s.hz, &reason)) {
            *error = {output, reason};
            return false;
        }
    }
    CAtomicFile file;
    if (!file.Create(output, error))
        return false;
    CEtiFileWriter writer(file, request.form);
    writer.Begin();
    std::vector<uint8_t> frame(kEtiFrameSize);
    std::vector<const uint8_t*> audio(encoders.size());
    for (uint64_t n = 0; n < request.frames; ++n) {
        if (cancel && cancel->load()) {
            *error = {output, "interrupted"};
            return false;
        }
        for (size_t i = 0; i < encoders.size(); ++i)
            audio[i] = encoders[i]->NextFrame();
        mux.BuildFrame(n, audio.data(), frame.data());
        if (!writer.WriteFrame(frame.data()))
            break;   // the write error comes with the commit
    }
    writer.Finish();
    return file.Commit(error);
}

} // namespace dab
