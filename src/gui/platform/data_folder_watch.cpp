#include "gui/platform/data_folder_watch.h"

#include <QFileInfo>
#include <QStringList>

namespace velmar::platform {

namespace {
// Long enough for a save's rename and a second file written with it (pro.dct, then mac.dct) to
// arrive as one change; short enough to feel immediate.
constexpr int kSettleMs = 150;
}  // namespace

DataFolderWatch::DataFolderWatch(Changed changed) : changed_(std::move(changed)) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    QObject::connect(&settle_, &QTimer::timeout, [this] { Check(); });
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, [this] { settle_.start(); });
    QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, [this] { settle_.start(); });
}

void DataFolderWatch::Watch(const std::vector<std::string>& paths) {
    known_.clear();
    if (const QStringList watched = watcher_.files() + watcher_.directories(); !watched.isEmpty())
        watcher_.removePaths(watched);
    for (const std::string& path : paths)
        known_[path] = StampOf(path);
    AddPaths();
}

void DataFolderWatch::Acknowledge(const std::string& path) {
    if (auto it = known_.find(path); it != known_.end()) it->second = StampOf(path);
}

void DataFolderWatch::AddPaths() {
    // A replaced file is a new file: its watch ends with the old one, so files are added again
    // after every change. Paths that are not there yet are left to the folder's watch.
    QStringList paths;
    for (const auto& [path, stamp] : known_) {
        const QString file = QString::fromStdString(path);
        const QString folder = QFileInfo(file).absolutePath();
        if (!watcher_.directories().contains(folder) && !paths.contains(folder)) paths << folder;
        if (!watcher_.files().contains(file) && QFileInfo::exists(file)) paths << file;
    }
    if (!paths.isEmpty()) watcher_.addPaths(paths);
}

void DataFolderWatch::Check() {
    AddPaths();
    std::vector<std::string> changed;
    for (auto& [path, known] : known_) {
        const FileStamp now = StampOf(path);
        if (now == known) continue;
        known = now;
        if (!IsOwnSave(path, now)) changed.push_back(path);
    }
    if (!changed.empty() && changed_) changed_(changed);
}

}  // namespace velmar::platform
