// Hosting of embeddable controls through the registry and a real control
// server library (the test server in this folder), and the screenshot of the
// sample form.
#include "embed/embed.h"
#include "embed/registry.h"
#include "embed/testing/damagedlibrary.h"
#include "platform/trace.h"
#include "testforms.h"
#include "ui/dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace {

using ui::CDialog;
using CounterFn = int (*)();

constexpr const char* kUnservedClassId = "{0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}";

class HostingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_registry.isValid());
        ASSERT_TRUE(m_systemData.isValid());
        setenv("VORN_REGISTRY", m_registry.path().toLocal8Bit().constData(), 1);
        // The system-wide layer of these tests (and none of an installed suite).
        setenv("XDG_DATA_DIRS", m_systemData.path().toLocal8Bit().constData(), 1);
        plat::SetTraceSink([this](const std::string& text) {
            std::lock_guard<std::mutex> guard(m_traceLock);
            m_traces.push_back(text);
        });
    }

    void TearDown() override
    {
        plat::SetTraceSink({});
        unsetenv("VORN_REGISTRY");
        unsetenv("XDG_DATA_DIRS");
    }

    // The registry folder of the system-wide layer.
    std::string SystemRegistry() const
    {
        return m_systemData.path().toStdString() + "/vorn/registry";
    }

    // Registers in the system-wide layer (the registry writes go to
    // VORN_REGISTRY's folder only).
    void RegisterForEveryUser(const std::string& clsid, const std::string& library)
    {
        setenv("VORN_REGISTRY", SystemRegistry().c_str(), 1);
        Register(clsid, library);
        setenv("VORN_REGISTRY", m_registry.path().toLocal8Bit().constData(), 1);
    }

    static void Register(const std::string& clsid, const std::string& library)
    {
        embed::ClassRegistration c;
        c.clsid = clsid;
        c.progId = "VORNTEST.Swatch.1";
        c.userTypeName = "Test Swatch";
        c.libraryPath = library;
        c.threadingModel = "Apartment";
        ASSERT_TRUE(embed::WriteClass(c));
    }

    static int Counter(const char* name)
    {
        void* library = dlopen(VORN_TEST_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            return -1;
        auto counter = reinterpret_cast<CounterFn>(dlsym(library, name));
        const int value = counter ? counter() : -1;
        dlclose(library);  // only the reference taken here
        return value;
    }

    std::vector<std::string> Traces()
    {
        std::lock_guard<std::mutex> guard(m_traceLock);
        return m_traces;
    }

    static int32_t Property(embed::IHostedControl* control, int32_t dispid)
    {
        embed::Variant value;
        EXPECT_EQ(control->GetProperty(dispid, &value), embed::S_OK) << dispid;
        return value.value;
    }

    QTemporaryDir m_registry;
    QTemporaryDir m_systemData;
    std::mutex m_traceLock;
    std::vector<std::string> m_traces;
};

TEST_F(HostingTest, ARegisteredClassIsCreatedPlacedAndLoadsItsInitRecord)
{
    Register(uitest::kTestClassId, VORN_TEST_SERVER_PATH);
    CDialog dialog(uitest::SampleForm());
    ASSERT_TRUE(dialog.Create());

    embed::IHostedControl* control = dialog.HostedControl(300);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(dialog.Item(300), control->Widget());
    EXPECT_EQ(control->Widget()->parentWidget(), dialog.ClientArea());
    EXPECT_EQ(control->Widget()->geometry(), dialog.DluToPixels(165, 124, 7, 7));
    // The 20-byte record reached the control whole; it carries no State.
    EXPECT_EQ(Property(control, 2), 20);
    EXPECT_EQ(Property(control, 3), 0x00010000);
    EXPECT_EQ(Property(control, 4), 291);
    EXPECT_EQ(Property(control, 5), 291);
    EXPECT_EQ(Property(control, 1), 0);
    EXPECT_FALSE(control->IsModified());
    EXPECT_TRUE(Traces().empty());
    EXPECT_EQ(dialog.HostedControl(40), nullptr);  // a label is no hosted control
}

TEST_F(HostingTest, PutPropertyReachesTheControlAndRepaintsIt)
{
    Register(uitest::kTestClassId, VORN_TEST_SERVER_PATH);
    CDialog dialog(uitest::SampleForm());
    dialog.Create();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    embed::IHostedControl* control = dialog.HostedControl(300);
    ASSERT_NE(control, nullptr);
    QWidget* widget = control->Widget();
    auto centre = [widget] {
        return widget->grab().toImage().pixelColor(widget->width() / 2, widget->height() / 2);
    };
    EXPECT_EQ(centre(), QColor(Qt::red));

    EXPECT_EQ(control->PutProperty(1, {embed::VT_I2, 1}), embed::S_OK);
    EXPECT_EQ(Property(control, 1), 1);
    EXPECT_TRUE(control->IsModified());
    const int paints = Property(control, 6);
    QTRY_VERIFY(Property(control, 6) > paints);
    EXPECT_EQ(centre(), QColor(Qt::green));

    EXPECT_EQ(control->PutProperty(1, {embed::VT_I4, 2}), embed::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(control->PutProperty(9, {embed::VT_I2, 2}), embed::DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Property(control, 1), 1);
}

TEST_F(HostingTest, ControlsAreReleasedWithTheDialogBeforeItsWidgetsGo)
{
    Register(uitest::kTestClassId, VORN_TEST_SERVER_PATH);
    auto dialog = std::make_unique<CDialog>(uitest::SampleForm());
    dialog->Create();
    ASSERT_NE(dialog->HostedControl(300), nullptr);
    const int alive = Counter("TestServerAliveControls");
    const int withWidget = Counter("TestServerReleasedWithWidget");
    const int withoutWidget = Counter("TestServerReleasedWithoutWidget");
    EXPECT_GE(alive, 1);

    dialog.reset();
    EXPECT_EQ(Counter("TestServerAliveControls"), alive - 1);
    EXPECT_EQ(Counter("TestServerReleasedWithWidget"), withWidget + 1);
    EXPECT_EQ(Counter("TestServerReleasedWithoutWidget"), withoutWidget);
    // The library stays loaded for the process: controls created later, and
    // code still on the stack of a control, need it.
    EXPECT_GE(Counter("TestServerAliveControls"), 0);
}

TEST_F(HostingTest, EveryDialogGetsControlsOfItsOwnFromTheOneServer)
{
    Register(uitest::kTestClassId, VORN_TEST_SERVER_PATH);
    CDialog first(uitest::SampleForm());
    CDialog second(uitest::SampleForm());
    first.Create();
    second.Create();
    ASSERT_NE(first.HostedControl(300), nullptr);
    ASSERT_NE(second.HostedControl(300), nullptr);
    EXPECT_NE(first.HostedControl(300), second.HostedControl(300));
    auto getClassObject = reinterpret_cast<embed::DllGetClassObjectFn>(
        dlsym(dlopen(VORN_TEST_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD), "DllGetClassObject"));
    ASSERT_NE(getClassObject, nullptr);
    embed::IClassFactory* factory = nullptr;
    EXPECT_EQ(getClassObject(kUnservedClassId, &factory), embed::CLASS_E_CLASSNOTAVAILABLE);
}

// ---- classes that cannot be created ------------------------------------------

struct FailureCase {
    const char* name;
    std::string clsid;          // the form item's class
    std::string registerAs;     // "" : nothing registered
    std::string library;        // the registered library path
    uint32_t initVersion;       // the record's version word
    const char* expected;       // what the trace line says
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class HostingFailureTest : public HostingTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HostingFailureTest, TheDialogOpensTheItemStaysEmptyAndOneLineSaysWhy)
{
    const FailureCase& c = GetParam();
    if (!c.registerAs.empty())
        Register(c.registerAs, c.library == "server" ? VORN_TEST_SERVER_PATH : c.library);
    ui::Form form = uitest::SampleForm(c.clsid);
    form.Find(300)->init = uitest::InitRecord(c.initVersion);

    CDialog dialog(form);
    EXPECT_TRUE(dialog.Create());
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.HostedControl(300), nullptr);
    EXPECT_EQ(dialog.Item(300), nullptr);
    EXPECT_NE(dialog.Item(40), nullptr);  // the rest of the form is there

    const auto traces = Traces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(traces[0].find(c.expected), std::string::npos) << traces[0];
    EXPECT_NE(traces[0].find(c.clsid), std::string::npos) << traces[0];
    EXPECT_NE(traces[0].find("Dialog 900: 1 hosted item (300) left empty"), std::string::npos)
        << traces[0];
}

const std::string kClass = uitest::kTestClassId;

INSTANTIATE_TEST_SUITE_P(
    Causes, HostingFailureTest,
    ::testing::Values(
        FailureCase{"NotRegistered", kClass, "", "", 0x00010000,
                    "is not registered in the control registry"},
        FailureCase{"NoLibraryNamed", kClass, kClass, "", 0x00010000, "names no library"},
        FailureCase{"LibraryMissing", kClass, kClass, "/nonexistent/liblight.so", 0x00010000,
                    "cannot load the control library /nonexistent/liblight.so"},
        FailureCase{"ClassNotServed", kUnservedClassId, kUnservedClassId, "server", 0x00010000,
                    "gives no class object for"},
        FailureCase{"InitRecordRejected", kClass, kClass, "server", 0x00020000,
                    "rejected its initialisation record"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostingTest, TheNotRegisteredLineNamesEveryRegistryLayer)
{
    CDialog dialog(uitest::SampleForm());
    dialog.Create();
    const auto traces = Traces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(traces[0].find(m_registry.path().toStdString() + ", " + SystemRegistry()),
              std::string::npos) << traces[0];
}

TEST_F(HostingTest, TheSystemRegistrationServesAUserWithoutOne)
{
    RegisterForEveryUser(uitest::kTestClassId, VORN_TEST_SERVER_PATH);
    CDialog dialog(uitest::SampleForm());
    dialog.Create();
    EXPECT_NE(dialog.HostedControl(300), nullptr);
    EXPECT_TRUE(Traces().empty());
}

TEST_F(HostingTest, AUserRegistrationOfAVanishedLibraryGivesWayToTheSystemOne)
{
    Register(uitest::kTestClassId, "/nonexistent/build/lib/libtestserver.so");
    RegisterForEveryUser(uitest::kTestClassId, VORN_TEST_SERVER_PATH);
    CDialog dialog(uitest::SampleForm());
    dialog.Create();
    EXPECT_NE(dialog.HostedControl(300), nullptr);
    const auto traces = Traces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(traces[0].find("cannot load the control library /nonexistent/build/lib/libtestserver.so"),
              std::string::npos) << traces[0];
    EXPECT_NE(traces[0].find("passed over for " + SystemRegistry()), std::string::npos) << traces[0];
}

// A user's registration of a library that cannot be loaded (cut short, not
// a library, another machine's, a FIFO, one whose own dependency is gone) or
// of a class file larger than any real one: alone, it leaves the item empty
// with one line saying why, and nothing crashes or blocks; with a good
// registration for every user behind it, that one serves and one line says
// which registration was passed over.
class HostingUnloadableTest : public HostingTest, public ::testing::WithParamInterface<embed::testing::DamageCase> {};

TEST_P(HostingUnloadableTest, AloneTheItemStaysEmptyBehindItTheNextLayerServes)
{
    const embed::testing::DamageCase& c = GetParam();
    const std::string library = m_registry.path().toStdString() + "/lib/libtestserver.so";
    if (c.damage) {
        ASSERT_TRUE(embed::testing::MakeDamagedLibrary(VORN_TEST_SERVER_PATH, library, *c.damage));
        Register(uitest::kTestClassId, library);
    } else {
        Register(uitest::kTestClassId, VORN_TEST_SERVER_PATH);
        std::ofstream(embed::ClassKeyPath(uitest::kTestClassId), std::ios::app)
            << std::string(1 << 20, '#') << "\n";
    }
    {
        CDialog dialog(uitest::SampleForm());
        EXPECT_TRUE(dialog.Create());
        EXPECT_EQ(dialog.HostedControl(300), nullptr);
        const auto traces = Traces();
        ASSERT_EQ(traces.size(), 1u);
        EXPECT_NE(traces[0].find("Dialog 900: 1 hosted item (300) left empty"), std::string::npos) << traces[0];
        EXPECT_NE(traces[0].find(c.fault), std::string::npos) << traces[0];
    }

    RegisterForEveryUser(uitest::kTestClassId, VORN_TEST_SERVER_PATH);
    for (int dialogs = 0; dialogs < 2; ++dialogs) {
        CDialog dialog(uitest::SampleForm());
        dialog.Create();
        EXPECT_NE(dialog.HostedControl(300), nullptr);
    }
    const auto traces = Traces();
    ASSERT_EQ(traces.size(), 2u) << "one line for the passed-over registration, however many dialogs";
    EXPECT_NE(traces[1].find(c.fault), std::string::npos) << traces[1];
    EXPECT_NE(traces[1].find(embed::ClassKeyPath(uitest::kTestClassId).string()), std::string::npos)
        << traces[1];
    EXPECT_NE(traces[1].find("passed over for " + SystemRegistry() + "/CLSID/"), std::string::npos) << traces[1];
}

// A library that passes the check and that only the loader refuses gives
// way too.
INSTANTIATE_TEST_SUITE_P(
    Causes, HostingUnloadableTest,
    ::testing::ValuesIn(embed::testing::WithCases(
        embed::testing::CheckedDamageCases(),
        {{"MissingDependency", embed::testing::LibraryDamage::MissingDependency, "libQt6WidgetX.so.6"}})),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostingTest, BrokenInEveryLayerTheLineSaysWhatTheUsersEntryLacks)
{
    Register(uitest::kTestClassId, "");
    RegisterForEveryUser(uitest::kTestClassId, "/nonexistent/liblight.so");
    CDialog dialog(uitest::SampleForm());
    dialog.Create();
    EXPECT_EQ(dialog.HostedControl(300), nullptr);
    const auto traces = Traces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(traces[0].find("names no library (" + m_registry.path().toStdString()),
              std::string::npos) << traces[0];
}

TEST_F(HostingTest, ManyItemsOfOneMissingClassGiveOneLine)
{
    ui::Form form = uitest::SampleForm();
    for (int id = 301; id < 310; ++id) {
        ui::FormItem led = *form.Find(300);
        led.id = id;
        led.x += (id - 300) * 5;
        form.items.push_back(led);
    }
    CDialog dialog(form);
    dialog.Create();
    const auto traces = Traces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(traces[0].find("10 hosted items (300, 301, 302, 303, 304, 305, 306, 307, ...)"),
              std::string::npos) << traces[0];
}

// ---- the look of a built form -------------------------------------------------

TEST_F(HostingTest, ScreenshotOfTheSampleForm)
{
    Register(uitest::kTestClassId, VORN_TEST_SERVER_PATH);
    CDialog dialog(uitest::SampleForm());
    dialog.Create();
    dialog.SetProgramIcon(ui::ProgramIcon());
    dialog.CheckButton(11);
    dialog.CheckButton(24);
    dialog.SetTrackbarPos(31, 31);
    dialog.SetTrackbarPos(33, 32);
    ASSERT_NE(dialog.HostedControl(300), nullptr);
    dialog.HostedControl(300)->PutProperty(1, {embed::VT_I2, 1});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QCoreApplication::processEvents();

    const QImage image = dialog.grab().toImage();
    EXPECT_EQ(image.size(), dialog.size());
    ASSERT_TRUE(QDir().mkpath(VORN_SCREENSHOT_DIR));
    EXPECT_TRUE(image.save(QString(VORN_SCREENSHOT_DIR) + "/ui_sample_form.png"));
    const QRect led = dialog.Item(300)->geometry().translated(dialog.ClientArea()->pos());
    EXPECT_EQ(image.pixelColor(led.center()), QColor(Qt::green));
}

} // namespace
