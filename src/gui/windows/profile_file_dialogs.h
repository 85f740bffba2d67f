#pragma once
// Export and import of profile files from the main window's profile menu: the platform's save
// or open dialog asks for the file, the profile-file store does the work, and the message
// dialog tells the user what went wrong (or which macros found no room in an exported file).
#include <QString>

#include "store/profile_files.h"

class QFileDialog;
class QWidget;

namespace velmar {

enum class ProfileFileDialogKind { Save, Open };

// Sets a file dialog up for profile files: the "cjg(*.cjg)" filter, the initial name "*.cjg",
// the extension "cjg" for a name typed without one; the save dialog asks before it replaces a
// file, the open dialog takes only an existing file.
void SetUpProfileFileDialog(QFileDialog& dialog, ProfileFileDialogKind kind);

// Asks for the path of a profile file with a modal dialog over parent. Empty when cancelled.
using ProfileFileAsker = QString (*)(QWidget* parent, ProfileFileDialogKind kind);
QString AskProfileFilePath(QWidget* parent, ProfileFileDialogKind kind);
// Replaces the dialogs (tests); nullptr restores them. Gives the previous asker.
ProfileFileAsker SetProfileFileAsker(ProfileFileAsker asker);

// Exports the current profile and the macros its buttons use to a file the user chooses.
// Nothing happens without a current profile or when the dialog is cancelled.
ProfileFileResult ExportProfileWithDialog(QWidget* parent);
// Imports a file the user chooses into the current profile, adding the macros it brings to
// the macro list. The caller shows the changed profile (and macro list) when the result is done.
ProfileFileResult ImportProfileWithDialog(QWidget* parent);

}  // namespace velmar
