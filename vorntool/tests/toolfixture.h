#pragma once
// The folder a vorntool test runs the program in, and the files it makes
// there: recordings with a given header, and make-eti's test ensembles.
#include "vorntool/tests/toolrunner.h"

#include "platform/testing/scratchfolderfixture.h"
#include "record/recordheader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vorntooltest {

constexpr uint64_t kStart = 133000000000000000ull;    // a local file time (2022)
constexpr uint64_t kClosing = kStart + 61230000;      // 6.123 s later

// The three ETI file forms, for tests that run in each.
struct FormCase {
    const char* name;
    const char* form;
};

inline void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << c.name;
}

inline auto EtiFileForms()
{
    return ::testing::Values(FormCase{"Raw", "raw"}, FormCase{"Streamed", "streamed"}, FormCase{"Framed", "framed"});
}

class CVornTool : public plat::testing::CScratchFolderTest<> {
protected:
    CVornTool() : CScratchFolderTest("vorntool") {}

    RunResult Tool(const std::vector<std::string>& arguments, const RunOptions& options = {})
    {
        return RunVornTool(arguments, m_folder, options);
    }
    RunResult Tool(const std::vector<std::string>& arguments, uint64_t fileSizeLimit)
    {
        RunOptions options;
        options.fileSizeLimit = fileSizeLimit;
        return RunVornTool(arguments, m_folder, options);
    }
    // A recording of dataBytes bytes (value 0x5A).
    void WriteRecording(const std::string& name, bool finished, size_t dataBytes)
    {
        std::vector<uint8_t> bytes(record::kHeaderSize + dataBytes, 0x5A);
        record::FormatStartFields(bytes.data(), kStart);
        if (finished)
            record::FormatClosingFields(bytes.data(), kClosing);
        WriteFile(Path(name), bytes);
    }
    // make-eti's test ensemble of two services.
    void MakeEti(const std::string& name, const char* form = "raw", const char* seconds = "0.48")
    {
        const RunResult r = Tool({"make-eti", "-o", name, "--seconds", seconds, "--format", form, "--service",
                                  "Alpha:440", "--service", "Beta:1000"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

} // namespace vorntooltest
