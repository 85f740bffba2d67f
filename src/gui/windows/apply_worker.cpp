/*
 * Runs one apply at a time on a thread of its own. Start copies the profile and macros and spawns
 * Run. Run waits for the progress dialog's window, writes the settings, closes that window and
 * posts Finish back to the owner's thread. Finish joins the thread and runs the done callback
 * once. Wait pumps events until the thread has ended, then finishes it directly.
 */
#include "gui/windows/apply_worker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <utility>

#include "device/apply.h"
#include "device/usb_driver.h"
#include "gui/platform/message_event.h"
#include "gui/platform/window_registry.h"
#include "gui/windows/progress_dialog.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/window_message.h"

namespace velmar {

namespace {
// Run polls up to 30 times, 100 ms apart (about 3 s), for the progress dialog; if it never
// appears, the apply proceeds with a null window handle.
constexpr int kFindTries = 30;
constexpr uint32_t kFindWaitMs = 100;
constexpr uint32_t kSecondCloseWaitMs = 20;
}  // namespace

ApplyWorker::ApplyWorker() : context_(std::make_unique<platform::CallTarget>()) {}

ApplyWorker::~ApplyWorker() {
    Wait();
}

bool ApplyWorker::Start(CUSBDriver* driver, const ProfileData& profile, const MacroListType& macros,
                        std::function<void(bool)> done) {
    if (running_.load()) return false;
    profile_ = profile;
    macros_ = CopyMacroList(macros);
    done_ = std::move(done);
    applied_ = false;
    threadDone_.store(false);
    running_.store(true);
    // The generation lets Finish tell this worker's queued end call from one left over by an
    // earlier worker.
    const uint64_t generation = ++generation_;
    thread_ = std::thread([this, driver, generation] { Run(driver, generation); });
    return true;
}

void ApplyWorker::Run(CUSBDriver* driver, uint64_t generation) {
    Log("Start Thread");
    platform::WindowHandle progress = 0;
    for (int i = 0; i < kFindTries && !progress; ++i) {
        platform::Sleep(kFindWaitMs);
        progress = platform::FindWindowHandleByTitle(kProgressDialogTitle);
    }
    Log("Start Apply, hWnd=0x%x, hDevice=0x%x", unsigned(progress), unsigned(driver->m_hDevice));
    applied_ = ApplySettings(&profile_, progress, driver, nullptr, &macros_);
    if (!applied_)
        platform::ShowMessageBox(u"   Update settings failed!      ", u"Error",
                                 platform::MessageIcon::Warning);
    platform::PostMessage(progress, WM_CLOSE, 0, 0);
    platform::Sleep(kSecondCloseWaitMs);
    platform::PostMessage(progress, WM_CLOSE, 0, 0);
    Log("Apply Over");
    threadDone_.store(true);
    // The owner hears of the end on its own thread; a call still queued when this object is
    // destroyed is dropped with its context.
    context_->Post([this, generation] { Finish(generation); });
}

void ApplyWorker::Finish(uint64_t generation) {
    // Returns for a stale generation or a worker that Wait already finished, so done runs at most
    // once per Start.
    if (generation != generation_ || !running_.load()) return;
    if (thread_.joinable()) thread_.join();
    // running_ is cleared before done runs, so done may call Start again.
    running_.store(false);
    if (auto done = std::exchange(done_, nullptr)) done(applied_);
}

void ApplyWorker::Wait() {
    // Events keep flowing meanwhile: the worker may be waiting for a message box that this
    // thread shows.
    while (running_.load() && !threadDone_.load()) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!threadDone_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Finishes here instead of waiting for the posted call; that call later finds running_ false
    // and returns.
    Finish(generation_);
}

}  // namespace velmar
