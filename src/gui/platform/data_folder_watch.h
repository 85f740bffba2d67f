#pragma once
// Files of the data folder watched for changes that another program makes (velmarctl, a second
// computer's sync, the user's editor): a change this process saved itself is not one.
#include <QFileSystemWatcher>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/file_stamp.h"

namespace velmar::platform {

class DataFolderWatch {
  public:
    // changed is called on this thread with the paths that someone else changed, replaced,
    // created or removed, once a burst of changes has settled.
    using Changed = std::function<void(const std::vector<std::string>& paths)>;
    explicit DataFolderWatch(Changed changed);

    // Watches these files (and the folders that hold them, where replacements show); what
    // they hold now counts as known.
    void Watch(const std::vector<std::string>& paths);
    // What path holds now counts as known: this process has just read it.
    void Acknowledge(const std::string& path);

  private:
    void Check();
    void AddPaths();

    Changed changed_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    std::map<std::string, FileStamp> known_;
};

}  // namespace velmar::platform
