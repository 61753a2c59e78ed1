#include "replay/streamfiledialog.h"

#include <QFileDialog>

namespace replay {

QString StreamFileFilter()
{
    return QStringLiteral("VRN Files (*.vrn *.VRN)");
}

std::unique_ptr<QFileDialog> CreateStreamFileDialog()
{
    // No owner, no caption, no initial folder.
    auto dialog = std::make_unique<QFileDialog>(nullptr);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({StreamFileFilter()});
    dialog->selectNameFilter(StreamFileFilter());
    return dialog;
}

std::optional<QString> ChooseStreamFile()
{
    std::unique_ptr<QFileDialog> dialog = CreateStreamFileDialog();
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.front();
}

} // namespace replay
