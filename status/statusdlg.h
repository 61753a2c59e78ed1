#pragma once
// The "Stream Status" window: a panel of LEDs and texts that the status
// poller keeps current. Created hidden at program start (Create()); the
// operator's close only hides it. User-interface thread only.
#include <map>
#include <vector>

#include "status/lightctrl1.h"
#include "status/statusforms.h"
#include "ui/dialog.h"

namespace status {

class CStatusDlg : public ui::CDialog {
public:
    explicit CStatusDlg(StatusFormVariant variant = StatusFormVariant::Standard,
                        QWidget* parent = nullptr);

    // The toolkit's initialisation, binds every LED item to its wrapper,
    // sets the program icon.
    bool OnInitDialog() override;

    // The wrapper of an LED item; null for an id that is not an LED of the
    // form. Its control is null when the light control could not be created.
    CLightctrl1* Led(int id);
    const std::vector<int>& LedIds() const { return m_ledIds; }

private:
    std::vector<int> m_ledIds;
    std::map<int, CLightctrl1> m_leds;
};

} // namespace status
