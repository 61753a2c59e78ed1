// Self-registration, the class objects, DllCanUnloadNow and vornregsvr.
#include "embed/registry.h"
#include "embed/testing/damagedlibrary.h"
#include "serverlibrary.h"

#include <QCoreApplication>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <utility>

using namespace lighttest;

namespace {

std::string Canonical(const std::string& path)
{
    return std::filesystem::canonical(path).string();
}

// Each test registers into a fresh registry directory of its own.
class LightRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strOld = qgetenv("VORN_REGISTRY");
        m_strOldDataDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("VORN_REGISTRY", m_dir.path().toLocal8Bit());
        // No system-wide registration (of an installed suite) takes part.
        qputenv("XDG_DATA_DIRS", (m_dir.path() + QStringLiteral("/no-system")).toLocal8Bit());
        ASSERT_EQ(embed::RegistryDirectory(), std::filesystem::path(m_dir.path().toStdString()));
    }
    void TearDown() override
    {
        qputenv("VORN_REGISTRY", m_strOld);
        qputenv("XDG_DATA_DIRS", m_strOldDataDirs);
    }

    std::filesystem::path Dir() const { return m_dir.path().toStdString(); }

    // Nothing of the server left in the registry.
    void ExpectNothingRegistered()
    {
        EXPECT_FALSE(embed::LookupClass(kClsidLight));
        EXPECT_FALSE(embed::LookupClass(kClsidPropPage));
        EXPECT_FALSE(embed::LookupTypeLib(kLibIdLightLib, "1.0"));
        EXPECT_FALSE(embed::LookupProgId("LIGHT.LightCtrl.1"));
        EXPECT_FALSE(embed::LookupProgId("LIGHT.LightPropPage.1"));
    }

    QTemporaryDir m_dir;
    QByteArray m_strOld;
    QByteArray m_strOldDataDirs;
};

TEST_F(LightRegistryTest, RegisterThenUnregisterRoundTrip)
{
    CServerLibrary& lib = CServerLibrary::Light();
    ASSERT_TRUE(lib.IsLoaded());
    ASSERT_EQ(lib.RegisterServer(), embed::S_OK);
    const std::string path = Canonical(lib.Path());

    auto ctrl = embed::LookupClass(kClsidLight);
    ASSERT_TRUE(ctrl);
    EXPECT_EQ(ctrl->progId, "LIGHT.LightCtrl.1");
    EXPECT_EQ(ctrl->userTypeName, "Light Control");
    EXPECT_EQ(ctrl->libraryPath, path);
    EXPECT_EQ(ctrl->threadingModel, "Apartment");
    EXPECT_EQ(ctrl->miscStatus, 0x20191u);
    EXPECT_EQ(ctrl->toolboxBitmap, path + ",1");
    EXPECT_EQ(ctrl->typeLibId, kLibIdLightLib);
    EXPECT_EQ(ctrl->typeLibVersion, "1.0");

    auto page = embed::LookupClass(kClsidPropPage);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->progId, "LIGHT.LightPropPage.1");
    EXPECT_EQ(page->userTypeName, "Light Property Page");
    EXPECT_EQ(page->libraryPath, path);
    EXPECT_EQ(page->threadingModel, "Apartment");

    auto tlb = embed::LookupTypeLib(kLibIdLightLib, "1.0");
    ASSERT_TRUE(tlb);
    EXPECT_EQ(tlb->name, "LightLib");
    EXPECT_EQ(tlb->helpFile, "Light.hlp");
    EXPECT_EQ(tlb->libraryPath, path);

    EXPECT_EQ(embed::LookupProgId("LIGHT.LightCtrl.1"), std::string(kClsidLight));
    EXPECT_EQ(embed::LookupProgId("LIGHT.LightPropPage.1"), std::string(kClsidPropPage));

    // Registering again is no error.
    EXPECT_EQ(lib.RegisterServer(), embed::S_OK);

    ASSERT_EQ(lib.UnregisterServer(), embed::S_OK);
    ExpectNothingRegistered();
    // Nothing to remove is no error either.
    EXPECT_EQ(lib.UnregisterServer(), embed::S_OK);
}

TEST_F(LightRegistryTest, MissingTypeLibraryResourceFailsWithSelfregTypelib)
{
    CServerLibrary& lib = CServerLibrary::NoTypeLib();
    ASSERT_TRUE(lib.IsLoaded());
    EXPECT_EQ(lib.RegisterServer(), static_cast<embed::HRESULT>(0x80040200));
    ExpectNothingRegistered();
    EXPECT_EQ(lib.UnregisterServer(), embed::S_OK);
}

// A registry key that cannot be written: its folder is taken by a plain file.
struct BlockedKey {
    const char* name;
    const char* folder;
    uint32_t result;
    bool classWritten;  // the class key comes before the ProgID key
};

void PrintTo(const BlockedKey& c, std::ostream* os) { *os << c.name; }

class LightBlockedRegistryTest : public LightRegistryTest,
                                 public ::testing::WithParamInterface<BlockedKey> {};

TEST_P(LightBlockedRegistryTest, RegisterReportsWhatCouldNotBeWritten)
{
    std::ofstream(Dir() / GetParam().folder) << "not a folder\n";
    EXPECT_EQ(CServerLibrary::Light().RegisterServer(), static_cast<embed::HRESULT>(GetParam().result));
    EXPECT_EQ(embed::LookupClass(kClsidLight).has_value(), GetParam().classWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LightBlockedRegistryTest,
    ::testing::Values(BlockedKey{"TypeLib", "TypeLib", 0x80040200u, false},
                      BlockedKey{"Class", "CLSID", 0x80040201u, false},
                      BlockedKey{"ProgID", "ProgID", 0x80040201u, true}),
    [](const ::testing::TestParamInfo<BlockedKey>& info) { return std::string(info.param.name); });

TEST(LightClassObject, FactoriesByClassIdOnly)
{
    CServerLibrary& lib = CServerLibrary::Light();
    embed::IClassFactory* factory = reinterpret_cast<embed::IClassFactory*>(1);
    EXPECT_EQ(lib.GetClassObject("{00000000-0000-0000-0000-000000000000}", &factory),
              embed::CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
    EXPECT_EQ(lib.GetClassObject(nullptr, &factory), embed::CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(lib.GetClassObject(kClsidLight, nullptr), embed::E_POINTER);
    // Class ids compare without regard to letter case.
    ASSERT_EQ(lib.GetClassObject("{3f6a82e3-9121-431c-bd55-b12c8f9d354d}", &factory), embed::S_OK);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, nullptr), embed::E_POINTER);
    factory->Release();
}

TEST(LightClassObject, CanUnloadOnlyWhenNoObjectIsAlive)
{
    CServerLibrary& lib = CServerLibrary::Light();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(lib.CanUnloadNow(), embed::S_OK);

    QWidget container;
    embed::IClassFactory* factory = nullptr;
    ASSERT_EQ(lib.GetClassObject(kClsidLight, &factory), embed::S_OK);
    EXPECT_EQ(lib.CanUnloadNow(), embed::S_FALSE);
    embed::IHostedControl* control = nullptr;
    ASSERT_EQ(factory->CreateInstance(&container, &control), embed::S_OK);
    factory->Release();
    EXPECT_EQ(lib.CanUnloadNow(), embed::S_FALSE);
    control->Release();
    EXPECT_EQ(lib.CanUnloadNow(), embed::S_OK);

    // A control whose widget went with its container is alive until released.
    ASSERT_EQ(lib.GetClassObject(kClsidLight, &factory), embed::S_OK);
    {
        QWidget dialog;
        ASSERT_EQ(factory->CreateInstance(&dialog, &control), embed::S_OK);
        factory->Release();
    }
    EXPECT_EQ(lib.CanUnloadNow(), embed::S_FALSE);
    control->Release();
    EXPECT_EQ(lib.CanUnloadNow(), embed::S_OK);
}

TEST(LightVersion, RecordNamesLightOcx1001)
{
    auto fn = reinterpret_cast<const char* (*)()>(CServerLibrary::Light().Symbol("DllGetVersionRecord"));
    ASSERT_NE(fn, nullptr);
    std::string record = fn();
    EXPECT_NE(record.find("FileVersion=1.0.0.1\n"), std::string::npos);
    EXPECT_NE(record.find("ProductVersion=1.0.0.1\n"), std::string::npos);
    EXPECT_NE(record.find("OriginalFilename=Light.ocx\n"), std::string::npos);
}

TEST(LightExports, OnlyTheEntryPointsAreVisible)
{
    CServerLibrary& lib = CServerLibrary::Light();
    for (const char* name : {"DllRegisterServer", "DllUnregisterServer", "DllGetClassObject",
                             "DllCanUnloadNow", "DllGetVersionRecord"})
        EXPECT_NE(lib.Symbol(name), nullptr) << name;
    // The library's own classes stay inside it.
    EXPECT_EQ(lib.Symbol("_ZN5light11CLightModule4LockEv"), nullptr);
    EXPECT_EQ(lib.Symbol("_ZN5light12CLightServer14RegisterServerERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
              nullptr);
}

// vornregsvr as an installer or a developer runs it.
struct RegsvrCase {
    const char* name;
    bool registeredBefore;
    QStringList args;   // "$LIGHT" and "$NOTYPELIB" stand for the libraries
    int exitCode;
    const char* output; // a part of stdout + stderr
    bool registeredAfter;
};

void PrintTo(const RegsvrCase& c, std::ostream* os) { *os << c.name; }

class VornRegsvrTest : public LightRegistryTest, public ::testing::WithParamInterface<RegsvrCase> {};

TEST_P(VornRegsvrTest, ExitCodeOutputAndRegistry)
{
    const RegsvrCase& c = GetParam();
    if (c.registeredBefore) {
        ASSERT_EQ(CServerLibrary::Light().RegisterServer(), embed::S_OK);
    }
    QStringList args;
    for (QString a : c.args) {
        a.replace(QStringLiteral("$LIGHT"), QStringLiteral(LIGHT_LIBRARY));
        a.replace(QStringLiteral("$NOTYPELIB"), QStringLiteral(LIGHT_NOTYPELIB_LIBRARY));
        a.replace(QStringLiteral("$DIR"), m_dir.path());
        for (const auto& [name, damage] : {std::pair{"$CUT", embed::testing::LibraryDamage::CutAt65536},
                                           std::pair{"$FIFO", embed::testing::LibraryDamage::Fifo}}) {
            if (!a.contains(QLatin1String(name)))
                continue;
            const QString damaged = m_dir.path() + QStringLiteral("/damaged.so");
            ASSERT_TRUE(embed::testing::MakeDamagedLibrary(LIGHT_LIBRARY, damaged.toStdString(), damage));
            a.replace(QLatin1String(name), damaged);
        }
        args << a;
    }
    QProcess regsvr;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORN_REGISTRY"), m_dir.path());
    regsvr.setProcessEnvironment(env);
    regsvr.setProcessChannelMode(QProcess::MergedChannels);
    regsvr.start(QStringLiteral(VORNREGSVR_PROGRAM), args);
    ASSERT_TRUE(regsvr.waitForFinished(10000));
    QString output = QString::fromLocal8Bit(regsvr.readAll());
    EXPECT_EQ(regsvr.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(regsvr.exitCode(), c.exitCode) << output.toStdString();
    const QString expected = QString::fromLatin1(c.output).replace(QStringLiteral("$DIR"), m_dir.path());
    EXPECT_TRUE(output.contains(expected)) << output.toStdString();
    EXPECT_EQ(embed::LookupClass(kClsidLight).has_value(), c.registeredAfter);
    EXPECT_EQ(embed::LookupTypeLib(kLibIdLightLib, "1.0").has_value(), c.registeredAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, VornRegsvrTest,
    ::testing::Values(
        RegsvrCase{"Register", false, {"$LIGHT"}, 0, "DllRegisterServer", true},
        RegsvrCase{"Unregister", true, {"-u", "$LIGHT"}, 0, "DllUnregisterServer", false},
        RegsvrCase{"UnregisterLongOption", true, {"$LIGHT", "--unregister"}, 0,
                   "DllUnregisterServer", false},
        RegsvrCase{"RegisterIntoAnotherFolder", false, {"--registry", "$DIR/other", "$LIGHT"}, 0,
                   "registry $DIR/other", false},
        RegsvrCase{"UnregisterFromAnotherFolderLeavesTheUsers", true,
                   {"-u", "--registry", "$DIR/other", "$LIGHT"}, 0, "DllUnregisterServer", true},
        RegsvrCase{"NoTypeLib", false, {"$NOTYPELIB"}, 1, "0x80040200", false},
        RegsvrCase{"MissingLibrary", false, {"/nonexistent/liblight.so"}, 1, "cannot load", false},
        RegsvrCase{"LibraryCutShort", false, {"$CUT"}, 1, "damaged.so: is cut short", false},
        RegsvrCase{"FifoForALibrary", false, {"$FIFO"}, 1, "damaged.so: is not a regular file (a FIFO)", false},
        RegsvrCase{"NotAServer", false, {"libc.so.6"}, 1, "no entry point", false},
        RegsvrCase{"NoArguments", false, {}, 1, "usage", false},
        RegsvrCase{"UnknownOption", false, {"-x", "$LIGHT"}, 1, "usage", false},
        RegsvrCase{"TwoLibraries", false, {"$LIGHT", "$LIGHT"}, 1, "usage", false},
        RegsvrCase{"RegistryWithoutFolder", false, {"$LIGHT", "--registry"}, 1, "usage", false},
        RegsvrCase{"Help", false, {"--help"}, 0, "--registry <folder>", false},
        RegsvrCase{"HelpNamesTheProgramNotItsPath", false, {"-h"}, 0,
                   "Usage: vornregsvr [options] library\n", false},
        RegsvrCase{"HelpAllIsNotAnOption", false, {"--help-all"}, 1, "Unknown option 'help-all'", false},
        RegsvrCase{"Version", false, {"--version"}, 0, "vornregsvr 1.0", false},
        RegsvrCase{"VersionShort", false, {"-V"}, 0, "vornregsvr 1.0", false},
        RegsvrCase{"LowerCaseVIsNoVersion", false, {"-v"}, 1, "Unknown option 'v'", false}),
    [](const ::testing::TestParamInfo<RegsvrCase>& info) { return std::string(info.param.name); });

} // namespace
