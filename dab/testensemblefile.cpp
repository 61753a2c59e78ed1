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
                      const FileWork& work)
{
    std::vector<std::string> labels;
    for (const TestEnsembleRequest::Service& s : request.services)
        labels.push_back(s.label);
    const CEtiMultiplexer mux(TestEnsemblePlan(request.label, labels));
    std::vector<std::unique_ptr<CToneEncoder>> encoders;
    for (const TestEnsembleRequest::Service& s : request.services) {
        encoders.push_back(std::make_unique<CToneEncoder>());
        std::string reason;
        if (!encoders.back()->Start(s.hz, &reason, request.encodeEveryFrame)) {
            *error = {output, reason};
            return false;
        }
    }
    CAtomicFile file;
    if (!file.Create(output, error, {{}, request.form == EtiFileForm::Framed}))
        return false;
    CEtiFileWriter writer(file, request.form);
    writer.Begin();
    std::vector<uint8_t> frame(kEtiFrameSize);
    std::vector<const uint8_t*> audio(encoders.size());
    // Progress after every 250 frames (6 s of the ensemble).
    constexpr uint64_t kProgressFrames = 250;
    for (uint64_t n = 0; n < request.frames && file.Good(); ++n) {
        if (work.Cancelled()) {
            *error = {output, "interrupted"};
            return false;
        }
        if (n % kProgressFrames == 0)
            work.Report(n, request.frames);
        for (size_t i = 0; i < encoders.size(); ++i)
            audio[i] = encoders[i]->NextFrame();
        mux.BuildFrame(n, audio.data(), frame.data());
        writer.WriteFrame(frame.data());   // a write error comes with the commit
    }
    work.Report(request.frames, request.frames);
    writer.Finish();
    return file.Commit(error);
}

} // namespace dab
