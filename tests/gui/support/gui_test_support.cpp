#include "gui/support/gui_test_support.h"

#include <QApplication>
#include <QColorDialog>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include "config/options.h"
#include "gui/controls/skin_image.h"
#include "gui/dialogs/message_dialog.h"
#include "gui/support/shipped_colours.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace velmar::test {

SkinFixture::SkinFixture() {
    ClearSkinImages();
    platform::SetExeFolder(platform::ToUtf16((BinDir() / "").string()));
    AppOptions = {};
    AppOptions.BtnTips = 1;
    AppOptions.Suwnd = 1;
    UseShippedTextColours();
}

SkinFixture::~SkinFixture() {
    ClearSkinImages();
    platform::SetExeFolder(u"");
    AppOptions = {};
}

Poller::Poller(std::function<void()> poll) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, std::move(poll));
    timer->start();
    timer_ = timer;
}

Poller::~Poller() {
    delete timer_;
}

void Poller::Stop() {
    static_cast<QTimer*>(timer_)->stop();
}

MessageDialogAnswerer::MessageDialogAnswerer(std::vector<int> answers)
    : answers_(std::move(answers)) {}

void MessageDialogAnswerer::Poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dlg = dynamic_cast<CMsgDlg*>(w);
        if (!dlg || !dlg->isVisible() || dlg->property("velmarAnswered").toBool()) continue;
        dlg->setProperty("velmarAnswered", true);
        messages_.push_back(dlg->message.toStdString());
        const int answer = answers_.empty() ? IDCANCEL : answers_.front();
        if (!answers_.empty()) answers_.erase(answers_.begin());
        dlg->done(answer);
    }
}

CaptureAnswerer::CaptureAnswerer(std::vector<Press> keys, int result)
    : keys_(std::move(keys)), result_(result) {}

void CaptureAnswerer::Poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dlg = dynamic_cast<CMsgDlg*>(w);
        if (!dlg || !dlg->isVisible() || dlg->type != 4) continue;
        poller_.Stop();
        message = dlg->message;
        for (const Press& k : keys_)
            SendKey(dlg, k.evdev, k.qtKey, false);
        for (const Press& k : keys_)
            SendKey(dlg, k.evdev, k.qtKey, true);
        if (alsoDo) alsoDo(*dlg);
        dlg->done(result_);
        return;
    }
}

ColourChooserAnswerer::ColourChooserAnswerer(std::vector<QColor> answers)
    : answers_(std::move(answers)) {}

void ColourChooserAnswerer::Poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* chooser = qobject_cast<QColorDialog*>(w);
        if (!chooser || !chooser->isVisible() || chooser->property("velmarAnswered").toBool())
            continue;
        chooser->setProperty("velmarAnswered", true);
        opened_.push_back(chooser->currentColor());
        const QColor answer = answers_.empty() ? QColor() : answers_.front();
        if (!answers_.empty()) answers_.erase(answers_.begin());
        if (answer.isValid()) {
            chooser->setCurrentColor(answer);
            chooser->accept();
        } else {
            chooser->reject();
        }
    }
}

void ProcessEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void SendKey(QWidget* window, int evdevCode, int qtKey, bool release, Qt::KeyboardModifiers mods,
             ulong timestamp, bool autoRepeat) {
    QKeyEvent event(release ? QEvent::KeyRelease : QEvent::KeyPress, qtKey, mods,
                    static_cast<quint32>(evdevCode ? evdevCode + 8 : 0), 0, 0, QString(),
                    autoRepeat);
    event.setTimestamp(timestamp);
    QObject* target = window->windowHandle() ? static_cast<QObject*>(window->windowHandle())
                                             : static_cast<QObject*>(window);
    QCoreApplication::sendEvent(target, &event);
}

}  // namespace velmar::test
