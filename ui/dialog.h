#pragma once
// A dialog built from a form. Widgets are placed at their dialog-unit
// positions, converted to pixels from the dialog font the way the classic
// toolkit does it (x: a quarter of the average character width, y: an eighth
// of the character height).
//
// The items are children of the client area (ClientArea()), which has the
// form's size; a menu bar, when the dialog has one, sits above it, outside
// the client area, as in the classic toolkit.
//
// Handlers run on the user-interface thread. Worker threads use only
// PostItemText, PostToUi and ItemText; the first two queue and never wait.
//
// Keys and closing:
// - Enter presses the focused push button, else the default push button
//   (if it is enabled), else it is the dialog's OK (accept()).
// - Esc is the dialog's Cancel (reject()).
// - A button with id 1 (OK) or 2 (Cancel) and no handler of its own runs
//   accept() or reject().
// - SetHideOnClose(true) (secondary dialogs): accept(), reject() and the
//   close box only hide the window.
// - OnCloseRequest (main dialogs): the close box runs the handler instead of
//   closing, and Esc, accept() and reject() do nothing; a main dialog ends
//   only by its handler (hide() or done()).
// Minimised windows show the window icon (SetProgramIcon): on Linux the
// window manager draws a minimised window, from that icon.
#include "ui/form.h"
#include "ui/menu.h"

#include <QDialog>
#include <QIcon>
#include <functional>
#include <map>

class QMenu;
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
    // The widget of an item (for a hosted item, the control's widget); null
    // for an unknown id or an item that could not be created.
    QWidget* Item(int id) const;
    // The parent of every item; its size is the form's cx, cy in pixels.
    QWidget* ClientArea() const;
    void EnableItem(int id, bool enabled);

    // Text of an item (label, button, group box). ItemText gives the text as
    // set, "\r\n" included; a label shows each "\r\n" (or "\n") as a line
    // break. ItemText may be called from any thread.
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
    const CMenu* CurrentMenu() const;  // null until SetMenu
    QMenuBar* MenuBar() const;          // null until SetMenu
    void OnMenuCommand(int id, std::function<void()> handler);
    void TriggerMenuCommand(int id);  // as the operator's choice; grayed items do nothing

    // The window-menu item: Linux window managers own the window menu, so
    // the item is offered in the dialog's context menu (a right click on the
    // dialog's background), after "Minimize" and "Close" and a separator.
    void AppendSystemMenuItem(int command, const QString& text, std::function<void()> handler);
    QStringList SystemMenuItems() const;
    void TriggerSystemCommand(int command);  // as the operator's choice
    // The context menu as a right click shows it (null when the dialog has
    // no appended item); the caller owns it.
    QMenu* CreateContextMenu();

    // Secondary dialogs: close box, Esc and Enter only hide the window.
    void SetHideOnClose(bool hide) { m_hideOnClose = hide; }
    // Main dialogs: the close request runs this instead of closing.
    void OnCloseRequest(std::function<void()> handler);

    // Dialog units to pixels with this dialog's font (ui/dialogunits.h):
    // the corners x, x + cx map to MulDiv(., base width, 4), the corners
    // y, y + cy to MulDiv(., base height, 8).
    QRect DluToPixels(int x, int y, int cx, int cy) const;
    QSize BaseUnits() const;

    // The program icon: the large and small window icon, shown in the
    // caption, the task bar and by the window manager when minimised; Icon
    // items of the form show it too.
    void SetProgramIcon(const QIcon& icon);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;
    void accept() override;

private:
    struct Impl;
    void BuildItems();
    bool IsMainDialog() const;
    Form m_form;
    bool m_hideOnClose = false;
    Impl* m_impl;
};

// The program icon of resource 128, drawn by the toolkit.
QIcon ProgramIcon();
// The same picture at size x size pixels: from 32 up the detailed card of
// the 32 x 32 icon, below it the simpler one of the 16 x 16 icon.
QPixmap ProgramIconPixmap(int size);

} // namespace ui
