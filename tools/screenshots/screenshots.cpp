// velmar_screenshots: renders the main window, each type of the message dialog, the fire key
// dialog with and without its key menu, an open two-level skinned menu, the button page (with its
// function menu, and for a sensor with two key modes and five keys), the DPI and lighting page,
// the support page and the macro page while it records under the offscreen platform, into PNG
// files:
//
//   velmar_screenshots OUTPUT_DIR [TAG]
//
// With a TAG (such as x2, for a run under QT_SCALE_FACTOR=2) it renders only the main window, the
// message dialog, the fire key dialog's open menu and the advanced page with both thumbs of its
// sliders, as main-TAG.png, dialog-TAG.png, menu-TAG.png and advanced-TAG.png: the skin at a
// screen's higher pixel density.
// Run it through scripts/screenshots.sh, which builds it and sets the platform.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "config/options.h"
#include "config/sensors.h"
#include "device/apply.h"
#include "gui/app/startup.h"
#include "gui/dialogs/fire_key_dialog.h"
#include "gui/dialogs/menu_library.h"
#include "gui/dialogs/message_dialog.h"
#include "gui/pages/advanced_page.h"
#include "gui/pages/button_page.h"
#include "gui/pages/macro_page.h"
#include "gui/windows/main_window.h"
#include "gui/windows/progress_dialog.h"
#include "model/profile.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "text/text_table.h"

using namespace velmar;

namespace {

void Pump() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The main window with the given top-level popups painted over it at their places.
QImage Compose(QWidget* main, const std::vector<QWidget*>& over) {
    QImage image = main->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QPainter p(&image);
    for (QWidget* w : over) {
        if (!w) continue;
        const QPoint at = w->mapToGlobal(QPoint(0, 0)) - main->mapToGlobal(QPoint(0, 0));
        // A soft shadow, as a compositor would draw one.
        for (int i = 6; i > 0; --i)
            p.fillRect(QRect(at + QPoint(i, i + 2), w->size()), QColor(0, 0, 0, 14));
        p.drawPixmap(at, w->grab());
    }
    return image;
}

bool Save(const QImage& image, const QDir& dir, const char* name) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Moves the mouse over item i of an open skinned menu.
void HoverMenuItem(QWidget* popup, int i) {
    const QPoint over = popup->mapToGlobal(QPoint(30, 1 + i * 20 + 10));
    QMouseEvent move(QEvent::MouseMove, popup->mapFromGlobal(over), over, Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(popup, &move);
}

// The shipped texts; an English stand-in for any the file lacks.
void LoadScreenshotTexts() {
    LoadTextTable(platform::ExeFolder() + u"text.xml");
    struct {
        std::u16string TextTableData::*field;
        const char16_t* text;
    } const texts[] = {
        {&TextTableData::tc_title, u"Velmar"},
        {&TextTableData::tc_version, u"Version 1.0.0"},
        {&TextTableData::tc_profile, u"Profile"},
        {&TextTableData::tc_page1, u"Buttons"},
        {&TextTableData::tc_page2, u"Performance"},
        {&TextTableData::tc_page3, u"Macros"},
        {&TextTableData::tc_page4, u"Support"},
        {&TextTableData::tc_restore, u"Restore"},
        {&TextTableData::tc_apply, u"Apply"},
        {&TextTableData::tc_cancel, u"Cancel"},
        {&TextTableData::tc_ok, u"OK"},
        {&TextTableData::tc_msg35, u"Profile "},
        {&TextTableData::tc_msg5, u"Restore the default settings of this profile?"},
        {&TextTableData::tc_macro_new_name, u"Name of the new macro:"},
        {&TextTableData::tc_macro_loop, u"Number of repetitions:"},
        {&TextTableData::tc_combo_tips, u"Press the key combination to assign:"},
        {&TextTableData::tc_click, u"Left click"},
        {&TextTableData::tc_menu, u"Right click"},
        {&TextTableData::tc_middle, u"Middle click"},
        {&TextTableData::tc_media, u"Multimedia"},
        {&TextTableData::tc_combokey, u"Key combination"},
        {&TextTableData::tc_dpi, u"DPI"},
        {&TextTableData::tc_fire, u"Fire key"},
        {&TextTableData::tc_key_off, u"Disable"},
        {&TextTableData::tc_PL, u"Play / Pause"},
        {&TextTableData::tc_next_media, u"Next track"},
        {&TextTableData::tc_pre_media, u"Previous track"},
        {&TextTableData::tc_vol_up, u"Volume up"},
        {&TextTableData::tc_vol_dw, u"Volume down"},
        {&TextTableData::tc_mute, u"Mute"},
        {&TextTableData::tc_dpiadd, u"DPI up"},
        {&TextTableData::tc_dpisub, u"DPI down"},
    };
    for (const auto& t : texts)
        if ((TextTable.*t.field).empty()) TextTable.*t.field = t.text;
}

// The shipped cfg.ini (colours, sensor), with tool tips on and no tray icon.
void DefaultOptions() {
    LoadOptions();
    AppOptions.BtnTips = 1;
    AppOptions.TrayIcon = 0;
}

// The advanced page with every stage of the shipped mouse, then with X and Y apart and the neon
// lighting, then with a lighting option's menu open; and the support page.
bool AdvancedAndSupportPages(CVelmarDlg& main, const QDir& dir);

// The few windows that show most of the skin's images, named with the tag of the scale.
bool ScaledScreenshots(CVelmarDlg& main, const QDir& dir, const QString& tag) {
    auto name = [&tag](const char* what) {
        return QStringLiteral("%1-%2.png").arg(QLatin1String(what), tag).toStdString();
    };
    bool ok = Save(Compose(&main, {}), dir, name("main").c_str());
    {
        CMsgDlg dlg(&main);
        dlg.type = 1;
        dlg.message = QString::fromStdU16String(TextTable.tc_msg5);
        dlg.Init();
        dlg.show();
        Pump();
        ok = Save(Compose(&main, {&dlg}), dir, name("dialog").c_str()) && ok;
        dlg.done(IDCANCEL);
    }
    {
        CFirekeyDlg fire(&main);
        fire.Init();
        fire.show();
        Pump();
        fire.KeyButton().click();
        Pump();
        QWidget* menu = OpenMenuPopup(0);
        if (menu) {
            HoverMenuItem(menu, 4);
            Pump();
            ok = Save(Compose(&main, {&fire, menu}), dir, name("menu").c_str()) && ok;
        } else {
            std::fprintf(stderr, "the fire key menu did not open\n");
            ok = false;
        }
        CloseMenu();
        fire.done(IDCANCEL);
    }
    auto* page = dynamic_cast<CAdvDlg*>(main.Pages().advanced.get());
    if (page) {
        main.onCommand(&main.PageTab(1));
        if (page->XYCheck().isVisible()) page->onCommand(&page->XYCheck());
        Pump();
        ok = Save(Compose(&main, {}), dir, name("advanced").c_str()) && ok;
    }
    return ok;
}

bool AdvancedAndSupportPages(CVelmarDlg& main, const QDir& dir) {
    bool ok = true;
    auto* page = dynamic_cast<CAdvDlg*>(main.Pages().advanced.get());
    if (!page) {
        std::fprintf(stderr, "the main window has no advanced page\n");
        return false;
    }
    main.onCommand(&main.PageTab(1));
    Pump();
    ok = Save(Compose(&main, {}), dir, "advanced_page.png") && ok;

    if (page->XYCheck().isVisible()) page->onCommand(&page->XYCheck());
    const int ySteps[] = {2, 3, 1, 4, 2, 6};  // Y a few stops above X
    for (int k = 0; k < CAdvDlg::kRows; ++k) {
        CPngHSliderBarEx& slider = page->Slider(k);
        const std::span<const int> values = slider.Thumb2().ValueTable();
        const int stop = slider.Thumb1().CurrentStop() - slider.Thumb1().Minimum() + ySteps[k];
        if (stop < static_cast<int>(values.size()))
            slider.Thumb2().SetValue(values[static_cast<size_t>(stop)], true);
    }
    page->onCommand(&page->Lighting().ModeButton(3));
    Pump();
    ok = Save(Compose(&main, {}), dir, "advanced_page_xy.png") && ok;

    QWidget* menu = page->Lighting().OpenOptionMenu(3) ? OpenMenuPopup(0) : nullptr;
    if (menu) {
        HoverMenuItem(menu, 4);
        Pump();
        ok = Save(Compose(&main, {menu}), dir, "advanced_page_menu.png") && ok;
        CloseMenu();
    } else {
        std::fprintf(stderr, "the lighting option opened no menu\n");
        ok = false;
    }

    main.onCommand(&main.PageTab(3));
    Pump();
    ok = Save(Compose(&main, {}), dir, "support_page.png") && ok;
    main.onCommand(&main.PageTab(0));
    Pump();
    return ok;
}

// A few macros, the second one recording: Ctrl+B, a pause, then 1 and 2, with the pauses a
// player's hands would leave.
bool ShootMacroRecording(CVelmarDlg& main, CMacroDlg& page, const QDir& dir) {
    for (const char16_t* name :
         {u"Rapid fire", u"Build order", u"Reload cancel", u"Sprint jump", u"Quick scope"}) {
        MacroRecord m;
        if (!NewMacro(name, &m)) continue;
        m.Events[0].Set(true, 5, 0x04);
        m.Events[1].Set(false, 1, 0x04);
        AddMacroCopy(&m);
    }
    page.ReloadMacroList();
    main.SwitchPage(2);
    page.MacroListBox().SetCurSel(1);
    SendMessage(&page, kMsgListSelChange, kMacroListId, 1);
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    page.RecordButton().click();
    const struct {
        uint32_t pause, vk, release;
    } keys[] = {{0, VK_LCONTROL, 0},     {120, 'B', 0},       {90, 'B', 0x80},
                {60, VK_LCONTROL, 0x80}, {850, '1', 0},       {70, '1', 0x80},
                {240, '2', 0},           {65, '2', 0x80},     {400, VK_RSHIFT, 0},
                {30, VK_SPACE, 0},       {80, VK_SPACE, 0x80}};
    for (const auto& k : keys) {
        clock.Advance(k.pause);
        page.KeyEvent(k.vk, k.release);
    }
    Pump();
    const bool saved = Save(Compose(&main, {}), dir, "macro_page_recording.png");
    page.RecordButton().click();
    main.SwitchPage(1);
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: velmar_screenshots OUTPUT_DIR [TAG]\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(".")) return 1;
    SetUpApplication();
    LoadScreenshotTexts();
    DefaultOptions();
    LoadMenuLibrary();

    // The simulated mouse beside this program, when it was built, and data files of its own.
    QTemporaryDir simFolder, dataFolder;
    const QString simLibrary = QCoreApplication::applicationDirPath() + "/libLowerdevSim.so";
    if (QFile::exists(simLibrary) && simFolder.isValid()) {
        qputenv("VELMAR_DEVICE_LIB", simLibrary.toLocal8Bit());
        qputenv("VELMAR_SIM_DIR", simFolder.path().toLocal8Bit());
    }
    if (dataFolder.isValid()) platform::SetDataFolder((dataFolder.path() + "/").toStdU16String());

    bool ok = true;
    CVelmarDlg main;
    main.Init();
    main.move(0, 0);
    Pump();
    if (argc == 3) return ScaledScreenshots(main, dir, QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    ok = Save(Compose(&main, {}), dir, "main_window.png") && ok;
    // An edit not applied yet: the status line and the apply button say so.
    if (pFile) {
        const ProfileData kept = *pFile;
        pFile->Key[0][5].dwFunID = 0;
        main.RefreshPages();
        main.UpdateStatus();
        Pump();
        ok = Save(Compose(&main, {}), dir, "main_window_unapplied.png") && ok;
        *pFile = kept;
        main.RefreshPages();
        main.UpdateStatus();
    }

    const char* names[4] = {"message_type1.png", "message_type2.png", "message_type3.png",
                            "message_type4.png"};
    for (int type = 1; type <= 4; ++type) {
        CMsgDlg dlg(&main);
        dlg.type = type;
        dlg.message = QString::fromStdU16String(type == 1   ? TextTable.tc_msg5
                                                : type == 2 ? TextTable.tc_macro_new_name
                                                : type == 3 ? TextTable.tc_macro_loop
                                                            : TextTable.tc_combo_tips);
        dlg.Init();
        dlg.show();
        Pump();
        if (type == 2) dlg.Edit()->setText(QStringLiteral("Rapid fire"));
        if (type == 3) dlg.Edit()->setText(QStringLiteral("5"));
        if (type == 4) {
            dlg.OnKeyEvent(VK_LCONTROL, 0);
            dlg.OnKeyEvent(VK_LSHIFT, 0);
            dlg.OnKeyEvent('S', 0);
        }
        Pump();
        ok = Save(Compose(&main, {&dlg}), dir, names[type - 1]) && ok;
        dlg.done(IDCANCEL);
    }

    // The fire key dialog with a key, speed and count chosen, then with its key menu open.
    {
        CFirekeyDlg fire(&main);
        fire.Init();
        fire.show();
        SendMessage(&fire, kMsgMenuChoice, 5, 0);  // forward button
        fire.SpeedField()->setText(QStringLiteral("20"));
        fire.CountField()->setText(QStringLiteral("3"));
        Pump();
        ok = Save(Compose(&main, {&fire}), dir, "fire_key_dialog.png") && ok;
        fire.KeyButton().click();
        Pump();
        if (QWidget* menu = OpenMenuPopup(0)) {
            HoverMenuItem(menu, 4);
            Pump();
            ok = Save(Compose(&main, {&fire, menu}), dir, "fire_key_menu.png") && ok;
        } else {
            std::fprintf(stderr, "the fire key menu did not open\n");
            ok = false;
        }
        CloseMenu();
        fire.done(IDCANCEL);
    }

    // The apply progress, as it starts and part-way.
    for (const int position : {0, 70}) {
        CProgressDlg progress(&main);
        PrepareForApply(progress);
        progress.Init();
        progress.show();
        SendMessage(&progress, kMsgApplyProgress, static_cast<uintptr_t>(position), 0);
        Pump();
        const std::string name = "apply_progress_" + std::to_string(position) + ".png";
        ok = Save(Compose(&main, {&progress}), dir, name.c_str()) && ok;
        progress.done(IDCANCEL);
    }

    // The function menu of the button page: two levels.
    MenuExItem items[16] = {};
    int n = 0;
    auto add = [&](uint32_t parent, uint32_t command, const std::u16string& text) {
        SetMenuItem(items[n++], parent, command, text);
        return static_cast<uint32_t>(n - 1);
    };
    add(kMenuExTopLevel, 1, TextTable.tc_click);
    add(kMenuExTopLevel, 2, TextTable.tc_menu);
    add(kMenuExTopLevel, 3, TextTable.tc_middle);
    const uint32_t media = add(kMenuExTopLevel, 0, TextTable.tc_media);
    add(kMenuExTopLevel, 5, TextTable.tc_combokey);
    const uint32_t dpi = add(kMenuExTopLevel, 0, TextTable.tc_dpi);
    add(kMenuExTopLevel, 7, TextTable.tc_fire);
    add(kMenuExTopLevel, 8, TextTable.tc_key_off);
    add(media, 20, TextTable.tc_PL);
    add(media, 21, TextTable.tc_next_media);
    add(media, 22, TextTable.tc_pre_media);
    add(media, 23, TextTable.tc_vol_up);
    add(media, 24, TextTable.tc_vol_dw);
    add(media, 25, TextTable.tc_mute);
    add(dpi, 30, TextTable.tc_dpiadd);
    add(dpi, 31, TextTable.tc_dpisub);
    const QPoint at = main.mapToGlobal(QPoint(390, 170));
    if (OpenMenu(&main, 130, &at, 1, items, n) && OpenMenuPopup(0)) {
        QWidget* root = OpenMenuPopup(0);
        const QPoint over = root->mapToGlobal(QPoint(30, 1 + 3 * 20 + 10));
        QMouseEvent move(QEvent::MouseMove, root->mapFromGlobal(over), over, Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(root, &move);
        if (QWidget* sub = OpenMenuPopup(1)) {
            const QPoint subOver = sub->mapToGlobal(QPoint(30, 1 + 1 * 20 + 10));
            QMouseEvent moveSub(QEvent::MouseMove, sub->mapFromGlobal(subOver), subOver,
                                Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(sub, &moveSub);
        }
        Pump();
        ok =
            Save(Compose(&main, {OpenMenuPopup(0), OpenMenuPopup(1)}), dir, "menu_two_level.png") &&
            ok;
        CloseMenu();
    } else {
        std::fprintf(stderr, "the menu library did not open a menu\n");
        ok = false;
    }
    // The button page: a key's function menu with its multimedia submenu open, then a sensor
    // with two key modes and five keys.
    if (auto* keyPage = dynamic_cast<CKeyDlg*>(main.Pages().key.get())) {
        main.SwitchPage(1);
        keyPage->KeyButton(0).click();
        Pump();
        QWidget* root = OpenMenuPopup(0);
        if (root) {
            HoverMenuItem(root, 8);  // multimedia
            if (QWidget* sub = OpenMenuPopup(1)) HoverMenuItem(sub, 2);
            Pump();
            ok = Save(Compose(&main, {OpenMenuPopup(0), OpenMenuPopup(1)}), dir,
                      "button_page_menu.png") &&
                 ok;
            CloseMenu();
        } else {
            std::fprintf(stderr, "the button page opened no function menu\n");
            ok = false;
        }
        if (pSensorCfg) {
            const SensorCfg saved = *pSensorCfg;
            pSensorCfg->ModeCount = 2;
            pSensorCfg->KeyCount = 5;
            keyPage->LayoutForSensor();
            keyPage->onCommand(&keyPage->ModeButton(1));
            Pump();
            ok = Save(Compose(&main, {}), dir, "button_page_2modes_5keys.png") && ok;
            *pSensorCfg = saved;
            keyPage->LayoutForSensor();
        }
    }

    ok = AdvancedAndSupportPages(main, dir) && ok;

    // The macro page while a recording runs, with the events it took so far.
    if (auto* macroPage = dynamic_cast<CMacroDlg*>(main.Pages().macro.get())) {
        ok = ShootMacroRecording(main, *macroPage, dir) && ok;
    }

    main.done(IDCANCEL);
    return ok ? 0 : 1;
}
