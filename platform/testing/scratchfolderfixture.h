#pragma once
// Test support: a fixture whose every test gets a new scratch folder (see
// scratchfolder.h), removed with all it holds after the test. TBase is the
// fixture's GoogleTest base (::testing::TestWithParam<...> for a
// parameterized one); a derived SetUp or TearDown calls this one's.
#include "platform/testing/scratchfolder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace plat::testing {

template <class TBase = ::testing::Test>
class CScratchFolderTest : public TBase {
protected:
    explicit CScratchFolderTest(std::string prefix) : m_prefix(std::move(prefix)) {}

    void SetUp() override
    {
        m_folder = MakeScratchFolder(m_prefix);
        ASSERT_FALSE(m_folder.empty()) << "no scratch folder " << m_prefix << "-XXXXXX could be made";
    }
    void TearDown() override { RemoveScratchFolder(m_folder); }

    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    std::string m_folder;

private:
    std::string m_prefix;
};

} // namespace plat::testing
