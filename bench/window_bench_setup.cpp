#include "window_bench_setup.h"

#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "config/options.h"
#include "gui/dialogs/menu_library.h"
#include "gui/dialogs/message_dialog.h"
#include "gui/platform/message_event.h"
#include "gui/platform/window_registry.h"
#include "gui/windows/main_window.h"
#include "gui/windows/progress_dialog.h"
#include "model/profile.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "text/text_table.h"

namespace velmar::bench {

namespace {

// The processor time this thread has used, in milliseconds.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

}  // namespace

void PreferOffscreenPlatform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

WindowEnvironment::WindowEnvironment() {
    char pattern[] = "/tmp/velmar-window-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        error_ = "no temporary folder";
        return;
    }
    dir_ = pattern;
    setenv("VELMAR_SIM_DIR", (dir_ + "/sim").c_str(), 1);
    setenv("VELMAR_DEVICE_LIB",
           (platform::ToUtf8(platform::ExeFolder()) + "libLowerdevSim.so").c_str(), 1);
    platform::SetDataFolder(platform::ToUtf16(dir_ + "/"));
    platform::SetPointerSettings(&pointer_);
    LoadTextTable(platform::ExeFolder() + u"text.xml");
    if (!LoadOptions()) {
        error_ = "cfg.ini";
        return;
    }
    AppOptions.Pop = 0;
    AppOptions.TrayIcon = 0;
    LogInit(0);
    BuildDefaultKeyTable();
    // As the program does: without the library no skinned menu opens, and all else works.
    LoadMenuLibrary();
}

WindowEnvironment::~WindowEnvironment() {
    platform::SetPointerSettings(nullptr);
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

StrayMessageCloser::StrayMessageCloser() {
    QCoreApplication::instance()->installEventFilter(this);
}

StrayMessageCloser::~StrayMessageCloser() {
    QCoreApplication::instance()->removeEventFilter(this);
}

bool StrayMessageCloser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (auto* dlg = dynamic_cast<CMsgDlg*>(watched)) {
            ++closed_;
            // From its own loop, once it runs.
            QTimer::singleShot(0, dlg, [dlg = QPointer<CMsgDlg>(dlg)] {
                if (dlg) dlg->done(IDCANCEL);
            });
        }
    }
    return false;
}

std::unique_ptr<CVelmarDlg> OpenMainWindow(std::string& why) {
    auto dlg = std::make_unique<CVelmarDlg>();
    dlg->Init();
    if (!dlg->DeviceOpen()) {
        why = "no simulated mouse";
        CloseMainWindow(dlg);
        return nullptr;
    }
    if (!dlg->isVisible()) {
        why = "the window did not show";
        CloseMainWindow(dlg);
        return nullptr;
    }
    return dlg;
}

void CloseMainWindow(std::unique_ptr<CVelmarDlg>& dlg) {
    if (!dlg) return;
    dlg->done(IDCANCEL);
    dlg.reset();
    // What the window left to the event loop (deleteLater of menus and dialogs) goes now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

ApplyTimes TimeApply(CVelmarDlg& dlg) {
    QElapsedTimer clock;
    qint64 lastTick = 0, dialogAt = -1;
    double stall = 0, stallCpu = 0, lastCpu = ThreadCpuMs();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const double cpu = ThreadCpuMs();
        if (double(now - lastTick) > stall) {
            stall = double(now - lastTick);
            stallCpu = cpu - lastCpu;
        }
        lastTick = now;
        lastCpu = cpu;
        if (dialogAt < 0 && platform::FindWindowByTitle(kProgressDialogTitle)) dialogAt = now;
    });
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.start(2);
    clock.start();
    dlg.ApplyButton().click();  // returns when the progress dialog has closed
    ApplyTimes times;
    times.totalMs = double(clock.nsecsElapsed()) / 1e6;
    ticker.stop();
    times.stallMaxMs = stall;
    times.stallCpuMs = stallCpu;
    times.dialogShownMs = double(dialogAt);
    dlg.Worker().Wait();
    return times;
}

}  // namespace velmar::bench
