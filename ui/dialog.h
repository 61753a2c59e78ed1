#pragma once
// A dialog built from a form. Widgets are placed at their dialog-unit
// positions, converted to pixels from the dialog font the way the classic
// toolkit does it (x: a quarter of the average character width, y: an eighth
// of the character height).
//
// Handlers run on the user-interface thread. Worker threads use only
// PostItemText and PostToUi, which queue and never wait.
#include "ui/form.h"
#include "ui/menu.h"

#include <QDialog>
#include <QIcon>
#include <functional>
#include <map>

class QMenuBar;

namespace embed { class IHostedControl; }

namespace ui {

class CDialog : public QDialog {
    Q_OBJECT
public:
    explicit CDialog(const Form& form, QWidget* parent = nullptr);
    ~CDialog() override;

    // Builds the widgets of the form, runs OnInitDialog; shows the dialog
    // only if the form has kStyleVisible.
    bool Create();
    virtual bool OnInitDialog();

    const Form& GetForm() const { return m_form; }
    QWidget* Item(int id) const;

    // Text of an item (label, button, group box).
    void SetItemText(int id, const QString& text);
    QString ItemText(int id) const;
    // Any thread: the change is queued to the user-interface thread.
    void PostItemText(int id, const QString& text);
    void PostToUi(std::function<void()> work);

    // Push buttons and default buttons.
    void OnCommand(int id, std::function<void()> handler);

    // Radio groups: a click on any button of the group runs the handler,
    // which reads IsChecked. CheckButton selects from the program: it
    // leaves the button the only selected one of its group and runs nothing.
    void OnGroupClicked(int anyIdOfGroup, std::function<void()> handler);
    bool IsChecked(int id) const;
    void CheckButton(int id);
    // Simulates the operator's click (for tests and keyboard activation).
    void ClickButton(int id);

    // Trackbars: the handler runs when the mouse releases the thumb or track,
    // never on keyboard moves or SetTrackbarPos.
    void OnTrackbarReleased(int id, std::function<void()> handler);
    int TrackbarPos(int id) const;
    void SetTrackbarPos(int id, int position);
    // Simulates a drag that ends at position (for tests).
    void ReleaseTrackbarAt(int id, int position);

    // Hosted controls (null when the class could not be created).
    embed::IHostedControl* HostedControl(int id) const;

    // Menu bar: installs a copy; commands run their handlers.
    void SetMenu(const CMenu& menu);
    const CMenu* CurrentMenu() const;
    void OnMenuCommand(int id, std::function<void()> handler);
    void TriggerMenuCommand(int id);  // as the operator's choice; grayed items do nothing

    // The window-menu item: offered in the dialog's context menu.
    void AppendSystemMenuItem(int command, const QString& text, std::function<void()> handler);
    QStringList SystemMenuItems() const;

    // Secondary dialogs: close box, Esc and Enter only hide the window.
    void SetHideOnClose(bool hide) { m_hideOnClose = hide; }
    // Main dialogs: the close request runs this instead of closing.
    void OnCloseRequest(std::function<void()> handler);

    // Dialog units to pixels with this dialog's font.
    QRect DluToPixels(int x, int y, int cx, int cy) const;

    // The program icon, shown in the caption and when minimised.
    void SetProgramIcon(const QIcon& icon);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;
    void accept() override;

private:
    struct Impl;
    Form m_form;
    bool m_hideOnClose = false;
    Impl* m_impl;
};

// The program icon of resource 128, drawn by the toolkit.
QIcon ProgramIcon();

} // namespace ui
