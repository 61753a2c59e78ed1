// What an operator meets when the card cannot be opened through VFIO: the
// program's "Could not open DAVUR1 Device 2" and one trace line that names
// the cause and what to do, for each condition of a real machine, set up on
// the simulated kernel and reached through the card library's OpenDevice.
#include "cardlib/session.h"
#include "cardlib/testing/capturedlg.h"
#include "driver/cardregistry.h"
#include "driver/device.h"
#include "platform/testing/tracecapture.h"
#include "vfio/sim/simkernel.h"
#include "vfio/tests/linecard.h"
#include "vfio/vfiocardchoice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace vfiotest {
namespace {

using vfio::sim::SimMachine;
using vfio::sim::SimPciFunction;

// The kernel that VORN_CARD=vfio-fault opens its card on.
std::shared_ptr<vfio::sim::CSimKernel> g_kernel;

// Registered during static initialisation, before any test runs. The lambda reads g_kernel when it
// is called, so a test must set the kernel before OpenDevice.
const bool g_bRegistered = drv::RegisterCardFactory("vfio-fault", [](unsigned unit, const std::string& argument) {
    return vfio::ChooseVfioCard(g_kernel, unit, argument);
});

// Sets an environment variable for the object's life.
class CEnvironment {
public:
    // Only the pointer to the name is kept, so it must outlive the object; the tests pass string
    // literals.
    CEnvironment(const char* name, const std::string& value) : m_name(name)
    {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name))
            m_old = old, m_bHadOld = true;
        setenv(name, value.c_str(), 1);
    }
    ~CEnvironment()
    {
        // A variable that was set but empty is restored as empty, and one that was not set is
        // removed again; the flag tells the two apart.
        if (m_bHadOld)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_bHadOld = false;
};

// One way to spoil a machine that would otherwise work, and what the trace must say about it.
struct FaultCase {
    const char* name;
    // Changes the machine before the kernel is built from it.
    std::function<void(SimMachine& machine)> setUp;
    // With an address the program is told which function to open; plain "vfio-fault" leaves it to
    // search the machine.
    const char* card;                            // the VORN_CARD value
    std::vector<const char*> lineSays;           // parts of the one trace line
};

class VfioFault : public ::testing::TestWithParam<FaultCase> {
protected:
    // Reset before as well as after each case, so that a device opened by another test cannot
    // answer for this one.
    void SetUp() override { drv::ResetDeviceNamespace(); }
    void TearDown() override
    {
        // Runs even when an ASSERT has ended the test body early. The device is closed before the
        // global reference to its kernel is dropped.
        CloseDevice();
        drv::ResetDeviceNamespace();
        g_kernel.reset();
    }

    cardlib::testing::CCaptureDlg m_dlg;
};

TEST_P(VfioFault, ShowsCouldNotOpenAndOneTraceLineNamingTheCause)
{
    SimMachine machine = vfio::sim::MachineWithCard(std::make_shared<CLineCard>(SimulatedCardConfiguration()));
    // Has to come before the kernel is made on the next line, which is built from the changed
    // machine.
    GetParam().setUp(machine);
    g_kernel = std::make_shared<vfio::sim::CSimKernel>(machine);
    CEnvironment card("VORN_CARD", GetParam().card);

    plat::testing::CTraceCapture trace;
    EXPECT_EQ(OpenDevice(), 2u);
    EXPECT_EQ(m_dlg.Last(IDC_SESSIONINFO), "Could not open DAVUR1 Device 2\r\n");
    const std::vector<std::string> lines = trace.Lines();
    // An ASSERT, because lines[0] below must not be read from an empty list. More than one line
    // fails too: the operator is to find the cause in a single place.
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for the prefix.
    EXPECT_EQ(lines[0].rfind("VORN0: ", 0), 0u) << lines[0];
    for (const char* part : GetParam().lineSays)
        EXPECT_NE(lines[0].find(part), std::string::npos) << "\"" << part << "\" not in: " << lines[0];
    // Failures come at different depths, some after descriptors have been opened, so each path has
    // to close what it opened.
    EXPECT_EQ(g_kernel->OpenFiles(), 0u) << "a failed open leaves nothing open";
    // Closing after a failed open must succeed as well; TearDown then closes a second time.
    EXPECT_EQ(CloseDevice(), 0u);
}

// The machine must have at least one function, as one from MachineWithCard does. The reference is
// not to be kept across a push_back, which may move the functions.
SimPciFunction& Card(SimMachine& machine)
{
    return machine.functions.front();
}

// Each case leaves the rest of the machine in order, so the message can come from one cause only.
// In the last one the valid range ends at 0x1FFFFFFF, inside the 64 MiB window that starts at
// 0x1E000000: its first half would fit, the second does not. The name of a case becomes part of
// the test's name, so it must be unique and contain only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Machines, VfioFault,
    ::testing::Values(
        FaultCase{"VfioPciNotLoaded", [](SimMachine& m) { m.bVfioLoaded = false; }, "vfio-fault:0000:03:00.0",
                  {"/dev/vfio/vfio is missing", "vfio-pci module is not loaded", "modprobe vfio-pci"}},
        FaultCase{"BoundToAnotherDriver", [](SimMachine& m) { Card(m).driver = "uio_pci_generic"; },
                  "vfio-fault:0000:03:00.0",
                  {"bound to the driver uio_pci_generic", "driverctl set-override 0000:03:00.0 vfio-pci"}},
        FaultCase{"BoundToNoDriver", [](SimMachine& m) { Card(m).driver.clear(); }, "vfio-fault:0000:03:00.0",
                  {"bound to no driver", "driverctl set-override 0000:03:00.0 vfio-pci"}},
        FaultCase{"GroupNotViable",
                  [](SimMachine& m) {
                      // The card itself stays bound to vfio-pci; its neighbour in the same group,
                      // held by another driver, is what makes the group unusable. It needs no
                      // card, since it only takes part in the group.
                      m.functions.push_back({"0000:03:00.1", 0x10EC, 0x8168, "r8169", vfio::sim::kSimCardGroup, {}});
                  },
                  "vfio-fault:0000:03:00.0",
                  {"IOMMU group 7", "not viable", "0000:03:00.1 (bound to r8169)", "vfio-pci"}},
        FaultCase{"NoPermissionOnTheGroupNode",
                  [](SimMachine& m) { m.groupsWithoutPermission.insert(vfio::sim::kSimCardGroup); },
                  "vfio-fault:0000:03:00.0", {"no permission to open /dev/vfio/7", "udev rule", "group vorn"}},
        FaultCase{"NoIommu", [](SimMachine& m) { Card(m).iommuGroup = -1; }, "vfio-fault:0000:03:00.0",
                  {"no IOMMU group", "intel_iommu=on", "no-IOMMU mode is not used"}},
        FaultCase{"NoIommuMode", [](SimMachine& m) { m.bNoIommuMode = true; }, "vfio-fault:0000:03:00.0",
                  {"no-IOMMU group", "gives up the protection"}},
        FaultCase{"IdsOfAnotherCard",
                  [](SimMachine& m) {
                      // Both ids change, and the expected text shows them in lower-case hex as
                      // 8086:10d3.
                      Card(m).vendor = 0x8086;
                      Card(m).device = 0x10D3;
                  },
                  "vfio-fault:0000:03:00.0", {"(8086:10d3) is not a DAVUR1", "10e8:any", "VORN_PCI_ID"}},
        FaultCase{"LayoutOfAnotherCard",
                  [](SimMachine& m) {
                      // Two port ranges get a length and everything else stays zero, which gives
                      // the 2 and 0 of the expected message. The ids remain right, so only the
                      // layout can be the reason for refusal.
                      drv::CardConfiguration two{};
                      two.portStart[0] = 0xE000;
                      two.portLength[0] = 0x40;
                      two.portStart[1] = 0xE400;
                      two.portLength[1] = 0x10;
                      Card(m).card = std::make_shared<CLineCard>(two);
                  },
                  "vfio-fault:0000:03:00.0",
                  {"is not a DAVUR1", "2 I/O port and 0 memory ranges where the card has 3 and 2"}},
        FaultCase{"NoSuchFunction", [](SimMachine&) {}, "vfio-fault:0000:04:00.0",
                  {"no PCI function 0000:04:00.0", "vorntool devices"}},
        FaultCase{"NoPciAddress", [](SimMachine&) {}, "vfio-fault:slot-3", {"names no PCI address", "DDDD:BB:DD.F"}},
        FaultCase{"NoDavur1Found", [](SimMachine& m) { Card(m).vendor = 0x8086; }, "vfio-fault",
                  {"no PCI function of this machine looks like a DAVUR1", "vorntool devices"}},
        FaultCase{"DmaWindowOutsideTheIommusRanges",
                  [](SimMachine& m) { m.iovaRanges = {{0, 0x1FFFFFFF}}; }, "vfio-fault:0000:03:00.0",
                  {"cannot map the DMA window 0x1E000000-0x21FFFFFF", "32-bit", "0x0-0x1FFFFFFF"}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Goes through the "vfio" card rather than the simulated kernel, so it looks at the machine the
// test runs on. It relies on that machine having no function at this address.
TEST(VfioOnThisMachine, AFunctionThatIsNotThereIsNamedWithoutTouchingAnything)
{
    drv::ResetDeviceNamespace();
    cardlib::testing::CCaptureDlg dlg;
    CEnvironment card("VORN_CARD", "vfio:00ff:1f:1f.7");
    plat::testing::CTraceCapture trace;
    EXPECT_EQ(OpenDevice(), 2u);
    EXPECT_EQ(dlg.Last(IDC_SESSIONINFO), "Could not open DAVUR1 Device 2\r\n");
    ASSERT_EQ(trace.Lines().size(), 1u);
    EXPECT_NE(trace.Lines()[0].find("no PCI function 00ff:1f:1f.7"), std::string::npos) << trace.Lines()[0];
    // There is no fixture here, so the test closes the device and resets the namespace itself.
    CloseDevice();
    drv::ResetDeviceNamespace();
}

TEST(VfioIdentity, IdsThatVornPciIdNamesCountAndAnInvalidOneIsSaid)
{
    drv::ResetDeviceNamespace();
    cardlib::testing::CCaptureDlg dlg;
    SimMachine machine = vfio::sim::MachineWithCard(std::make_shared<CLineCard>(SimulatedCardConfiguration()));
    Card(machine).vendor = 0x1234;
    Card(machine).device = 0x5678;
    g_kernel = std::make_shared<vfio::sim::CSimKernel>(machine);
    // Gives no address, so the ids in VORN_PCI_ID must also count in the search for a card.
    CEnvironment card("VORN_CARD", "vfio-fault");
    {
        // The inner scope ends the first setting before the second begins. The value is read as
        // hex and matches the 0x1234 and 0x5678 set above, so the open succeeds although these are
        // not the card's usual ids.
        CEnvironment ids("VORN_PCI_ID", "1234:5678");
        EXPECT_EQ(OpenDevice(), 0u) << dlg.Last(IDC_ERRORLINE);
        CloseDevice();
    }
    // Clears the device of the first half, so that the next OpenDevice starts afresh and reads the
    // new value.
    drv::ResetDeviceNamespace();
    {
        // Without the colon this is no pair of ids; the open must fail and say so, not quietly
        // fall back to the usual ids.
        CEnvironment ids("VORN_PCI_ID", "12345678");
        plat::testing::CTraceCapture trace;
        EXPECT_EQ(OpenDevice(), 2u);
        ASSERT_EQ(trace.Lines().size(), 1u);
        EXPECT_NE(trace.Lines()[0].find("VORN_PCI_ID is no vvvv:dddd"), std::string::npos) << trace.Lines()[0];
        CloseDevice();
    }
    drv::ResetDeviceNamespace();
    // Dropped last, after the device is closed and the namespace reset, in the same order as in
    // TearDown.
    g_kernel.reset();
}

} // namespace
} // namespace vfiotest
