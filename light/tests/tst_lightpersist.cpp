// The control stream: version, extent and stock mask are exchanged; State
// never is.
#include "serverlibrary.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace lighttest;

namespace {

std::vector<uint8_t> Save(CHostedObject& led)
{
    std::vector<uint8_t> data;
    EXPECT_EQ(led->Save(&data), embed::S_OK);
    return data;
}

std::vector<uint8_t> Record(uint32_t header, uint32_t version, uint32_t cx, uint32_t cy,
                            uint32_t mask)
{
    std::vector<uint8_t> out;
    for (uint32_t w : {header, version, cx, cy, mask})
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(uint8_t(w >> shift));
    return out;
}

class LightPersistTest : public ::testing::Test {
protected:
    QWidget m_container;
};

TEST_F(LightPersistTest, FormInitRecordLoadsAndSavesBackUnchanged)
{
    CHostedObject led(&m_container);
    auto init = FormInitRecord();
    ASSERT_EQ(init.size(), 20u);
    ASSERT_EQ(led->Load(init.data(), uint32_t(init.size())), embed::S_OK);
    EXPECT_EQ(led.State(), 0);
    EXPECT_FALSE(led->IsModified());
    EXPECT_EQ(Save(led), init);
}

TEST_F(LightPersistTest, StateIsNeitherSavedNorLoaded)
{
    CHostedObject first(&m_container);
    auto init = FormInitRecord();
    ASSERT_EQ(first->Load(init.data(), uint32_t(init.size())), embed::S_OK);
    ASSERT_EQ(first.PutState(1), embed::S_OK);
    auto saved = Save(first);
    EXPECT_EQ(saved, init);  // nothing of State in the stream

    CHostedObject second(&m_container);
    ASSERT_EQ(second->Load(saved.data(), uint32_t(saved.size())), embed::S_OK);
    EXPECT_EQ(second.State(), 0);

    // Loading leaves the State of a control as it was.
    ASSERT_EQ(first->Load(saved.data(), uint32_t(saved.size())), embed::S_OK);
    EXPECT_EQ(first.State(), 1);
}

TEST_F(LightPersistTest, SavingWritesVersionOneWhateverWasLoaded)
{
    CHostedObject led(&m_container);
    auto other = Record(0, 0x00020003, 500, 250, 0);
    ASSERT_EQ(led->Load(other.data(), uint32_t(other.size())), embed::S_OK);
    EXPECT_EQ(Save(led), Record(0, 0x00010000, 500, 250, 0));
}

TEST_F(LightPersistTest, LoadedStockMaskIsDroppedForAControlWithoutStockProperties)
{
    CHostedObject led(&m_container);
    auto masked = Record(0, 0x00010000, 291, 291, 0x5);
    ASSERT_EQ(led->Load(masked.data(), uint32_t(masked.size())), embed::S_OK);
    EXPECT_EQ(Save(led), Record(0, 0x00010000, 291, 291, 0));
}

TEST_F(LightPersistTest, ResetToDefaultsKeepsStateAndExtent)
{
    CHostedObject led(&m_container);
    auto init = FormInitRecord();
    ASSERT_EQ(led->Load(init.data(), uint32_t(init.size())), embed::S_OK);
    ASSERT_EQ(led.PutState(1), embed::S_OK);
    EXPECT_EQ(led->ResetToDefaults(), embed::S_OK);
    EXPECT_EQ(led.State(), 1);
    EXPECT_EQ(Save(led), init);
}

TEST_F(LightPersistTest, EmptyLoadIsANewControl)
{
    CHostedObject led(&m_container);
    EXPECT_EQ(led->Load(nullptr, 0), embed::S_OK);
    EXPECT_EQ(led.State(), 0);
    auto saved = Save(led);
    ASSERT_EQ(saved.size(), 20u);
    // A new control's extent is 100 x 50 pixels at 96 dpi.
    EXPECT_EQ(saved, Record(0, 0x00010000, 2646, 1323, 0));
}

std::vector<uint8_t> ShortRecord()
{
    auto data = FormInitRecord();
    data.pop_back();  // 19 bytes
    return data;
}

struct BadRecord {
    const char* name;
    std::vector<uint8_t> data;
    bool nullData;
    embed::HRESULT result;
};

void PrintTo(const BadRecord& c, std::ostream* os) { *os << c.name; }

class LightBadRecordTest : public ::testing::TestWithParam<BadRecord> {};

TEST_P(LightBadRecordTest, IsRefusedAndChangesNothing)
{
    const BadRecord& c = GetParam();
    QWidget container;
    CHostedObject led(&container);
    auto init = FormInitRecord();
    ASSERT_EQ(led->Load(init.data(), uint32_t(init.size())), embed::S_OK);
    ASSERT_EQ(led.PutState(1), embed::S_OK);

    const uint8_t* data = c.nullData ? nullptr : c.data.data();
    EXPECT_EQ(led->Load(data, uint32_t(c.nullData ? 20 : c.data.size())), c.result);
    EXPECT_EQ(Save(led), init);
    EXPECT_EQ(led.State(), 1);
    EXPECT_TRUE(led->IsModified());
}

INSTANTIATE_TEST_SUITE_P(
    Records, LightBadRecordTest,
    ::testing::Values(
        BadRecord{"Short", ShortRecord(), false, embed::E_INVALIDARG},
        BadRecord{"HeaderNotZero", Record(1, 0x00010000, 100, 100, 0), false, embed::E_INVALIDARG},
        BadRecord{"NullData", {}, true, embed::E_POINTER}),
    [](const ::testing::TestParamInfo<BadRecord>& info) { return std::string(info.param.name); });

TEST(LightPersist, TrailingBytesAfterTheRecordAreIgnored)
{
    QWidget container;
    CHostedObject led(&container);
    auto data = Record(0, 0x00010000, 400, 300, 0);
    data.insert(data.end(), {0xAA, 0xBB, 0xCC, 0xDD});
    ASSERT_EQ(led->Load(data.data(), uint32_t(data.size())), embed::S_OK);
    EXPECT_EQ(Save(led), Record(0, 0x00010000, 400, 300, 0));
    std::vector<uint8_t>* none = nullptr;
    EXPECT_EQ(led->Save(none), embed::E_POINTER);
}

} // namespace
