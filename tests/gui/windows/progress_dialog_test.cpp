// The apply progress dialog: its fill arithmetic, position messages, keys and close button,
// a missing skin, and how the worker finds it.
#include <gtest/gtest.h>

#include <QTimer>

#include "device/apply.h"
#include "gui/platform/window_registry.h"
#include "gui/support/gui_test_support.h"
#include "gui/windows/progress_dialog.h"
#include "platform/paths.h"
#include "text/text_table.h"

namespace velmar {
namespace {

class ProgressDialogTest : public ::testing::Test {
  protected:
    // As the apply flow prepares it, with the images from the folder given.
    void Prepare(CProgressDlg& dlg, const QString& skins) {
        PrepareForApply(dlg);
        dlg.SetImages(skins + "progress_nr.png", skins + "progress_ov.png");
    }
    QString Skins() const { return QString::fromStdU16String(platform::ExeFolder()) + "skins/"; }

    test::SkinFixture skin_;
    test::MessageBoxRecorder boxes_;
};

TEST_F(ProgressDialogTest, PositionMessagesMoveTheFillAcrossTheBar) {
    test::RecordingWindow parent;
    CProgressDlg dlg(&parent);
    Prepare(dlg, Skins());
    dlg.Init();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("MyProgressDlg.."));
    EXPECT_EQ(dlg.size(), QSize(530, 150));
    EXPECT_EQ(dlg.FillWidth(), 45);
    // wParam, position, fill: out-of-range values fall back to the minimum.
    const struct {
        uintptr_t value;
        int position, fill;
    } cases[] = {{20, 20, 133}, {70, 70, 353}, {100, 100, 486}, {150, 0, 45}, {1, 1, 49}};
    for (const auto& c : cases) {
        EXPECT_EQ(SendMessage(&dlg, kMsgApplyProgress, c.value, 0), 1);
        EXPECT_EQ(dlg.position, c.position) << c.value;
        EXPECT_EQ(dlg.FillWidth(), c.fill) << c.value;
    }
    // What is drawn: the fill image up to the fill width, the background after it.
    SendMessage(&dlg, kMsgApplyProgress, 70, 0);
    const QImage shot = dlg.grab().toImage();
    const QImage fill(Skins() + "progress_ov.png"), back(Skins() + "progress_nr.png");
    EXPECT_EQ(shot.pixel(300, 112), fill.pixel(300, 112));
    EXPECT_EQ(shot.pixel(400, 112), back.pixel(400, 112));
    EXPECT_NE(fill.pixel(400, 112), back.pixel(400, 112));
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(ProgressDialogTest, KeysDoNotCloseItButItsCloseButtonDoes) {
    test::RecordingWindow parent;
    parent.show();
    CProgressDlg dlg(&parent);
    Prepare(dlg, Skins());
    QTimer::singleShot(10, [&dlg] {
        for (auto [evdev, key] :
             {std::pair{28, int(Qt::Key_Return)}, {1, Qt::Key_Escape}, {57, Qt::Key_Space}}) {
            test::SendKey(&dlg, evdev, key, false);
            test::SendKey(&dlg, evdev, key, true);
        }
        test::ProcessEvents();
        EXPECT_TRUE(dlg.isVisible());
        dlg.CloseButton().click();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(ProgressDialogTest, MissingImagesAreReportedAndTheDialogClosesItself) {
    TextTable.tc_title = u"Velmar";
    test::RecordingWindow parent;
    CProgressDlg dlg(&parent);
    Prepare(dlg, QStringLiteral("/nonexistent/"));
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(boxes_.boxes(),
              (std::vector<test::RecordedBox>{{"ProgressDlg skin loss", "Velmar"}}));
    TextTable = {};
}

TEST_F(ProgressDialogTest, TheWorkerFindsItByTitleAndClosesItWithMessages) {
    test::RecordingWindow parent;
    CProgressDlg dlg(&parent);
    Prepare(dlg, Skins());
    EXPECT_EQ(platform::FindWindowHandleByTitle(kProgressDialogTitle), 0u);
    QTimer::singleShot(10, [] {
        // As the worker would, from the core's side of the message seam.
        const platform::WindowHandle h = platform::FindWindowHandleByTitle(kProgressDialogTitle);
        ASSERT_NE(h, 0u);
        platform::PostMessage(h, kMsgApplyProgress, 70, 0);
        platform::PostMessage(h, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.position, 70);
}

}  // namespace
}  // namespace velmar
