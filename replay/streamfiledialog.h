#pragma once
// The file-open dialog of VORNReplay's File > Stream A and Stream B: Qt's
// file dialog with the one filter "VRN Files (*.vrn *.VRN)", an existing
// file required, no owner window, no title and no initial folder (the
// working directory). The filter only narrows the list: any existing file
// can be chosen, and it is played as raw bytes.
#include <QString>

#include <memory>
#include <optional>

class QFileDialog;

namespace replay {

// The longest path the program takes, in characters; a longer choice is
// refused like a cancel.
constexpr qsizetype kMaxPathChars = 260;

// The filter entry, selected as the current filter.
QString StreamFileFilter();

// The dialog, configured and not shown.
std::unique_ptr<QFileDialog> CreateStreamFileDialog();

// Runs the dialog modally; the chosen path, or nothing when cancelled.
std::optional<QString> ChooseStreamFile();

} // namespace replay
