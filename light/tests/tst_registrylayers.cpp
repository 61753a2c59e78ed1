// The layers of the control registry: the user's registry first, then
// vorn/registry in each folder of $XDG_DATA_DIRS, and vornregsvr registering
// into a given folder as a package does.
#include "embed/registry.h"
#include "embed/testing/damagedlibrary.h"
#include "serverlibrary.h"

#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace lighttest;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back.
class CEnvironmentVariable {
public:
    explicit CEnvironmentVariable(const char* name) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
    }
    ~CEnvironmentVariable()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    void Set(const std::string& value) { setenv(m_name, value.c_str(), 1); }
    void Unset() { unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A user registry and two system data folders, each a tree of its own:
//   <root>/user                                   the user's registry
//   <root>/sys1/share/vorn/registry, <root>/sys1/lib/   first data folder
//   <root>/sys2/share/vorn/registry, <root>/sys2/lib/   second data folder
class RegistryLayersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_root = fs::canonical(m_tmp.path().toStdString());
        m_registry.Set((m_root / "user").string());
        m_dataDirs.Set((m_root / "sys1" / "share").string() + ":"
                       + (m_root / "sys2" / "share").string());
    }

    fs::path Root() const { return m_root; }
    fs::path UserLayer() const { return m_root / "user"; }
    fs::path SystemLayer(int n) const
    {
        return m_root / ("sys" + std::to_string(n)) / "share" / "vorn" / "registry";
    }

    // A copy of the light control's library (the lookup checks that a
    // library is one that this machine can load).
    fs::path MakeLibrary(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        fs::copy_file(LIGHT_LIBRARY, path, fs::copy_options::overwrite_existing);
        return path;
    }

    static void WriteFile(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    // A class entry of the light control in the layer at dir.
    static void WriteClassEntry(const fs::path& dir, const std::string& library,
                                const std::string& clsid = kClsidLight)
    {
        WriteFile(dir / "CLSID" / (std::string(kClsidLight) + ".reg"),
                  "clsid=" + clsid + "\nlibrary=" + library + "\nprogid=LIGHT.LightCtrl.1\n"
                      + "toolbox=" + library + ",1\nthreading=Apartment\nmiscstatus=131473\n");
    }

    QTemporaryDir m_tmp;
    fs::path m_root;
    CEnvironmentVariable m_registry{"VORN_REGISTRY"};
    CEnvironmentVariable m_dataDirs{"XDG_DATA_DIRS"};
};

// What one layer holds for the light control's class id.
enum class Entry {
    None,
    Good,            // names a library that is there
    Damaged,         // a file that is no entry of this class
    NoLibrary,       // names no library
    MissingLibrary,  // names a library that is not there
};

struct LayersCase {
    const char* name;
    Entry user, sys1, sys2;
    int found;  // the layer whose library the lookup gives: 0 user, 1, 2; -1 none
};

void PrintTo(const LayersCase& c, std::ostream* os) { *os << c.name; }

class RegistryLayerOrderTest : public RegistryLayersTest,
                               public ::testing::WithParamInterface<LayersCase> {
protected:
    // The user's entry names its library by absolute path, the system
    // layers' entries relative to their registry folder, as the package's.
    std::string Write(int layer, Entry entry)
    {
        const fs::path dir = layer == 0 ? UserLayer() : SystemLayer(layer);
        const fs::path tree = layer == 0 ? Root() / "userlib" : dir.parent_path().parent_path().parent_path();
        const fs::path library = tree / "lib" / "vorn" / "liblight.so";
        const std::string named = layer == 0 ? library.string() : "../../../lib/vorn/liblight.so";
        switch (entry) {
        case Entry::None:
            break;
        case Entry::Good:
            MakeLibrary(library);
            WriteClassEntry(dir, named);
            break;
        case Entry::Damaged:
            MakeLibrary(library);
            WriteClassEntry(dir, named, "{00000000-0000-0000-0000-000000000000}");
            break;
        case Entry::NoLibrary:
            WriteClassEntry(dir, "");
            break;
        case Entry::MissingLibrary:
            WriteClassEntry(dir, layer == 0 ? (tree / "gone.so").string() : "../../../gone.so");
            break;
        }
        return library.string();
    }
};

TEST_P(RegistryLayerOrderTest, TheFirstLayerWithAUsableEntryAnswers)
{
    const LayersCase& c = GetParam();
    const std::string libraries[] = {Write(0, c.user), Write(1, c.sys1), Write(2, c.sys2)};

    const auto found = embed::LookupClass(kClsidLight);
    if (c.found < 0) {
        EXPECT_FALSE(found) << found->libraryPath;
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->libraryPath, libraries[c.found]);
    EXPECT_EQ(found->toolboxBitmap, libraries[c.found] + ",1");
    EXPECT_EQ(found->progId, "LIGHT.LightCtrl.1");
    EXPECT_EQ(found->miscStatus, 0x20191u);
}

INSTANTIATE_TEST_SUITE_P(
    Layers, RegistryLayerOrderTest,
    ::testing::Values(
        LayersCase{"NothingRegistered", Entry::None, Entry::None, Entry::None, -1},
        LayersCase{"UserOnly", Entry::Good, Entry::None, Entry::None, 0},
        LayersCase{"UserWinsOverEverySystemFolder", Entry::Good, Entry::Good, Entry::Good, 0},
        LayersCase{"FirstSystemFolderWinsOverSecond", Entry::None, Entry::Good, Entry::Good, 1},
        LayersCase{"SecondSystemFolder", Entry::None, Entry::None, Entry::Good, 2},
        LayersCase{"DamagedUserEntryGivesWay", Entry::Damaged, Entry::Good, Entry::Good, 1},
        LayersCase{"UserEntryWithoutLibraryGivesWay", Entry::NoLibrary, Entry::None, Entry::Good, 2},
        LayersCase{"UserEntryWithMissingLibraryGivesWay", Entry::MissingLibrary, Entry::Good,
                   Entry::None, 1},
        LayersCase{"BrokenFirstSystemFolderGivesWay", Entry::None, Entry::MissingLibrary,
                   Entry::Good, 2},
        LayersCase{"BrokenInEveryLayer", Entry::MissingLibrary, Entry::Damaged, Entry::NoLibrary,
                   -1}),
    [](const ::testing::TestParamInfo<LayersCase>& info) { return std::string(info.param.name); });

TEST_F(RegistryLayersTest, EveryEntryOfTheClassIsListedInLayerOrderForTheDiagnosis)
{
    WriteClassEntry(UserLayer(), (Root() / "gone.so").string());
    WriteClassEntry(SystemLayer(1), "../../../lib/vorn/liblight.so",
                    "{00000000-0000-0000-0000-000000000000}");
    WriteClassEntry(SystemLayer(2), "");

    const auto entries = embed::FindClassEntries(kClsidLight);
    ASSERT_EQ(entries.size(), 2u);  // the damaged file is no entry of the class
    EXPECT_EQ(entries[0].file, UserLayer() / "CLSID" / (std::string(kClsidLight) + ".reg"));
    EXPECT_EQ(entries[0].registration.libraryPath, (Root() / "gone.so").string());
    EXPECT_FALSE(entries[0].Usable());
    EXPECT_EQ(entries[1].file, SystemLayer(2) / "CLSID" / (std::string(kClsidLight) + ".reg"));
    EXPECT_FALSE(entries[1].Usable());
}

// A user's registration that cannot serve: its library is no loadable
// shared object of this machine, or its class file is larger than any real
// one. The lookup passes it over for the next layer, says why, and never
// blocks on a FIFO.
class RegistryLibraryFaultTest : public RegistryLayersTest,
                                 public ::testing::WithParamInterface<embed::testing::DamageCase> {};

TEST_P(RegistryLibraryFaultTest, TheNextLayerServesAndTheEntrySaysWhy)
{
    const embed::testing::DamageCase& c = GetParam();
    const fs::path good = MakeLibrary(Root() / "sys1" / "lib" / "vorn" / "liblight.so");
    WriteClassEntry(SystemLayer(1), "../../../lib/vorn/liblight.so");
    const fs::path userLibrary = Root() / "userlib" / "liblight.so";
    if (c.damage) {
        ASSERT_TRUE(embed::testing::MakeDamagedLibrary(LIGHT_LIBRARY, userLibrary, *c.damage));
        WriteClassEntry(UserLayer(), userLibrary.string());
    } else {
        MakeLibrary(userLibrary);
        WriteClassEntry(UserLayer(), userLibrary.string());
        std::ofstream(UserLayer() / "CLSID" / (std::string(kClsidLight) + ".reg"), std::ios::app)
            << std::string(1 << 20, '#') << "\n";
    }

    const auto found = embed::LookupClass(kClsidLight);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->libraryPath, good.string());
    const auto entries = embed::FindClassEntries(kClsidLight);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].Usable());
    EXPECT_NE(entries[0].fault.find(c.fault), std::string::npos) << entries[0].fault;
    EXPECT_TRUE(entries[1].Usable()) << entries[1].fault;
}

// The light control's library is large enough that its first 64 KiB end
// before its later segments.
INSTANTIATE_TEST_SUITE_P(
    Faults, RegistryLibraryFaultTest,
    ::testing::ValuesIn(embed::testing::WithCases(
        embed::testing::CheckedDamageCases(),
        {{"CutAt65536Bytes", embed::testing::LibraryDamage::CutAt65536, "is cut short: its segment"}})),
    [](const auto& info) { return std::string(info.param.name); });

struct DataDirsCase {
    const char* name;
    const char* value;  // null: unset
    std::vector<std::string> layers;
};

void PrintTo(const DataDirsCase& c, std::ostream* os) { *os << c.name; }

class RegistryDataDirsTest : public RegistryLayersTest,
                             public ::testing::WithParamInterface<DataDirsCase> {};

TEST_P(RegistryDataDirsTest, SystemLayersFollowXdgDataDirs)
{
    const DataDirsCase& c = GetParam();
    if (c.value)
        m_dataDirs.Set(c.value);
    else
        m_dataDirs.Unset();
    std::vector<std::string> layers;
    for (const auto& dir : embed::SystemRegistryDirectories())
        layers.push_back(dir.string());
    EXPECT_EQ(layers, c.layers);

    const auto all = embed::RegistryLayers();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), UserLayer());
    EXPECT_EQ(all.size(), 1 + c.layers.size());
}

INSTANTIATE_TEST_SUITE_P(
    Values, RegistryDataDirsTest,
    ::testing::Values(
        DataDirsCase{"Unset", nullptr, {"/usr/local/share/vorn/registry", "/usr/share/vorn/registry"}},
        DataDirsCase{"Empty", "", {"/usr/local/share/vorn/registry", "/usr/share/vorn/registry"}},
        DataDirsCase{"InOrder", "/opt/b/share:/opt/a/share",
                     {"/opt/b/share/vorn/registry", "/opt/a/share/vorn/registry"}},
        DataDirsCase{"RelativeAndEmptyFoldersIgnored", "share::/usr/share/:./x",
                     {"/usr/share/vorn/registry"}}),
    [](const ::testing::TestParamInfo<DataDirsCase>& info) { return std::string(info.param.name); });

TEST_F(RegistryLayersTest, ARelativeLibraryFollowsTheRegistryFolderThroughALink)
{
    // /opt-like tree: the data folder's vorn/registry is a link into the
    // package's own tree; its entry names the library from the real folder.
    const fs::path library = MakeLibrary(Root() / "pkg" / "lib" / "vorn" / "liblight.so");
    const fs::path real = Root() / "pkg" / "share" / "vorn" / "registry";
    WriteClassEntry(real, "../../../lib/vorn/liblight.so");
    fs::create_directories(Root() / "sys1" / "share" / "vorn");
    fs::create_directory_symlink(real, SystemLayer(1));

    const auto found = embed::LookupClass(kClsidLight);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->libraryPath, library.string());
}

TEST_F(RegistryLayersTest, TypeLibrariesAndProgIdsAreLookedUpThroughTheLayers)
{
    WriteFile(SystemLayer(2) / "TypeLib" / (std::string(kLibIdLightLib) + "-1.0.reg"),
              "libid=" + std::string(kLibIdLightLib)
                  + "\nversion=1.0\nname=LightLib\nhelpfile=Light.hlp\n"
                    "library=../../../lib/vorn/liblight.so\n");
    WriteFile(SystemLayer(1) / "ProgID" / "LIGHT.LightCtrl.1.reg",
              "progid=LIGHT.LightCtrl.1\nclsid={11111111-1111-1111-1111-111111111111}\n");
    WriteFile(SystemLayer(2) / "ProgID" / "LIGHT.LightCtrl.1.reg",
              "progid=LIGHT.LightCtrl.1\nclsid=" + std::string(kClsidLight) + "\n");

    auto tlb = embed::LookupTypeLib(kLibIdLightLib, "1.0");
    ASSERT_TRUE(tlb);
    EXPECT_EQ(tlb->name, "LightLib");
    EXPECT_EQ(tlb->libraryPath, (Root() / "sys2" / "lib" / "vorn" / "liblight.so").string());
    EXPECT_EQ(embed::LookupProgId("LIGHT.LightCtrl.1"),
              std::string("{11111111-1111-1111-1111-111111111111}"));

    // The user's own registration comes first.
    WriteFile(UserLayer() / "ProgID" / "LIGHT.LightCtrl.1.reg",
              "progid=LIGHT.LightCtrl.1\nclsid=" + std::string(kClsidLight) + "\n");
    EXPECT_EQ(embed::LookupProgId("LIGHT.LightCtrl.1"), std::string(kClsidLight));
}

// vornregsvr as a package build runs it: the library staged in a tree of
// its own, registered into that tree's data folder with relative paths.
class VornRegsvrFolderTest : public RegistryLayersTest {
protected:
    void SetUp() override
    {
        RegistryLayersTest::SetUp();
        m_stagedLibrary = Root() / "stage" / "usr" / "lib" / "vorn" / "liblight.so";
        m_stagedRegistry = Root() / "stage" / "usr" / "share" / "vorn" / "registry";
        fs::create_directories(m_stagedLibrary.parent_path());
        fs::copy_file(LIGHT_LIBRARY, m_stagedLibrary);
    }

    int Regsvr(const QStringList& args, QString* output = nullptr)
    {
        QProcess regsvr;
        regsvr.setProcessChannelMode(QProcess::MergedChannels);
        regsvr.start(QStringLiteral(VORNREGSVR_PROGRAM), args);
        EXPECT_TRUE(regsvr.waitForFinished(10000));
        if (output)
            *output = QString::fromLocal8Bit(regsvr.readAll());
        return regsvr.exitStatus() == QProcess::NormalExit ? regsvr.exitCode() : -1;
    }

    static QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

    fs::path m_stagedLibrary;
    fs::path m_stagedRegistry;
};

TEST_F(VornRegsvrFolderTest, RelativeRegistrationHoldsWhereTheTreeIsUnpacked)
{
    QString output;
    ASSERT_EQ(Regsvr({"--registry", Q(m_stagedRegistry), "--relative", Q(m_stagedLibrary)},
                     &output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(Q(m_stagedRegistry))) << output.toStdString();

    // The entries name the library from the registry folder.
    const auto keys = embed::detail::ReadKeyFile(
        m_stagedRegistry / "CLSID" / (std::string(kClsidLight) + ".reg"));
    EXPECT_EQ(keys.at("library"), "../../../lib/vorn/liblight.so");
    EXPECT_EQ(keys.at("toolbox"), "../../../lib/vorn/liblight.so,1");
    EXPECT_EQ(embed::detail::ReadKeyFile(m_stagedRegistry / "TypeLib"
                                         / (std::string(kLibIdLightLib) + "-1.0.reg"))
                  .at("library"),
              "../../../lib/vorn/liblight.so");
    EXPECT_FALSE(fs::exists(UserLayer()));  // the user's registry is untouched

    // The tree moved elsewhere, found as a system data folder.
    const fs::path moved = Root() / "moved";
    fs::rename(Root() / "stage", moved);
    m_dataDirs.Set((moved / "usr" / "share").string());
    const auto found = embed::LookupClass(kClsidLight);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->libraryPath, (moved / "usr" / "lib" / "vorn" / "liblight.so").string());
    const auto page = embed::LookupClass(kClsidPropPage);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->libraryPath, found->libraryPath);

    // Unregistering from the folder removes what registering put there.
    ASSERT_EQ(Regsvr({"-u", "--registry", Q(moved / "usr" / "share" / "vorn" / "registry"),
                      Q(moved / "usr" / "lib" / "vorn" / "liblight.so")}, &output), 0)
        << output.toStdString();
    EXPECT_FALSE(embed::LookupClass(kClsidLight));
    EXPECT_FALSE(embed::LookupClass(kClsidPropPage));
    EXPECT_FALSE(embed::LookupTypeLib(kLibIdLightLib, "1.0"));
    EXPECT_FALSE(embed::LookupProgId("LIGHT.LightCtrl.1"));
}

TEST_F(VornRegsvrFolderTest, WithoutRelativeTheFolderGetsTheAbsolutePath)
{
    ASSERT_EQ(Regsvr({"--registry", Q(m_stagedRegistry), Q(m_stagedLibrary)}), 0);
    const auto keys = embed::detail::ReadKeyFile(
        m_stagedRegistry / "CLSID" / (std::string(kClsidLight) + ".reg"));
    EXPECT_EQ(keys.at("library"), m_stagedLibrary.string());
}

} // namespace
