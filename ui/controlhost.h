#pragma once
// Hosting of embeddable controls: a form item whose class is a class id text
// is looked up in the layers of the control registry (embed/registry.h: the
// user's, then the system-wide ones), its server library is loaded, the
// library's DllGetClassObject gives the class factory, the factory creates
// the control as a child of the dialog, and the control loads the item's
// initialisation record.
//
// A registration whose library cannot be loaded (not there, no shared
// object of this machine, cut short, or refused by the loader) gives way to
// the next layer's; when one of those serves, one trace line per process
// names the registration passed over and why.
//
// A control that cannot be created leaves its item empty; the dialog still
// opens. TraceFailures then writes one trace line per class saying what is
// missing and which items stay empty.
//
// Server libraries stay loaded for the life of the process (one handle per
// library): a control's code must outlive every control of that library.
#include <QRect>
#include <map>
#include <string>
#include <vector>

class QWidget;

namespace embed { class IHostedControl; }

namespace ui {

struct FormItem;

class CControlHost {
public:
    CControlHost() = default;
    ~CControlHost();
    CControlHost(const CControlHost&) = delete;
    CControlHost& operator=(const CControlHost&) = delete;

    // Creates the control of a Hosted item in parent at rect (pixels).
    // Returns null and records the reason when it cannot.
    embed::IHostedControl* Create(const FormItem& item, QWidget* parent, const QRect& rect);

    // One trace line per class whose controls could not be created; the
    // record of failures is then cleared.
    void TraceFailures(int formId);

    embed::IHostedControl* Control(int id) const;

    // Releases every control (each destroys its widget); the dialog calls
    // this before its own widgets go.
    void ReleaseAll();

private:
    struct Failure {
        std::string reason;
        std::vector<int> ids;
    };
    void RecordFailure(const FormItem& item, const std::string& reason);

    std::map<int, embed::IHostedControl*> m_controls;
    std::vector<embed::IHostedControl*> m_unnamed;  // hosted items without an id
    std::map<std::string, Failure> m_failures;      // by class id
};

} // namespace ui
