#pragma once
// The apply worker: writes a profile and the macros into the mouse on a thread of its own while
// the progress dialog shows how far it has come. It works on copies taken when it starts, so
// edits made meanwhile (after the dialog was closed early) never reach the mouse half-way, and
// at most one worker uses the device link at a time.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "gui/platform/posted_call.h"
#include "model/macro.h"
#include "model/profile.h"

namespace velmar {

class CUSBDriver;

class ApplyWorker {
  public:
    ApplyWorker();
    ~ApplyWorker();
    ApplyWorker(const ApplyWorker&) = delete;
    ApplyWorker& operator=(const ApplyWorker&) = delete;

    // Starts a worker on copies of profile and macros. When it has ended, done runs on the
    // thread that made this object, with whether the settings were written. False, and nothing
    // starts, while a worker still runs.
    bool Start(CUSBDriver* driver, const ProfileData& profile, const MacroListType& macros,
               std::function<void(bool applied)> done);
    bool Running() const { return running_.load(); }
    // Waits until the worker has ended. The calling (user-interface) thread keeps handling
    // events meanwhile: the worker may be waiting for a message box that thread shows.
    void Wait();

  private:
    void Run(CUSBDriver* driver, uint64_t generation);
    // Ends the worker of that generation: joins it and runs its done. A call for an earlier
    // worker (its queued call can arrive after Wait has ended it) does nothing.
    void Finish(uint64_t generation);

    std::unique_ptr<platform::CallTarget>
        context_;  // the end reaches this object's thread through it
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> threadDone_{false};
    uint64_t generation_ = 0;  // counts the workers started
    ProfileData profile_{};
    MacroListType macros_;
    std::function<void(bool)> done_;
    bool applied_ = false;
};

}  // namespace velmar
