#pragma once
// Debian's DAB player dablin as the judge of an ETI file: it plays a
// service to 32-bit float stereo PCM at 48 kHz on standard output (in real
// time), names the ensemble and the service on standard error, and the
// tone that vorntool's test ensemble carries is measured in its PCM.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorntooltest {

// One service for dablin to play, and what it gave.
struct DablinJob {
    std::vector<std::string> arguments;   // dablin's, the ETI file's full path last
    unsigned hz = 0;                       // the tone the service carries
    std::string label;                     // the service's label
    std::vector<uint8_t> pcm;              // standard output
    std::string log;                       // standard error
};

// The two services of the test ensemble the end-to-end tests make (a first
// service of 440 Hz, the second, 0xE102, of 1000 Hz) to play from eti.
std::vector<DablinJob> TestEnsembleJobs(const std::string& eti);

// Runs dablin for every job at once in folder until each has given
// seconds of PCM (and a little more for the decoder's start), at most 15 s,
// then ends them.
void DecodeWithDablin(const std::string& dablin, std::vector<DablinJob>& jobs, const std::string& folder,
                      double seconds);

// The tone's frequency in dablin's PCM from the rising zero crossings of
// the left channel, after the decoder's first quarter second; 0 when the
// PCM is shorter than one second after that.
double ToneFrequency(const std::vector<uint8_t>& pcm);

// A job played its service: at least seconds of PCM, the tone within 3 Hz,
// and dablin named the service and the ensemble.
::testing::AssertionResult PlayedItsTone(const DablinJob& job, double seconds, const std::string& ensemble);

} // namespace vorntooltest
