#include "gui/windows/main_window.h"

#include <errno.h>

#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QScreen>
#include <QSessionManager>
#include <QTime>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "config/options.h"
#include "config/sensors.h"
#include "device/device_advice.h"
#include "device/event_thread.h"
#include "gui/controls/accessible_controls.h"
#include "gui/controls/focus_ring.h"
#include "gui/controls/skin_text.h"
#include "gui/dialogs/menu_library.h"
#include "gui/dialogs/message_dialog.h"
#include "gui/pages/button_page.h"
#include "gui/platform/gui_message_box.h"
#include "gui/platform/window_handle.h"
#include "gui/windows/profile_file_dialogs.h"
#include "gui/windows/progress_dialog.h"
#include "model/key_codes.h"
#include "model/macro.h"
#include "model/profile.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "store/data_files.h"
#include "text/text_table.h"

namespace velmar {

namespace {

QString Text(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

constexpr int kArrivalTries = 3;
// How long after the window's first painting the pages left for later start to be built.
constexpr int kPageBuildDelayMs = 100;
constexpr std::initializer_list<SettingsPage> kAllPages = {
    SettingsPage::Macro, SettingsPage::Advanced, SettingsPage::Support};
// The pages that show and store the current profile's settings.
constexpr std::initializer_list<SettingsPage> kProfilePages = {SettingsPage::Advanced};
constexpr uint32_t kArrivalWaitMs = 100;

const QString kBackgroundFile = QStringLiteral("main_nr.png");

// The status line's place in the bottom bar: between the version and the command row.
const QRect kStatusArea(244, 648, 462, 36);

// Calls back after every click, key and wheel turn the program handles, wherever it lands: an
// edit may have come with it.
class InteractionWatch : public QObject {
  public:
    explicit InteractionWatch(std::function<void()> seen) : seen_(std::move(seen)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonRelease:
            case QEvent::KeyRelease:
            case QEvent::Wheel:
                seen_();
                break;
            default:
                break;
        }
        return false;
    }

  private:
    std::function<void()> seen_;
};

template <typename T>
void AppendBytes(std::vector<uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}
}  // namespace

void CVelmarDlg::PreloadSkin() {
    PreloadSkinImages({kBackgroundFile});
    // The first page the window shows, beside it on a thread of its own.
    CKeyDlg::PreloadSkin();
}

CVelmarDlg::CVelmarDlg(QWidget* parent)
    : SkinDialog(parent),
      tray_(this),
      windowFont_(SkinFont(16, 600)),
      windowIcon_(BuiltInAppIcon()),
      dataWatch_([this](const std::vector<std::string>& paths) { OnDataFilesChanged(paths); }) {
    showAllowed_ = AppOptions.TrayIcon == 1 ? 0 : 1;
    // The program's main window: a window of its own in the task bar, not a dialog of another.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Log-off or shut-down: the session manager asks the program to save its data.
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { SessionEnding(); });
    }
    statusTimer_.setSingleShot(true);
    statusTimer_.setInterval(0);
    connect(&statusTimer_, &QTimer::timeout, this, [this] { UpdateStatus(); });
    externalRetry_.setSingleShot(true);
    externalRetry_.setInterval(300);
    connect(&externalRetry_, &QTimer::timeout, this, [this] { TakeExternalChanges(); });
    pageBuildTimer_.setSingleShot(true);
    connect(&pageBuildTimer_, &QTimer::timeout, this, [this] { BuildNextPage(); });
}

CVelmarDlg::~CVelmarDlg() {
    // Devices coming and going no longer matter: none is handled while the window goes, not
    // even one that waited for the worker.
    m_usb.UnregisterDeviceNotification();
    pendingDeviceChanges_.clear();
    // The worker uses the device link, the profile copies and the progress dialog's handle:
    // it ends before anything goes.
    worker_.Wait();
    CloseMenu();
    if (!profilesReadOnly_) SaveCurrentId();
    pFile = nullptr;
    ProfileList.clear();
    slots_ = {};
    tray_.Remove();
    if (AppOptions.Pop) m_usb.StopEventThread();
    pages_.Close();
}

SettingsPages& CVelmarDlg::Pages() {
    BuildPages(kAllPages);
    return pages_;
}

void CVelmarDlg::BuildPages(std::initializer_list<SettingsPage> which) {
    // The settings the status compares with were seen through the pages built so far. A page
    // built now shows the same settings through its own controls, which may round them (a DPI
    // the sensor's list lacks): what was equal stays equal.
    if (std::none_of(which.begin(), which.end(),
                     [this](SettingsPage page) { return !pages_.IsBuilt(page); }))
        return;
    const std::vector<uint8_t> before = SettingsSnapshot();
    const bool storedSame = profilesPrepared_ && ProfilesSnapshot() == storedProfiles_;
    for (SettingsPage page : which)
        pages_.Build(page);
    auto& baseline = baselines_[static_cast<size_t>(std::max(currentProfile_, 0))];
    if (baseline && *baseline == before) baseline = SettingsSnapshot();
    if (storedSame) storedProfiles_ = ProfilesSnapshot();
    ApplyReadingTabOrder(this);
}

void CVelmarDlg::BuildNextPage() {
    if (const std::optional<SettingsPage> next = pages_.NextToBuild()) BuildPages({*next});
    // One page at a time: whatever the user does meanwhile comes first.
    if (pages_.NextToBuild()) pageBuildTimer_.start(0);
}

bool CVelmarDlg::DeviceOpen() const {
    return m_usb.m_hDevice != LOWERDEV_NO_HANDLE && m_usb.m_hGeneral != LOWERDEV_NO_HANDLE;
}

bool CVelmarDlg::Recording() const {
    return pages_.macroEditor && pages_.macroEditor->IsRecording();
}

void CVelmarDlg::CommitMacroEdits() {
    if (pages_.macroEditor) pages_.macroEditor->CommitEdits();
}

void CVelmarDlg::OnInitDialog() {
    // The window icon from appico.ico beside the executable, else the built-in one.
    const QString iconPath = QString::fromStdU16String(platform::ExeFolder()) + "appico.ico";
    QIcon fileIcon(iconPath);
    if (QFileInfo::exists(iconPath) && !fileIcon.availableSizes().isEmpty())
        windowIcon_ = fileIcon;
    else
        Log("Load Icon err=%x", QFileInfo::exists(iconPath) ? EINVAL : ENOENT);
    setWindowIcon(windowIcon_);

    ProfileList.clear();
    pFile = nullptr;
    MacroList.clear();

    // A missing skin ends the window, but only after the rest of the start has run, as the
    // window closes itself through its message queue.
    layoutBuilt_ = BuildLayout();
    setWindowTitle(Text(TextTable.tc_title));
    const platform::WindowHandle self = platform::AttachWindowHandle(this);
    // The device link posts its messages (the mouse's events, 2027; arrivals and removals) to
    // this window. The watch for arrivals and removals starts with the library.
    m_usb.RegisterDeviceNotification(self);
    if (m_usb.LoadDeviceLibrary(self) && m_usb.DeviceWatchError() != 0) {
        // Without the watch the window would silently miss the mouse coming and going.
        platform::ShowMessageBox(platform::ToUtf16(WatchFailureAdvice(m_usb.DeviceWatchError())),
                                 u"Warning");
    }
    m_usb.FindDev();
    if (AppOptions.TrayIcon == 1 || AppOptions.TrayIcon == 3) tray_.Add(Text(TextTable.tc_title));
    // A window that starts hidden in a tray nobody can see could never be reached: without a
    // tray host it starts shown.
    if (AppOptions.TrayIcon == 1 && !tray_.HostPresent()) showAllowed_ = 1;
    if (showAllowed_) ShowCommand();
    if (layoutBuilt_ && !platform::DataFolder().empty())
        dataWatch_.Watch(
            {DataFilePath("pro.dct"), DataFilePath("mac.dct"), DataFilePath("curid.dct")});
    if (layoutBuilt_) {
        interactionWatch_ = std::make_unique<InteractionWatch>([this] { statusTimer_.start(); });
        QCoreApplication::instance()->installEventFilter(interactionWatch_.get());
    }
    UpdateStatus();
}

bool CVelmarDlg::BuildLayout() {
    background_ = LoadSkinImage(kBackgroundFile);
    if (background_.isNull()) {
        platform::ShowMessageBox(u"Load skins failed.", u"Error", platform::MessageIcon::None);
        PostMessage(this, WM_CLOSE, 0, 0);
        return false;
    }
    icon_ = LoadSkinImage(QStringLiteral("mainico.png"));

    const QSize size = background_.size();
    setFixedSize(size);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect full = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    int x = (full.width() - size.width()) / 2, y = (full.height() - size.height()) / 2;
    if (x < 1 || x >= full.width()) x = 10;
    if (y < 1 || y >= full.height()) y = 10;
    move(full.left() + x, full.top() + y);

    const bool tips = AppOptions.BtnTips != 0;
    CreateSkinButton(minButton_, this, &background_, "min_nr.png", "min_ov.png", "min_ov.png",
                     false, false, tips, nullptr, nullptr, QRect(890, 11, 0, 0));
    CreateSkinButton(exitButton_, this, &background_, "exit_nr.png", "exit_ov.png", "exit_ov.png",
                     false, false, tips, nullptr, nullptr, QRect(917, 11, 0, 0));

    const std::u16string* tabTexts[4] = {&TextTable.tc_page1, &TextTable.tc_page2,
                                         &TextTable.tc_page3, &TextTable.tc_page4};
    const QRect tabRects[4] = {
        QRect(QPoint(42, 51), QPoint(161, 80)), QRect(QPoint(191, 51), QPoint(312, 80)),
        QRect(QPoint(672, 51), QPoint(801, 80)), QRect(QPoint(829, 51), QPoint(947, 80))};
    for (int i = 0; i < 4; ++i) {
        const QString caption = Text(*tabTexts[i]);
        const QRect& r = tabRects[i];
        CreateCutButton(pageTabs_[static_cast<size_t>(i)], this, &background_, &background_,
                        &background_, tips, &caption, r.left(), r.top(), r.right() + 1,
                        r.bottom() + 1);
        pageTabs_[static_cast<size_t>(i)].SetFont(SkinFont(16, 600));
    }

    const QString restore = Text(TextTable.tc_restore), apply = Text(TextTable.tc_apply),
                  cancel = Text(TextTable.tc_cancel);
    const QRect restorePart(0, 0, 77, 40), applyPart(78, 0, 77, 40), cancelPart(156, 0, 76, 40);
    CreateSkinButton(restoreButton_, this, &background_, "apply_nr.png", "apply_ov.png",
                     "apply_dn.png", false, true, tips, &restore, &restorePart,
                     QRect(716, 646, 77, 40));
    CreateSkinButton(applyButton_, this, &background_, "apply_nr.png", "apply_ov.png",
                     "apply_dn.png", false, true, tips, &apply, &applyPart,
                     QRect(793, 646, 77, 40));
    CreateSkinButton(cancelButton_, this, &background_, "apply_nr.png", "apply_ov.png",
                     "apply_dn.png", false, true, tips, &cancel, &cancelPart,
                     QRect(870, 646, 76, 40));
    for (int i = 0; i < 5; ++i) {
        const QString caption = Text(TextTable.tc_msg35) + QString::number(i + 1);
        CreateSkinButton(profileButtons_[static_cast<size_t>(i)], this, &background_,
                         "profilebtn_nr.png", "profilebtn_nr.png", "profilebtn_dn.png", true, false,
                         tips, &caption, nullptr, QRect(322 + 126 * i, 598, 103, 34));
    }

    // What the image-only buttons do, and what the checked ones are, for screen readers.
    minButton_.setAccessibleName(Text(TextTable.tc_a11y_minimize));
    exitButton_.setAccessibleName(Text(TextTable.tc_a11y_close));
    for (CPngBtn& tab : pageTabs_)
        SetAccessibleRole(tab, QAccessible::PageTab);
    for (CPngBtn& button : profileButtons_)
        SetAccessibleRole(button, QAccessible::RadioButton);
    AddPaintedText(this, QRect(QPoint(52, 660), QPoint(231, 679)),
                   [] { return Text(TextTable.tc_version); });

    status_.setParent(this);
    status_.setGeometry(kStatusArea);
    status_.OnHelp([this] { TellOpenFailure(true); });
    status_.show();

    // The profile label the window paints opens the profile menu on a press there; for the
    // keyboard a button without a face stands over it, which lets the mouse through.
    profileMenuButton_.setParent(this);
    profileMenuButton_.setObjectName(QStringLiteral("profileMenu"));
    profileMenuButton_.setAccessibleName(Text(TextTable.tc_profile));
    profileMenuButton_.setAttribute(Qt::WA_TransparentForMouseEvents);
    profileMenuButton_.setGeometry(ProfileMenuArea());
    profileMenuButton_.show();

    // The first page now; the others once the window has been painted, or when needed.
    pages_ = CreateSettingsPages(this, true);
    SwitchPage(1);
    if (pages_.macroEditor) pages_.macroEditor->SetKeyPage(pages_.keyAssignments);
    pages_.OnMacrosSaved([this](bool saved, int error) { NoteSave("mac.dct", saved, error); });
    ApplyReadingTabOrder(this);
    return true;
}

void CVelmarDlg::PaintOver(QPainter& p) {
    // The pages left for later are built once the window stands on the screen.
    if (!pageBuildStarted_ && pages_.NextToBuild()) {
        pageBuildStarted_ = true;
        pageBuildTimer_.start(kPageBuildDelayMs);
    }
    if (!icon_.isNull()) DrawSkinImage(p, QRect(14, 5, 30, 30), icon_);
    p.setFont(windowFont_);
    p.setPen(ColorFromRef(AppOptions.Txt_clr));
    const QRect version(QPoint(52, 660), QPoint(231, 679));
    DrawSingleLine(p, version, Text(TextTable.tc_version));
    const QRect profile(QPoint(47, 600), QPoint(303, 633));
    DrawFittedText(p, profile, Text(TextTable.tc_profile), Qt::AlignHCenter, 2);
}

void CVelmarDlg::setVisible(bool visible) {
    if (visible && !showAllowed_) return;
    // Every showing of a hidden window starts from the stored profiles, also when the mouse is
    // absent, so the profile buttons never carry no profile while the window can be seen.
    if (visible && !isVisible() && layoutBuilt_) PrepareProfiles();
    if (!visible) profilesPrepared_ = false;
    SkinDialog::setVisible(visible);
}

void CVelmarDlg::ShowCommand() {
    if (!DeviceOpen()) {
        // A mouse that is there but cannot be opened is told as such, once; never as "no mouse".
        if (!TellOpenFailure(false)) tray_.ShowBalloon(Text(TextTable.tc_msg15));
        if (AppOptions.Suwnd == 0) return;
    }
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    showAllowed_ = 1;
    show();
    raise();
    activateWindow();
}

void CVelmarDlg::PrepareProfiles() {
    const DataFileLoad stored = LoadProfiles();
    // A pro.dct that is there but cannot be read may hold the user's profiles: the window then
    // works on new profiles in memory and saves neither them nor their current choice.
    profilesReadOnly_ = stored.Unreadable();
    // mac.dct is the macro page's, read with the pages; its state is told once a run, so a
    // later showing does not read it again.
    DataFileLoad macros;
    if (!macroFileChecked_) {
        macros = CheckMacroFile();
        macroFileChecked_ = true;
    }
    TellUnreadableDataFiles(stored, macros);
    // The current profile is chosen afresh below. Until then there is none, so laying out the
    // pages for the sensor (which resets the current profile's buttons) cannot reach the
    // stored profile that was current before the window was hidden.
    pFile = nullptr;
    const bool fromFile = !ProfileList.empty();
    if (ProfileList.empty()) {
        for (int i = 0; i < 5; ++i) {
            auto profile = std::make_unique<ProfileData>();
            if (NewProfile(profile.get())) ProfileList.push_back(std::move(profile));
        }
    }
    if (ProfileList.size() != 5)
        platform::ShowMessageBox(u"error 889", platform::ApplicationName(),
                                 platform::MessageIcon::None);
    slots_ = {};
    for (size_t i = 0; i < slots_.size() && i < ProfileList.size(); ++i)
        slots_[i] = ProfileList[i].get();

    if (fromFile && AppOptions.AutoSw && slots_[0] && slots_[0]->Sensor != AppOptions.Sensor) {
        if (DeviceOpen())
            RebaseProfiles(AppOptions.Sensor);
        else
            SelectSensor(slots_[0]->Sensor);
    }
    Log("Init UI Layout for 0x%x", unsigned(AppOptions.Sensor));
    LayoutPagesForSensor();
    profilesPrepared_ = true;
    // What was read is what the mouse is taken to have: the choice and each slot's settings as
    // the pages show them.
    baselines_ = {};
    SelectProfileById(LoadCurrentId());
    appliedSlot_ = currentProfile_;
    storedProfiles_ = ProfilesSnapshot();
}

void CVelmarDlg::TellUnreadableDataFiles(const DataFileLoad& profiles, const DataFileLoad& macros) {
    // Each file is told of once a run: the window is prepared on every showing.
    QStringList notes;
    auto note = [&](const DataFileLoad& load, bool* told, const std::u16string* text) {
        if (!load.Unreadable() || *told) return;
        *told = true;
        Log("%s", load.Message().c_str());
        notes << Text(
            FormatText(*text, {platform::ToUtf16(load.reason), platform::ToUtf16(load.path)}));
    };
    note(profiles, &toldProfilesUnreadable_, &TextTable.tc_profiles_unreadable);
    note(macros, &toldMacrosUnreadable_, &TextTable.tc_macros_unreadable);
    // A file longer than its records loses the rest at the next save; one cut short has lost
    // part of its last record already.
    auto size = [&](const DataFileLoad& load, bool* told) {
        if (!load.CutOrOversized() || *told) return;
        *told = true;
        const bool oversized = load.size > load.fileSize;
        const std::u16string bytes = platform::ToUtf16(std::to_string(load.size));
        const std::u16string records =
            platform::ToUtf16(std::to_string(oversized ? load.fileSize : load.recordSize));
        notes << Text(FormatText(oversized ? TextTable.tc_file_oversized : TextTable.tc_file_cut,
                                 {platform::ToUtf16(load.path), bytes, records}));
        Log("%s holds %llu bytes", load.path.c_str(), static_cast<unsigned long long>(load.size));
    };
    size(profiles, &toldProfilesSize_);
    size(macros, &toldMacrosSize_);
    if (notes.isEmpty()) return;
    // After the showing that prepared the profiles: the message stands over the window.
    QMetaObject::invokeMethod(
        this, [this, text = notes.join(QLatin1Char('\n'))] { ShowMessage(this, text); },
        Qt::QueuedConnection);
}

void CVelmarDlg::LayoutPagesForSensor() {
    pages_.LayoutForSensor();
    // The controls may have moved: the tab order follows them.
    ApplyReadingTabOrder(this);
}

void CVelmarDlg::SelectProfileById(uint32_t id) {
    for (CPngBtn& button : profileButtons_)
        button.SetCheck(false);
    size_t slot = 0;
    if (id != 0)
        for (size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i] && slots_[i]->Id == id) {
                slot = i;
                break;
            }
    profileButtons_[slot].SetCheck(true);
    currentProfile_ = static_cast<int>(slot);
    pFile = slots_[slot];
    RefreshPages();
    if (pFile && profilesPrepared_ && !baselines_[slot]) baselines_[slot] = SettingsSnapshot();
    UpdateStatus();
}

void CVelmarDlg::RefreshPages() {
    if (!pFile) return;
    pages_.ShowProfile(pFile);
}

void CVelmarDlg::SwitchPage(int page) {
    CloseMenu();
    CommitMacroEdits();
    if (Recording()) {
        ShowMessage(this, Text(TextTable.tc_msg34));
        return;
    }
    // A page left for later is built now: it is the one to show.
    if (page == 2) BuildPages({SettingsPage::Macro});
    if (page == 3) BuildPages({SettingsPage::Advanced});
    if (page == 5) BuildPages({SettingsPage::Support});
    for (CPngBtn& tab : pageTabs_)
        tab.SetCheck(false);
    for (auto* p :
         {pages_.key.get(), pages_.macro.get(), pages_.advanced.get(), pages_.support.get()})
        if (p) p->hide();
    auto showPage = [](const std::unique_ptr<QWidget>& p) {
        if (p) p->show();
    };
    switch (page) {
        case 1:
            pageTabs_[0].SetCheck(true);
            showPage(pages_.key);
            break;
        case 2:
            pageTabs_[2].SetCheck(true);
            showPage(pages_.macro);
            break;
        case 3:
            pageTabs_[1].SetCheck(true);
            showPage(pages_.advanced);
            break;
        case 5:
            pageTabs_[3].SetCheck(true);
            showPage(pages_.support);
            break;
        default:
            break;
    }
    currentPage_ = page;
}

void CVelmarDlg::onCommand(QWidget* sender) {
    CloseMenu();
    if (sender == &exitButton_ || sender == &cancelButton_) {
        OnExitOrCancel();
    } else if (sender == &applyButton_) {
        Apply();
    } else if (sender == &minButton_) {
        showMinimized();
    } else if (sender == &pageTabs_[0]) {
        SwitchPage(1);
    } else if (sender == &pageTabs_[1]) {
        SwitchPage(3);
    } else if (sender == &pageTabs_[2]) {
        SwitchPage(2);
    } else if (sender == &pageTabs_[3]) {
        SwitchPage(5);
    } else if (sender == &restoreButton_) {
        OnRestore();
    } else if (sender == &profileMenuButton_) {
        // Opened from the keyboard: the menu stands below the label.
        const QPoint at = mapToGlobal(ProfileMenuArea().bottomLeft() + QPoint(0, 1));
        OpenProfileMenu(&at);
    } else {
        for (size_t i = 0; i < profileButtons_.size(); ++i)
            if (sender == &profileButtons_[i]) {
                // The profile left is stored by every page, and the one chosen shown by each.
                BuildPages(kProfilePages);
                CommitMacroEdits();
                if (slots_[i]) SelectProfileById(slots_[i]->Id);
                // A check-style button checks itself on a click; the selection decides.
                profileButtons_[i].SetCheck(currentProfile_ == static_cast<int>(i));
            }
    }
}

void CVelmarDlg::OnExitOrCancel() {
    if (Recording()) {
        ShowMessage(this, Text(TextTable.tc_msg10));
        return;
    }
    // Hiding discards them as well: the next showing reads the stored profiles.
    if (!MayDiscardChanges()) return;
    if (HidesToTray()) {
        hide();
    } else {
        FlushSaves();
        PostMessage(this, WM_CLOSE, 0, 0);  // ends the program as the quit command does
    }
}

bool CVelmarDlg::MayDiscardChanges() {
    CommitMacroEdits();
    // Another profile chosen is no loss: the choice is kept when the program ends.
    if (!HasUnappliedEdits()) return true;
    return ShowMessage(this, Text(TextTable.tc_ask_discard)) == IDOK;
}

std::vector<uint8_t> CVelmarDlg::SettingsSnapshot() const {
    if (!pFile) return {};
    ProfileData profile = *pFile;
    pages_.WriteControls(profile);
    std::vector<uint8_t> out;
    AppendBytes(out, profile);
    // A macro's events reach the mouse with the buttons that play it.
    for (const auto& mode : profile.Key)
        for (const KeyAssignment& a : mode)
            if (FunCategory(a.dwFunID) == kCatMacro)
                if (const MacroRecord* macro = FindMacro(MacroList, a.dwMacroID))
                    AppendBytes(out, *macro);
    return out;
}

bool CVelmarDlg::HasUnappliedChanges() const {
    return HasUnappliedChanges(SettingsSnapshot());
}

bool CVelmarDlg::HasUnappliedChanges(const std::vector<uint8_t>& now) const {
    if (!pFile || currentProfile_ < 0 || !profilesPrepared_) return false;
    return currentProfile_ != appliedSlot_ || DiffersFromBaseline(now);
}

bool CVelmarDlg::HasUnappliedEdits() const {
    if (!pFile || currentProfile_ < 0 || !profilesPrepared_) return false;
    return DiffersFromBaseline(SettingsSnapshot());
}

bool CVelmarDlg::DiffersFromBaseline(const std::vector<uint8_t>& now) const {
    const auto& baseline = baselines_[static_cast<size_t>(currentProfile_)];
    return baseline && *baseline != now;
}

void CVelmarDlg::UpdateDeviceStatus() {
    if (DeviceOpen()) {
        const QString sensor = QString::number(AppOptions.Sensor, 16).toUpper();
        status_.SetDevice(
            StatusLine::Device::Connected,
            Text(FormatText(TextTable.tc_state_connected, {sensor.toStdU16String()})));
    } else if (m_usb.LastOpenFailure().error != 0) {
        status_.SetDevice(StatusLine::Device::Denied, Text(TextTable.tc_state_denied),
                          QString::fromStdString(OpenFailureAdvice(m_usb.LastOpenFailure())));
    } else {
        status_.SetDevice(StatusLine::Device::Absent, Text(TextTable.tc_state_absent));
    }
}

void CVelmarDlg::UpdateStatus() {
    UpdateDeviceStatus();
    StatusLine::Settings state = StatusLine::Settings::Unchanged;
    QString text;
    // Taken once: this runs after every click and key.
    const std::vector<uint8_t> now = SettingsSnapshot();
    if (HasUnappliedChanges(now)) {
        state = StatusLine::Settings::Unapplied;
        text = Text(TextTable.tc_state_unapplied);
        // An apply that failed is what the user needs to know until the settings change.
        if (lastApply_ == StatusLine::Settings::Failed && !failedSnapshot_.empty() &&
            failedSnapshot_ == now && failedSlot_ == currentProfile_) {
            state = StatusLine::Settings::Failed;
            text = Text(FormatText(TextTable.tc_state_failed, {lastApplyTime_.toStdU16String()}));
        }
    } else if (lastApply_ == StatusLine::Settings::Applied && applySaveFailed_) {
        // What the mouse has is not what the next start reads: not a success to show.
        state = StatusLine::Settings::Failed;
        text = Text(FormatText(TextTable.tc_state_unsaved, {lastApplyTime_.toStdU16String()}));
    } else if (lastApply_ == StatusLine::Settings::Applied) {
        state = StatusLine::Settings::Applied;
        text = Text(FormatText(TextTable.tc_state_applied, {lastApplyTime_.toStdU16String()}));
    } else if (!reloadedAt_.isEmpty()) {
        // What the files hold now is shown; whether the mouse has it, the other program knows.
        text = Text(FormatText(TextTable.tc_state_reloaded, {reloadedAt_.toStdU16String()}));
    }
    status_.SetSettings(state, text);
    if (status_.accessibleName() != loggedStatus_) {
        loggedStatus_ = status_.accessibleName();
        Log("Status: %s", loggedStatus_.toUtf8().constData());
    }
    applyButton_.SetMarked(state == StatusLine::Settings::Unapplied ||
                           state == StatusLine::Settings::Failed);
}

bool CVelmarDlg::HidesToTray() const {
    return (AppOptions.TrayIcon == 1 || AppOptions.TrayIcon == 3) && tray_.HostPresent();
}

void CVelmarDlg::OnRestore() {
    if (ShowMessage(this, Text(TextTable.tc_msg5)) != IDOK || !pFile) return;
    ResetProfile(*pFile);
    RefreshPages();
    UpdateStatus();
}

void CVelmarDlg::Apply() {
    if (!DeviceOpen() && AppOptions.GoWithNoDev == 0) {
        if (!TellOpenFailure(true)) ShowMessage(this, Text(TextTable.tc_msg15));
        return;
    }
    if (m_usb.CountDevices() > 1) {
        ShowMessage(this, Text(TextTable.tc_msg36));
        return;
    }
    // Every page stores what it shows, as it would had it been shown.
    BuildPages(kProfilePages);
    pages_.StoreToProfile(pFile);
    CommitMacroEdits();
    if (Recording()) {
        ShowMessage(this, Text(TextTable.tc_msg10));
        return;
    }
    if (!pFile) return;
    if (worker_.Running()) {
        // Two workers would share the device link: the one writing now finishes first.
        ShowMessage(this, Text(TextTable.tc_apply_busy));
        return;
    }

    // The macros the mouse gets are in mac.dct before pro.dct names them: however the program
    // ends from here on, the stored profiles never name a macro the stored list lacks.
    applying_ = true;
    applySaveFailed_ = false;
    pages_.SaveMacroList();
    CProgressDlg progress(this);
    PrepareForApply(progress);
    worker_.Start(&m_usb, *pFile, MacroList,
                  [this, slot = currentProfile_, sent = SettingsSnapshot()](bool applied) {
                      AfterApply(applied, slot, sent);
                  });
    progress.DoModal();
    // However the dialog ended, the profiles and the current choice are kept.
    if (!profilesReadOnly_) {
        bool saved = SaveProfiles();
        NoteSave("pro.dct", saved, errno);
        if (saved) storedProfiles_ = ProfilesSnapshot();
        saved = SaveCurrentId();
        NoteSave("curid.dct", saved, errno);
    }
    applying_ = false;
    UpdateStatus();
    if (!worker_.Running()) TellPendingSaveFailures();
}

std::string CVelmarDlg::DataFilePath(const char* name) const {
    return platform::ToUtf8(platform::DataFolder()) + name;
}

std::vector<uint8_t> CVelmarDlg::ProfilesSnapshot() const {
    std::vector<uint8_t> out;
    for (const auto& stored : ProfileList) {
        ProfileData profile = *stored;
        if (stored.get() == pFile) pages_.WriteControls(profile);
        AppendBytes(out, profile);
    }
    return out;
}

bool CVelmarDlg::HasUnsavedEdits() const {
    if (pages_.macroEditor && pages_.macroEditor->HasPendingSave()) return true;
    return profilesPrepared_ && ProfilesSnapshot() != storedProfiles_;
}

void CVelmarDlg::OnDataFilesChanged(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        Log("%s was changed by another program", path.c_str());
        externalChanges_.insert(path);
    }
    TakeExternalChanges();
}

void CVelmarDlg::TakeExternalChanges() {
    if (externalChanges_.empty()) return;
    // An apply writes the files itself and a recording edits a macro: the change is looked at
    // again once they are over.
    if (applying_ || worker_.Running() || Recording()) {
        externalRetry_.start();
        return;
    }
    const std::set<std::string> changed = std::move(externalChanges_);
    externalChanges_.clear();
    if (HasUnsavedEdits()) {
        // The user's edits stand; their apply or the macro page's next save writes over the
        // other program's change.
        Log("Edits not saved yet: the change on disk is not read");
        if (!toldExternalChange_) {
            toldExternalChange_ = true;
            ShowMessage(this, Text(TextTable.tc_files_changed_kept));
        }
        return;
    }
    const std::string macros = DataFilePath("mac.dct");
    if (changed.count(macros)) {
        // Read only when it can be: the list in memory is not traded for an empty one.
        if (CheckMacroFile().status != DataFileLoad::Status::Unreadable) {
            LoadMacros();
            if (pages_.macroEditor) pages_.macroEditor->ReloadMacroList();
        }
        dataWatch_.Acknowledge(macros);
    }
    // pro.dct and curid.dct are read by every showing; a hidden window reads them when shown.
    if (profilesPrepared_ &&
        (changed.count(DataFilePath("pro.dct")) || changed.count(DataFilePath("curid.dct")))) {
        PrepareProfiles();
        dataWatch_.Acknowledge(DataFilePath("pro.dct"));
        dataWatch_.Acknowledge(DataFilePath("curid.dct"));
    } else {
        RefreshPages();
    }
    toldExternalChange_ = false;
    lastApply_ = StatusLine::Settings::Unchanged;
    applySaveFailed_ = false;
    failedSnapshot_.clear();
    reloadedAt_ = QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat);
    Log("Read again after a change on disk");
    UpdateStatus();
}

void CVelmarDlg::TellPendingSaveFailures() {
    // Once the saves are done and the worker has ended: only then is it known whether the
    // mouse has the settings the files lack.
    const bool mouseHasThem = lastApply_ == StatusLine::Settings::Applied;
    const auto failures = std::move(pendingSaveFailures_);
    pendingSaveFailures_.clear();
    for (const auto& [file, error] : failures)
        TellSaveFailure(file, error,
                        mouseHasThem ? TextTable.tc_save_kept_applied : TextTable.tc_save_kept);
}

void CVelmarDlg::NoteSave(const char* file, bool saved, int error) {
    if (saved) {
        toldSaveFailures_.erase(file);
        return;
    }
    Log("%s was not saved, err=%d", file, error);
    if (applying_) {
        // Told when the apply is over, with what the mouse got.
        applySaveFailed_ = true;
        pendingSaveFailures_.emplace_back(file, error);
        return;
    }
    TellSaveFailure(file, error, TextTable.tc_save_kept);
}

void CVelmarDlg::TellSaveFailure(const std::string& file, int error, const std::u16string& kept) {
    if (!toldSaveFailures_.insert(file).second) return;  // told already, and not saved since
    const std::u16string path = platform::DataFolder() + platform::ToUtf16(file);
    const std::u16string reason = platform::ToUtf16(std::strerror(error ? error : EIO));
    ShowMessage(this, Text(FormatText(TextTable.tc_save_failed, {path, reason, kept})));
}

void CVelmarDlg::FlushSaves() {
    // Told here, while the window can still say so; the saves at its end only log.
    pages_.SaveMacroList();
}

void CVelmarDlg::AfterApply(bool applied, int slot, std::vector<uint8_t> sent) {
    lastApplyTime_ = QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat);
    if (applied) {
        // The mouse has this slot's settings as they were sent; other slots are compared with
        // what pro.dct holds now when they are next shown.
        lastApply_ = StatusLine::Settings::Applied;
        baselines_ = {};
        if (slot >= 0 && slot < 5) baselines_[static_cast<size_t>(slot)] = std::move(sent);
        appliedSlot_ = slot;
        failedSnapshot_.clear();
    } else {
        lastApply_ = StatusLine::Settings::Failed;
        failedSnapshot_ = std::move(sent);
        failedSlot_ = slot;
    }
    UpdateStatus();
    if (!applying_) TellPendingSaveFailures();
    // Device changes that came while the worker used the device link.
    while (!pendingDeviceChanges_.empty() && !worker_.Running()) {
        const uint32_t event = pendingDeviceChanges_.front();
        pendingDeviceChanges_.pop_front();
        OnDeviceChange(event);
    }
}

bool CVelmarDlg::PreTranslateKey(const KeyMessage& key) {
    if (Recording()) {
        pages_.macroEditor->KeyEventAt(SideSpecificKey(key.vk, key.keyData),
                                       key.IsRelease() ? 0x80 : 0, keyTimestamp_, keyAutoRepeat_);
        return true;
    }
    return SkinDialog::PreTranslateKey(key);
}

bool CVelmarDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return SkinDialog::eventFilter(watched, event);
    const auto* key = static_cast<const QKeyEvent*>(event);
    keyTimestamp_ = key->timestamp();
    keyAutoRepeat_ = key->isAutoRepeat();
    const bool consumed = SkinDialog::eventFilter(watched, event);
    // A key given to the filter by other means has neither.
    keyTimestamp_ = 0;
    keyAutoRepeat_ = false;
    return consumed;
}

intptr_t CVelmarDlg::onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case kMsgTrayNotify:
            if (lParam == WM_LBUTTONDBLCLK) ShowCommand();
            // A right click (517): the tray opens the icon's own menu, which brings this window
            // forward first.
            return 1;
        case kMsgMenuChoice:
            CloseMenu();
            if (lParam == 1) OnProfileMenu(wParam);
            return 1;
        case kMsgDeviceEvent:
            OnDpiNotification(wParam);
            return 1;
        case WM_DEVICECHANGE: {
            // Every HID device's comings and goings arrive: only the mouse's count.
            if (IsOurDevicePath(m_usb.TakeDevicePath(lParam)))
                OnDeviceChange(static_cast<uint32_t>(wParam));
            return 0;
        }
        case WM_COMMAND:
            if (wParam == kCmdShow)
                ShowCommand();
            else if (wParam == kCmdQuit) {
                FlushSaves();
                PostMessage(this, WM_CLOSE, 0, 0);
            }
            return 0;
        default:
            return SkinDialog::onMessage(msg, wParam, lParam);
    }
}

void CVelmarDlg::OnLeftPress(const QPoint& pos) {
    CloseMenu();
    if (ProfileMenuArea().contains(pos)) {
        // The menu takes the mouse; a window move started now would fight it for the pointer.
        OpenProfileMenu();
        return;
    }
    StartDrag();
}

void CVelmarDlg::OpenProfileMenu(const QPoint* position) {
    MenuExItem items[2] = {};
    SetMenuItem(items[0], kMenuExTopLevel, 1, TextTable.tc_msg32);
    SetMenuItem(items[1], kMenuExTopLevel, 2, TextTable.tc_msg33);
    OpenMenu(this, 130, position, 1, items, 2);
}

void CVelmarDlg::OnProfileMenu(uintptr_t command) {
    BuildPages(kProfilePages);
    if (command == 1) {
        // The export takes the macros as the macro page shows them; mac.dct gets them too.
        pages_.SaveMacroList();
        ExportProfileWithDialog(this);
    } else if (command == 2) {
        CommitMacroEdits();
        const ProfileFileResult imported = ImportProfileWithDialog(this);
        if (!imported.done) return;
        if (imported.MacroListChanged() && pages_.macroEditor)
            pages_.macroEditor->ReloadMacroList();
        RefreshPages();
        storedProfiles_ = ProfilesSnapshot();
        UpdateStatus();
    }
}

void CVelmarDlg::OnDeviceChange(uint32_t event) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    if (worker_.Running()) {
        // The device link is in the worker's hands; the change is handled when it is done.
        pendingDeviceChanges_.push_back(event);
        return;
    }
    if (event == DBT_DEVICEARRIVAL)
        OnDeviceArrival();
    else
        OnDeviceRemoval();
    UpdateStatus();
}

void CVelmarDlg::OnDeviceArrival() {
    Log("Device IN");
    bool found = false;
    for (int i = 0; i < kArrivalTries && !found; ++i) {
        platform::Sleep(kArrivalWaitMs);
        found = m_usb.FindDev();
    }
    if (!found) {
        TellOpenFailure(false);
        return;
    }
    if (pFile && pFile->Sensor != AppOptions.Sensor) {
        Log("Init UI Layout for 0x%x", unsigned(AppOptions.Sensor));
        RebaseProfiles(AppOptions.Sensor);
        pages_.LayOutAndShow(pFile);
    }
}

void CVelmarDlg::OnDeviceRemoval() {
    Log("Device OUT");
    m_usb.ClearHandle();
    // Without a tray host a hidden window could not be brought back: it stays, and says so.
    if (AppOptions.TrayIcon == 1 && tray_.HostPresent())
        hide();
    else
        tray_.ShowBalloon(Text(TextTable.tc_msg15));
}

bool CVelmarDlg::TellOpenFailure(bool always) {
    const CUSBDriver::OpenFailure& failure = m_usb.LastOpenFailure();
    if (failure.error == 0) return false;
    const std::string told = failure.node + ":" + std::to_string(failure.error);
    if (always || told != toldOpenFailure_) {
        toldOpenFailure_ = told;
        Log("The mouse at %s cannot be opened, err=%d", failure.node.c_str(), failure.error);
        const std::u16string advice = platform::ToUtf16(OpenFailureAdvice(failure));
        // Asked for (Apply, the status line), it is told whatever else is open; told on the
        // mouse's arrival, it is a device event's message like any other.
        if (always)
            platform::ShowMessageBox(advice, u"Warning");
        else
            ShowDeviceMessage(advice, u"Warning", platform::MessageIcon::Warning);
    }
    return true;
}

void CVelmarDlg::OnDpiNotification(uintptr_t wParam) {
    const auto value = static_cast<uint32_t>(wParam);
    const int kind = (value >> 12) & 0xF;
    static constexpr int kKindSensors[] = {0x5050, 0x3050, 0x9800, 0x3320, 0x3330};
    if (kind < 1 || kind > 5) return;
    if ((value & 0xFF) != 0x80) return;
    const size_t x = (value >> 16) & 0xFF, y = (value >> 24) & 0xFF;
    const std::span<const int32_t> list = GetSensorDpiList(kKindSensors[kind - 1]);
    if (x >= list.size() || y >= list.size()) {
        ShowDeviceMessage(u"Stage wrong", platform::ApplicationName(), platform::MessageIcon::None);
        return;
    }
    char text[64];
    if (kind == 3)
        std::snprintf(text, sizeof text, "DPI  X:%d  Y:%d", int(list[x]), int(list[y]));
    else
        std::snprintf(text, sizeof text, "DPI  %d", int(list[x]));
    tray_.ShowBalloon(QString::fromUtf8(text));
}

void CVelmarDlg::ShowDeviceMessage(const std::u16string& text, const std::u16string& title,
                                   platform::MessageIcon icon) {
    // The box runs an event loop of its own, in which the mouse's next reports arrive: while
    // one is open, the others only go to the log.
    if (deviceMessageOpen_) {
        Log("Not shown while another device message is open: %s", platform::ToUtf8(text).c_str());
        return;
    }
    deviceMessageOpen_ = true;
    platform::ShowMessageBox(text, title, icon);
    deviceMessageOpen_ = false;
}

void CVelmarDlg::SessionEnding() {
    worker_.Wait();
    // Through the macro page, which read the list and knows whether mac.dct may be written;
    // without the page no list was read, and none is written over the file.
    pages_.SaveMacroList();
    LogClose();
}

void CVelmarDlg::closeEvent(QCloseEvent* event) {
    // The window manager's close ends the dialog like WM_CLOSE, once the user has agreed to
    // lose what is not applied yet.
    if (!MayDiscardChanges()) {
        event->ignore();
        return;
    }
    FlushSaves();
    event->accept();
    reject();
}

}  // namespace velmar
