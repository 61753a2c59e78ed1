// vorntool devices: the PCI functions of this machine that look like a
// DAVUR1, and whether this user can open them through VFIO.
#include "vorntool/commandtable.h"

#include "dab/jsonwriter.h"
#include "vfio/davur1scan.h"
#include "vfio/linuxkernel.h"

#include <QCommandLineParser>

#include <cstdio>
#include <string>

namespace vorntool {

namespace {

// kNoIommuGroup is a marker and not a group number, so it must be tested before the conversion; a
// function without a group shows "-".
std::string GroupText(const vfio::PciFunction& function)
{
    return function.iommuGroup == vfio::kNoIommuGroup ? "-" : std::to_string(function.iommuGroup);
}

// Builds the table for people. The heading and the rows use the same format string, which keeps
// the columns in line: an address such as 0000:03:00.0 takes 12 of its 14 places and leaves two
// blanks. Change the widths in both calls together.
std::string FormatText(const std::vector<vfio::Davur1Function>& found)
{
    std::string text;
    char line[512];
    std::snprintf(line, sizeof(line), "%-14s%-11s%-16s%-7s%s\n", "ADDRESS", "IDS", "DRIVER", "GROUP", "OPEN");
    text += line;
    for (const vfio::Davur1Function& entry : found) {
        const vfio::PciFunction& function = entry.function;
        // OPEN is the last column and has no width, since the reason after "no: " can be of any
        // length.
        const std::string open = entry.bOpenable ? "yes" : "no: " + entry.whyNot;
        std::snprintf(line, sizeof(line), "%-14s%-11s%-16s%-7s%s\n", function.address.c_str(),
                      vfio::IdText(function.vendor, function.device).c_str(),
                      function.driver.empty() ? "-" : function.driver.c_str(), GroupText(function).c_str(),
                      open.c_str());
        text += line;
    }
    return text;
}

// Builds the list for scripts. Each object has the same six keys, and a value that does not exist
// is null instead of the "-" of the table. An empty list gives an empty array.
std::string FormatJson(const std::vector<vfio::Davur1Function>& found)
{
    dab::CJsonWriter j;
    j.BeginArray();
    for (const vfio::Davur1Function& entry : found) {
        const vfio::PciFunction& function = entry.function;
        j.BeginObject();
        j.Key("address").String(function.address);
        j.Key("ids").String(vfio::IdText(function.vendor, function.device));
        // A function with no driver bound has an empty name; null keeps that apart from a real
        // driver name.
        if (function.driver.empty())
            j.Key("driver").Null();
        else
            j.Key("driver").String(function.driver);
        if (function.iommuGroup == vfio::kNoIommuGroup)
            j.Key("iommuGroup").Null();
        else
            j.Key("iommuGroup").Number(static_cast<uint64_t>(function.iommuGroup));
        j.Key("openable").Bool(entry.bOpenable);
        // openable and whyNot go together: the reason is null exactly when the function can be
        // opened.
        if (entry.bOpenable)
            j.Key("whyNot").Null();
        else
            j.Key("whyNot").String(entry.whyNot);
        j.EndObject();
    }
    j.EndArray();
    return j.Text();
}

} // namespace

// Finds the functions once and then chooses the form of the output. What was found does not change
// the exit status, so a script has to read the list and not the status.
int RunDevicesCommand(const CCommandContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Lists the PCI functions of this machine that look like a DAVUR1: the\n"
        "controller's vendor id 10e8 (or the ids VORN_PCI_ID=vvvv:dddd names) and\n"
        "the card's BAR layout, three I/O port ranges and two memory ranges. For each:\n"
        "its address (for VORN_CARD=vfio:ADDRESS), ids, bound driver, IOMMU group, and\n"
        "whether this user can open it through VFIO, or what keeps it from that.\n"
        "\n"
        "With no such function the list is empty (and says so on standard error);\n"
        "the exit status is 0 either way. doc/hardware.md tells how to set a card up.");
    const QCommandLineOption json("json", "Print the list as a JSON array.");
    parser.addOption(json);
    int status = 0;
    if (!context.Parse(parser, arguments, &status))
        return status;
    // The parser declares no positional argument, so a stray word has to be refused here by hand.
    if (!parser.positionalArguments().isEmpty())
        return context.Usage("devices takes no file");
    // The same identity serves the search and the message below, so the ids named there are the
    // ones that were looked for.
    const vfio::CDavur1Identity identity = vfio::CDavur1Identity::FromEnvironment();
    const std::vector<vfio::Davur1Function> found = vfio::FindDavur1Functions(*vfio::LinuxKernel(), identity);
    // JSON is tested before the empty list: with --json standard output gets an array even when
    // nothing was found, while the plain form writes its notice to standard error and leaves
    // standard output empty.
    if (parser.isSet(json)) {
        PrintText(FormatJson(found));
    } else if (found.empty()) {
        std::fprintf(stderr, "vorntool: no PCI function looks like a DAVUR1 (ids %s with the card's BAR layout)\n",
                     identity.IdsText().c_str());
    } else {
        PrintText(FormatText(found));
    }
    return kExitOk;
}

} // namespace vorntool
