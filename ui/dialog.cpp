#include "ui/dialog.h"

#include "embed/embed.h"
#include "ui/controlhost.h"
#include "ui/dialogunits.h"
#include "ui/groupframe.h"
#include "ui/trackbar.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <mutex>
#include <optional>

namespace ui {

namespace {

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int kIconPixels = 32;  // an icon item shows the icon at its natural size

// A label shows "\r\n" (and a lone "\r") as a line break.
QString DisplayText(const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

Qt::WindowFlags FlagsForStyle(uint32_t style)
{
    // A window that can be minimised or is shown in the task bar is a
    // top-level window of its own; the others are dialog windows.
    Qt::WindowFlags flags = (style & (kStyleTaskbar | kStyleMinimizeBox)) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    if (style & kStyleCaption)
        flags |= Qt::WindowTitleHint;
    if (style & kStyleSystemMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & kStyleMinimizeBox)
        flags |= Qt::WindowMinimizeButtonHint;
    if (style & kStyleMaximizeBox)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

} // namespace

struct CDialog::Impl {
    bool created = false;
    QSize baseUnits;
    QVBoxLayout* layout = nullptr;
    QWidget* client = nullptr;
    QMenuBar* menuBar = nullptr;

    std::map<int, QWidget*> items;
    mutable std::mutex textLock;
    std::map<int, QString> texts;

    std::map<int, std::function<void()>> commandHandlers;
    std::map<int, int> groupOf;                           // radio id -> group index
    std::vector<QButtonGroup*> groups;
    std::map<int, std::function<void()>> groupHandlers;   // by group index
    std::map<int, std::function<void()>> trackbarHandlers;
    QPushButton* defaultButton = nullptr;
    std::vector<CGroupFrame*> frames;
    std::vector<QLabel*> iconItems;
    QIcon icon;

    CControlHost host;

    std::optional<CMenu> menu;
    std::vector<QPointer<QMenu>> popups;  // the installed copy's popups
    std::map<int, std::function<void()>> menuHandlers;

    struct SystemItem {
        int command;
        QString text;
        std::function<void()> handler;
    };
    std::vector<SystemItem> systemItems;
    std::function<void()> closeRequest;
};

CDialog::CDialog(const Form& form, QWidget* parent)
    : QDialog(parent)
    , m_form(form)
    , m_impl(new Impl)
{
    const QFont font = DialogFont(m_form);
    setFont(font);
    m_impl->baseUnits = DialogBaseUnits(font);

    m_impl->layout = new QVBoxLayout(this);
    m_impl->layout->setContentsMargins(0, 0, 0, 0);
    m_impl->layout->setSpacing(0);
    m_impl->client = new QWidget(this);
    m_impl->client->setFixedSize(DluToPixels(0, 0, m_form.cx, m_form.cy).size());
    m_impl->layout->addWidget(m_impl->client, 0, Qt::AlignLeft | Qt::AlignTop);
    if (!(m_form.style & kStyleMaximizeBox))
        m_impl->layout->setSizeConstraint(QLayout::SetFixedSize);

    // Radio groups: a group starts at a radio button marked groupStart or at
    // the first radio button after an item of another kind.
    int group = -1;
    bool previousRadio = false;
    for (const FormItem& item : m_form.items) {
        if (item.kind != ItemKind::RadioButton) {
            previousRadio = false;
            continue;
        }
        if (item.groupStart || !previousRadio)
            ++group;
        if (item.id >= 0)
            m_impl->groupOf[item.id] = group;
        previousRadio = true;
    }
}

CDialog::~CDialog()
{
    // The controls go first, while the widgets they live in still exist.
    m_impl->host.ReleaseAll();
    delete m_impl;
}

bool CDialog::Create()
{
    if (m_impl->created)
        return true;
    m_impl->created = true;

    setWindowTitle(QString::fromStdString(m_form.caption));
    setWindowFlags(FlagsForStyle(m_form.style));
    BuildItems();
    m_impl->host.TraceFailures(m_form.id);

    OnInitDialog();
    if (m_form.style & kStyleVisible)
        show();
    return true;
}

void CDialog::BuildItems()
{
    QWidget* client = m_impl->client;
    std::map<int, QButtonGroup*> buttonGroups;
    for (const FormItem& item : m_form.items) {
        const QRect rect = DluToPixels(item.x, item.y, item.cx, item.cy);
        const QString text = QString::fromStdString(item.text);
        QWidget* widget = nullptr;
        switch (item.kind) {
        case ItemKind::GroupBox: {
            auto* frame = new CGroupFrame(text, client);
            m_impl->frames.push_back(frame);
            widget = frame;
            break;
        }
        case ItemKind::Label: {
            auto* label = new QLabel(DisplayText(text), client);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            widget = label;
            break;
        }
        case ItemKind::PushButton:
        case ItemKind::DefaultPushButton: {
            auto* button = new QPushButton(text, client);
            button->setAutoDefault(false);
            if (item.kind == ItemKind::DefaultPushButton) {
                button->setDefault(true);
                if (!m_impl->defaultButton)
                    m_impl->defaultButton = button;
            }
            const int id = item.id;
            connect(button, &QPushButton::clicked, this, [this, id] {
                auto handler = m_impl->commandHandlers.find(id);
                if (handler != m_impl->commandHandlers.end() && handler->second)
                    handler->second();
                else if (id == IDOK)
                    accept();
                else if (id == IDCANCEL)
                    reject();
            });
            widget = button;
            break;
        }
        case ItemKind::RadioButton: {
            auto* button = new QRadioButton(text, client);
            button->setAutoExclusive(false);
            auto found = m_impl->groupOf.find(item.id);
            int group = found != m_impl->groupOf.end() ? found->second : -1;
            if (group < 0) {
                // A radio button without an id: its own group index after the others.
                group = 100000 + static_cast<int>(buttonGroups.size());
            }
            QButtonGroup*& buttonGroup = buttonGroups[group];
            if (!buttonGroup) {
                buttonGroup = new QButtonGroup(this);
                buttonGroup->setExclusive(true);
                m_impl->groups.push_back(buttonGroup);
            }
            buttonGroup->addButton(button);
            connect(button, &QRadioButton::clicked, this, [this, group] {
                auto handler = m_impl->groupHandlers.find(group);
                if (handler != m_impl->groupHandlers.end() && handler->second)
                    handler->second();
            });
            widget = button;
            break;
        }
        case ItemKind::Trackbar: {
            auto* trackbar = new CTrackbar(client);
            const int id = item.id;
            connect(trackbar, &CTrackbar::ReleasedCapture, this, [this, id] {
                auto handler = m_impl->trackbarHandlers.find(id);
                if (handler != m_impl->trackbarHandlers.end() && handler->second)
                    handler->second();
            });
            widget = trackbar;
            break;
        }
        case ItemKind::Icon: {
            auto* label = new QLabel(client);
            const QIcon& icon = m_impl->icon.isNull() ? ProgramIcon() : m_impl->icon;
            label->setPixmap(icon.pixmap(kIconPixels, kIconPixels));
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setGeometry(rect.x(), rect.y(), kIconPixels, kIconPixels);
            m_impl->iconItems.push_back(label);
            widget = label;
            break;
        }
        case ItemKind::Hosted: {
            embed::IHostedControl* control = m_impl->host.Create(item, client, rect);
            if (control && item.id >= 0)
                m_impl->items[item.id] = control->Widget();
            continue;
        }
        }
        if (item.kind != ItemKind::Icon)
            widget->setGeometry(rect);
        if (item.id >= 0) {
            m_impl->items.emplace(item.id, widget);
            std::lock_guard<std::mutex> guard(m_impl->textLock);
            m_impl->texts.emplace(item.id, text);
        }
    }
    // Frames lie under the items they hold; among themselves they keep the
    // order of the form.
    for (auto frame = m_impl->frames.rbegin(); frame != m_impl->frames.rend(); ++frame)
        (*frame)->lower();
}

bool CDialog::OnInitDialog()
{
    return true;
}

QWidget* CDialog::Item(int id) const
{
    auto found = m_impl->items.find(id);
    return found == m_impl->items.end() ? nullptr : found->second;
}

QWidget* CDialog::ClientArea() const
{
    return m_impl->client;
}

void CDialog::EnableItem(int id, bool enabled)
{
    if (QWidget* widget = Item(id))
        widget->setEnabled(enabled);
}

void CDialog::SetItemText(int id, const QString& text)
{
    {
        std::lock_guard<std::mutex> guard(m_impl->textLock);
        m_impl->texts[id] = text;
    }
    QWidget* widget = Item(id);
    if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(DisplayText(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
    else if (auto* frame = qobject_cast<CGroupFrame*>(widget))
        frame->setTitle(text);
}

QString CDialog::ItemText(int id) const
{
    std::lock_guard<std::mutex> guard(m_impl->textLock);
    auto found = m_impl->texts.find(id);
    return found == m_impl->texts.end() ? QString() : found->second;
}

void CDialog::PostItemText(int id, const QString& text)
{
    QMetaObject::invokeMethod(this, [this, id, text] { SetItemText(id, text); },
                              Qt::QueuedConnection);
}

void CDialog::PostToUi(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, [work = std::move(work)] { if (work) work(); },
                              Qt::QueuedConnection);
}

void CDialog::OnCommand(int id, std::function<void()> handler)
{
    m_impl->commandHandlers[id] = std::move(handler);
}

void CDialog::OnGroupClicked(int anyIdOfGroup, std::function<void()> handler)
{
    auto found = m_impl->groupOf.find(anyIdOfGroup);
    if (found != m_impl->groupOf.end())
        m_impl->groupHandlers[found->second] = std::move(handler);
}

bool CDialog::IsChecked(int id) const
{
    auto* button = qobject_cast<QAbstractButton*>(Item(id));
    return button && button->isChecked();
}

void CDialog::CheckButton(int id)
{
    if (auto* button = qobject_cast<QAbstractButton*>(Item(id)))
        button->setChecked(true);
}

void CDialog::ClickButton(int id)
{
    if (auto* button = qobject_cast<QAbstractButton*>(Item(id)))
        button->click();
}

void CDialog::OnTrackbarReleased(int id, std::function<void()> handler)
{
    m_impl->trackbarHandlers[id] = std::move(handler);
}

int CDialog::TrackbarPos(int id) const
{
    auto* trackbar = qobject_cast<CTrackbar*>(Item(id));
    return trackbar ? trackbar->value() : 0;
}

void CDialog::SetTrackbarPos(int id, int position)
{
    if (auto* trackbar = qobject_cast<CTrackbar*>(Item(id)))
        trackbar->setValue(position);
}

void CDialog::ReleaseTrackbarAt(int id, int position)
{
    auto* trackbar = qobject_cast<CTrackbar*>(Item(id));
    if (!trackbar || !trackbar->isEnabled())
        return;
    trackbar->setValue(position);
    emit trackbar->ReleasedCapture();
}

embed::IHostedControl* CDialog::HostedControl(int id) const
{
    return m_impl->host.Control(id);
}

void CDialog::SetMenu(const CMenu& menu)
{
    m_impl->menu = menu;
    if (!m_impl->menuBar) {
        m_impl->menuBar = new QMenuBar(this);
        m_impl->layout->setMenuBar(m_impl->menuBar);
    }
    // The old actions and popups may hold the sender of the command that
    // installs this copy: they go once that command has returned. A popup
    // owns its title action and its commands.
    for (QAction* action : m_impl->menuBar->actions()) {
        m_impl->menuBar->removeAction(action);
        if (action->parent() != m_impl->menuBar)
            continue;  // a popup's title action, deleted with its popup
        action->deleteLater();
    }
    for (QMenu* popup : m_impl->popups)
        if (popup)
            popup->deleteLater();
    m_impl->popups.clear();

    const auto addCommand = [this](QWidget* owner, const MenuItem& item) {
        auto* action = new QAction(QString::fromStdString(item.text), owner);
        action->setEnabled(!item.grayed);
        owner->addAction(action);
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { TriggerMenuCommand(id); });
    };
    for (const MenuItem& item : m_impl->menu->Items()) {
        if (item.id != 0) {
            addCommand(m_impl->menuBar, item);
            continue;
        }
        auto* popup = new QMenu(QString::fromStdString(item.text), m_impl->menuBar);
        popup->menuAction()->setEnabled(!item.grayed);
        for (const MenuItem& command : item.popup)
            addCommand(popup, command);
        m_impl->menuBar->addMenu(popup);
        m_impl->popups.push_back(popup);
    }
}

const CMenu* CDialog::CurrentMenu() const
{
    return m_impl->menu ? &*m_impl->menu : nullptr;
}

QMenuBar* CDialog::MenuBar() const
{
    return m_impl->menuBar;
}

void CDialog::OnMenuCommand(int id, std::function<void()> handler)
{
    m_impl->menuHandlers[id] = std::move(handler);
}

void CDialog::TriggerMenuCommand(int id)
{
    if (!m_impl->menu || m_impl->menu->IsGrayed(id))
        return;
    auto handler = m_impl->menuHandlers.find(id);
    if (handler != m_impl->menuHandlers.end() && handler->second) {
        auto run = handler->second;  // the handler may install a new menu
        run();
    }
}

void CDialog::AppendSystemMenuItem(int command, const QString& text, std::function<void()> handler)
{
    m_impl->systemItems.push_back({command, text, std::move(handler)});
}

QStringList CDialog::SystemMenuItems() const
{
    QStringList texts;
    for (const auto& item : m_impl->systemItems)
        texts << item.text;
    return texts;
}

void CDialog::TriggerSystemCommand(int command)
{
    for (const auto& item : m_impl->systemItems) {
        if (item.command == command) {
            auto run = item.handler;
            if (run)
                run();
            return;
        }
    }
}

QMenu* CDialog::CreateContextMenu()
{
    if (m_impl->systemItems.empty())
        return nullptr;
    auto* menu = new QMenu(this);
    if (m_form.style & kStyleMinimizeBox)
        connect(menu->addAction(tr("Mi&nimize")), &QAction::triggered, this,
                [this] { showMinimized(); });
    connect(menu->addAction(tr("&Close")), &QAction::triggered, this, [this] { close(); });
    menu->addSeparator();
    for (const auto& item : m_impl->systemItems) {
        const int command = item.command;
        connect(menu->addAction(item.text), &QAction::triggered, this,
                [this, command] { TriggerSystemCommand(command); });
    }
    return menu;
}

void CDialog::OnCloseRequest(std::function<void()> handler)
{
    m_impl->closeRequest = std::move(handler);
}

bool CDialog::IsMainDialog() const
{
    return static_cast<bool>(m_impl->closeRequest);
}

QRect CDialog::DluToPixels(int x, int y, int cx, int cy) const
{
    return MapDialogRect(m_impl->baseUnits, x, y, cx, cy);
}

QSize CDialog::BaseUnits() const
{
    return m_impl->baseUnits;
}

void CDialog::SetProgramIcon(const QIcon& icon)
{
    m_impl->icon = icon;
    setWindowIcon(icon);
    for (QLabel* label : m_impl->iconItems)
        label->setPixmap(icon.pixmap(kIconPixels, kIconPixels));
}

void CDialog::closeEvent(QCloseEvent* event)
{
    if (IsMainDialog()) {
        event->ignore();
        auto run = m_impl->closeRequest;
        run();
        return;
    }
    QDialog::closeEvent(event);  // reject()
}

void CDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        if (focused && focused->isEnabled() && focused->isVisible()) {
            focused->click();
            return;
        }
        if (QPushButton* button = m_impl->defaultButton) {
            if (button->isEnabled())
                button->click();
            return;
        }
        accept();
        return;
    }
    default:
        QDialog::keyPressEvent(event);
    }
}

void CDialog::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = CreateContextMenu();
    if (!menu) {
        QDialog::contextMenuEvent(event);
        return;
    }
    QPointer<QMenu> guard(menu);
    menu->exec(event->globalPos());
    delete guard.data();
}

void CDialog::reject()
{
    if (m_hideOnClose)
        hide();
    else if (!IsMainDialog())
        QDialog::reject();
}

void CDialog::accept()
{
    if (m_hideOnClose)
        hide();
    else if (!IsMainDialog())
        QDialog::accept();
}

} // namespace ui
