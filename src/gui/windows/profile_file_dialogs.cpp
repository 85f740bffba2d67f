/*
 * Runs profile export and import through a replaceable asker, by default a modal QFileDialog set
 * up for profile files. Each action returns a default result without asking when pFile is null,
 * asks for a path, passes it to the profile-file store, and shows the result's message only when
 * it has one.
 */
#include "gui/windows/profile_file_dialogs.h"

#include <QFile>
#include <QFileDialog>

#include "gui/dialogs/message_dialog.h"
#include "model/profile.h"

namespace velmar {

namespace {

// The length is passed explicitly, so the view needs no terminating null.
QString Text(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QString RunFileDialog(QWidget* parent, ProfileFileDialogKind kind) {
    QFileDialog dialog(parent);
    SetUpProfileFileDialog(dialog, kind);
    // A cancelled or closed dialog gives an empty string, which both actions take as "do nothing".
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
}

// Never null: SetProfileFileAsker puts RunFileDialog back when given nullptr.
ProfileFileAsker g_asker = &RunFileDialog;

void ShowResultMessage(QWidget* parent, const ProfileFileResult& result) {
    if (result.message != ProfileFileMessage::None)
        ShowMessage(parent, QString::fromStdU16String(result.MessageText()));
}

}  // namespace

void SetUpProfileFileDialog(QFileDialog& dialog, ProfileFileDialogKind kind) {
    const bool save = kind == ProfileFileDialogKind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(Text(kProfileFileFilter));
    dialog.setDefaultSuffix(Text(kProfileFileExtension));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.selectFile(Text(kProfileFileInitialName));
}

QString AskProfileFilePath(QWidget* parent, ProfileFileDialogKind kind) {
    return g_asker(parent, kind);
}

ProfileFileAsker SetProfileFileAsker(ProfileFileAsker asker) {
    const ProfileFileAsker previous = g_asker;
    g_asker = asker ? asker : &RunFileDialog;
    return previous;
}

ProfileFileResult ExportProfileWithDialog(QWidget* parent) {
    if (!pFile) return {};
    const QString chosen = AskProfileFilePath(parent, ProfileFileDialogKind::Save);
    if (chosen.isEmpty()) return {};
    // QFile::encodeName converts the chosen path into the file system's local 8-bit encoding
    // before the store adjusts it for saving.
    const ProfileFileResult result =
        ExportCurrentProfile(ProfileFilePathForSave(QFile::encodeName(chosen).toStdString()));
    ShowResultMessage(parent, result);
    return result;
}

ProfileFileResult ImportProfileWithDialog(QWidget* parent) {
    if (!pFile) return {};
    const QString chosen = AskProfileFilePath(parent, ProfileFileDialogKind::Open);
    if (chosen.isEmpty()) return {};
    const ProfileFileResult result =
        ImportIntoCurrentProfile(ProfileFilePathForOpen(QFile::encodeName(chosen).toStdString()));
    ShowResultMessage(parent, result);
    return result;
}

}  // namespace velmar
