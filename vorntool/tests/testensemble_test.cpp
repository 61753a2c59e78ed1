// make-eti's audio: each tone's encoded 3-second period, repeated, gives
// the bytes of the encoder run for every frame, across the period's ends,
// for tones whose samples repeat sooner and later.
#include "dab/testensemblefile.h"
#include "platform/testing/scratchfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

std::vector<uint8_t> Made(const dab::TestEnsembleRequest& request, const std::string& path)
{
    dab::FileError error;
    EXPECT_TRUE(dab::MakeTestEnsemble(request, path, &error)) << error.reason;
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(TestEnsemble, RepeatedPeriodIsTheEncoderRunForEveryFrame)
{
    const std::string folder = plat::testing::MakeScratchFolder("ensemble");
    ASSERT_FALSE(folder.empty());
    dab::TestEnsembleRequest request;
    request.label = "PERIOD";
    for (unsigned hz : {1u, 7u, 440u, 997u, 12345u, 20000u})
        request.services.push_back({"Tone " + std::to_string(hz), hz});
    request.frames = 2 * 125 + 60;   // past the end of the second period
    const std::vector<uint8_t> repeated = Made(request, folder + "/repeated.eti");
    request.encodeEveryFrame = true;
    const std::vector<uint8_t> encoded = Made(request, folder + "/encoded.eti");
    EXPECT_EQ(repeated.size(), request.frames * 6144);
    EXPECT_TRUE(repeated == encoded);
    plat::testing::RemoveScratchFolder(folder);
}

} // namespace
