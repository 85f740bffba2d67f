/*
 * Builds the advanced page: six rows of DPI-stage controls (a two-thumb slider, an enable check
 * and a colour swatch), one check that splits X from Y, and a lighting panel on the right. The
 * constructor makes every slider with a placeholder bar; LayOut then gives each one the configured
 * sensor's stop positions and DPI list, and hides the rows past the usable stage count. Show
 * copies a ProfileData into the controls, and WriteControls reads them back into one. Every slider
 * move, colour choice or check click goes through StoreToProfile(pFile) at once. PaintOver draws
 * the frames, titles and row values, and the same texts are registered for screen readers.
 */
#include "gui/pages/advanced_page.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <span>

#include "config/options.h"
#include "config/sensors.h"
#include "gui/controls/accessible_controls.h"
#include "gui/controls/focus_ring.h"
#include "gui/controls/skin_text.h"
#include "gui/dialogs/menu_library.h"
#include "gui/dialogs/message_dialog.h"
#include "gui/pages/page_text.h"
#include "gui/platform/gui_message_box.h"
#include "platform/message_box.h"
#include "text/text_table.h"

namespace velmar {

namespace {

constexpr QColor kFrameColour(0x34, 0x36, 0x3E);
// Every slider is made with this bar and four stops, and takes its sensor's layout at once.
constexpr int kInitialStops = 4;
const char kInitialBar[] = "bar11.png";

QString Text(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

}  // namespace

// Any code not listed gives nullopt, which CheckSensorLayout reports as "Sensor invalid". Two
// codes share the 21-stop bar.
std::optional<DpiBarLayout> DpiBarLayoutFor(int sensorCode) {
    switch (sensorCode) {
        case 0x3050:
            return DpiBarLayout{QStringLiteral("bar11.png"), 11};
        case 0x5050:
            return DpiBarLayout{QStringLiteral("bar10.png"), 10};
        case 0x9800:
        case 0x3360:
            return DpiBarLayout{QStringLiteral("bar21.png"), 21};
        case 0x3212:
            return DpiBarLayout{QStringLiteral("bar16.png"), 16};
        case 0x3320:
            return DpiBarLayout{QStringLiteral("bar18.png"), 18};
        case 0x3330:
            return DpiBarLayout{QStringLiteral("bar19.png"), 19};
        case 0x3610:
            return DpiBarLayout{QStringLiteral("bar14.png"), 14};
        default:
            return std::nullopt;
    }
}

// Stops are spread evenly from 10 to 330 and rounded to whole pixels. For example, with stops = 4
// and k = 1, 320 / 3 = 106.67 rounds to 107, so the stop sits at 117; k = 3 gives 330. With fewer
// than two stops, the only stop sits at 10.
int DpiStopX(int k, int stops) {
    if (stops < 2) return 10;
    return 10 + static_cast<int>(std::lround(320.0 * k / (stops - 1)));
}

// An alias of 0 means the value has none.
int DisplayedDpi(int value) {
    const int alias = DpiAliasOf(value);
    return alias != 0 ? alias : value;
}

// The lighting panel stores into pFile through this callback, so lighting changes reach the
// profile the same way the page's own controls do. The background is loaded first because
// lighting_.Create, the buttons and the sliders all take its address.
CAdvDlg::CAdvDlg(QWidget* parent, bool startTold)
    : SkinWindow(parent),
      lighting_(this, [this] { StoreToProfile(pFile); }),
      font_(SkinFont(16, 600)) {
    background_ = LoadSkinImage(QStringLiteral("bk_nr.png"));
    thumbX_ = LoadSkinImage(QStringLiteral("slider1.png"));
    thumbY_ = LoadSkinImage(QStringLiteral("slider2.png"));
    plus_ = LoadSkinImage(QStringLiteral("plus.png"));

    lighting_.Create(&background_);

    // Without a sensor config, the geometry keeps zero stages and a pitch of 62. All six rows are
    // still created below and placed by that pitch.
    if (pSensorCfg) geometry_ = {UsableStageCount(*pSensorCfg), pSensorCfg->DpiRowPitch};
    const bool tips = AppOptions.BtnTips != 0;
    for (int k = 0; k < kRows; ++k) {
        CreateSlider(k, geometry_.Slider(k));
        Slider(k).SetReportOnSet(false);
        CreateSkinButton(StageCheck(k), this, &background_, "check_nr.png", "check_ov.png",
                         "check_dn.png", true, false, tips, nullptr, nullptr,
                         geometry_.StageCheck(k));
        CColorDlg& swatch = Swatch(k);
        swatch.setParent(this);
        swatch.setGeometry(geometry_.Swatch(k));
        swatch.identifier = k;
        swatch.colour = 0x0000FF;
        swatch.show();
    }
    CreateSkinButton(xyCheck_, this, &background_, "check_nr.png", "check_ov.png", "check_dn.png",
                     true, false, tips, nullptr, nullptr, geometry_.XYCheck());

    // For screen readers: a row's check, slider and swatch are named after its stage, the texts
    // beside the sliders are their values, the titles and the X/Y label are texts.
    for (int k = 0; k < kRows; ++k) {
        const std::u16string number = QString::number(k + 1).toStdU16String();
        const QString stage = Text(FormatText(TextTable.tc_a11y_stage, {number}));
        StageCheck(k).setAccessibleName(stage);
        Slider(k).setAccessibleName(stage);
        Swatch(k).setAccessibleName(Text(FormatText(TextTable.tc_a11y_stage_colour, {number})));
        // Text i of the row when the row paints that many texts, else none.
        auto rowText = [this, k](qsizetype count, qsizetype i) {
            if (k >= geometry_.stageCount || !Slider(k).IsCreated()) return QString();
            const QStringList texts = RowTexts(k);
            return texts.size() == count ? texts[i] : QString();
        };
        AddPaintedText(
            this, geometry_.ValueText(k), [rowText] { return rowText(1, 0); }, nullptr,
            &Slider(k).Thumb1());
        AddPaintedText(
            this, geometry_.XText(k), [rowText] { return rowText(2, 0); }, nullptr,
            &Slider(k).Thumb1());
        AddPaintedText(
            this, geometry_.YText(k), [rowText] { return rowText(2, 1); }, nullptr,
            &Slider(k).Thumb2());
    }
    const QRect c = geometry_.XYCheck();
    AddPaintedText(
        this, QRect(c.left() + 27, c.top() + 1, 190, 17),
        [] { return SensorHasXYSplit(AppOptions.Sensor) ? Text(TextTable.tc_msg19) : QString(); },
        &xyCheck_);
    AddPaintedText(this, QRect(33, 25, 100, 20), [] { return Text(TextTable.tc_msg22); });
    AddPaintedText(this, QRect(560, 25, 100, 20), [] { return Text(TextTable.tc_msg23); });
    // A page made after the start calls LayOut directly, so it shows no second message. If the
    // sensor has no layout, the rows keep the placeholder bar and four stops.
    if (!startTold) {
        LayoutForSensor();
    } else if (const std::optional<DpiBarLayout> layout = DpiBarLayoutFor(AppOptions.Sensor)) {
        LayOut(*layout);
    }
    // Two panels for the keyboard: the DPI stages on the left, the lighting on the right.
    static constexpr int kPanelSplits[] = {534};
    SetTabColumns(this, kPanelSplits);
}

CAdvDlg::~CAdvDlg() = default;

// If the bar image is missing or Create fails, the slider stays uncreated, which is why every
// later use checks IsCreated. The identifiers 131 to 136 are what onMessage maps back to rows.
void CAdvDlg::CreateSlider(int row, const QRect& rect) {
    const QImage bar = LoadSkinImage(QString::fromLatin1(kInitialBar));
    if (bar.isNull()) return;
    CPngHSliderBarEx& slider = Slider(row);
    if (!slider.Create(this, rect, &thumbX_, &thumbY_)) return;
    slider.SetBarImage(&bar, bar.rect());
    slider.SetRange(1, kInitialStops);
    slider.Thumb1().SetRange(1, kInitialStops);
    slider.Thumb2().SetRange(1, kInitialStops);
    slider.SetIdentifier(kFirstSliderId + row);
    slider.SetBarOffset(QPoint(0, 11));
    slider.SetBackdrop(&background_);
}

bool CAdvDlg::CheckSensorLayout() {
    if (DpiBarLayoutFor(AppOptions.Sensor)) return true;
    platform::ShowMessageBox(u"Sensor invalid", platform::ApplicationName(),
                             platform::MessageIcon::None);
    return false;
}

void CAdvDlg::LayoutForSensor() {
    if (!CheckSensorLayout()) return;
    LayOut(*DpiBarLayoutFor(AppOptions.Sensor));
}

void CAdvDlg::LayOut(const DpiBarLayout& layout) {
    // The geometry is recomputed first, because the stage count and pitch decide which rows are
    // shown and where the checks, swatches and X/Y check move. Without a sensor config no row is
    // shown, but the pitch is kept.
    geometry_ = pSensorCfg ? DpiRowGeometry{UsableStageCount(*pSensorCfg), pSensorCfg->DpiRowPitch}
                           : DpiRowGeometry{0, geometry_.pitch};

    // The stop count comes from the layout and the values from the sensor's list. Thumbs index
    // both tables by stop, so they are expected to have the same length.
    const std::span<const int32_t> dpiList = GetSensorDpiList(AppOptions.Sensor);
    const int n = layout.stops;
    std::vector<int> stops;
    for (int k = 0; k < n; ++k)
        stops.push_back(DpiStopX(k, n));
    const std::vector<int> values(dpiList.begin(), dpiList.end());
    const QImage bar = LoadSkinImage(layout.barImage);

    for (int k = 0; k < kRows; ++k) {
        CPngHSliderBarEx& slider = Slider(k);
        const bool shown = k < geometry_.stageCount;
        if (slider.IsCreated()) {
            for (CPngHSliderEx* thumb : {&slider.Thumb1(), &slider.Thumb2()}) {
                thumb->SetRange(1, n);
                thumb->SetPositionTable(stops);
                thumb->SetValueTable(values);
            }
            slider.SetRange(1, n);
            // Each thumb is reset to the first DPI value. Thumb2 follows only while the row is not
            // split, so a split row keeps its Y thumb where it was. An empty list leaves both
            // thumbs alone.
            if (!values.empty()) {
                slider.Thumb1().SetValue(values.front(), false);
                if (!slider.Separate()) slider.Thumb2().SetValue(values.front(), false);
            }
            if (!bar.isNull()) slider.SetBarImage(&bar, bar.rect());
            slider.setGeometry(geometry_.Slider(k));
            slider.setVisible(shown);
        }
        // The layout turns on exactly the shown rows; the profile's disable flags are applied only
        // by a later Show.
        StageCheck(k).SetCheck(shown);
        StageCheck(k).move(geometry_.StageCheck(k).topLeft());
        StageCheck(k).setVisible(shown);
        Swatch(k).setGeometry(geometry_.Swatch(k));
        Swatch(k).setVisible(shown);
    }
    xyCheck_.move(geometry_.XYCheck().topLeft());
    xyCheck_.setVisible(SensorHasXYSplit(AppOptions.Sensor));
    update();
}

void CAdvDlg::ShowProfile(ProfileData* profile) {
    if (!profile) return;
    DumpConfig(*profile);
    Show(*profile);
}

void CAdvDlg::Show(const ProfileData& shown) {
    const ProfileData* profile = &shown;
    // When unsplit, Thumb2 is first moved to Thumb1's current value before the split is switched
    // off, so the merged thumbs coincide even if s.X is not in the list. When split, Y is set only
    // after separating.
    const bool separate = profile->XYSeparate != 0;
    xyCheck_.SetCheck(separate);
    for (int k = 0; k < kRows; ++k) {
        const DpiStage& s = profile->DPI[k];
        CPngHSliderBarEx& slider = Slider(k);
        if (slider.IsCreated()) {
            // A value the sensor's list lacks leaves its thumb where it is.
            if (!separate) slider.Thumb2().SetValue(slider.Thumb1().CurrentValue(), false);
            slider.SetSeparate(separate);
            if (separate) slider.Thumb2().SetValue(s.Y, false);
            slider.Thumb1().SetValue(s.X, false);
            if (!separate) slider.Thumb2().SetValue(s.X, false);
        }
        Swatch(k).colour = s.Color;
        Swatch(k).update();
        // A check is on only for a shown row whose stage is not disabled.
        StageCheck(k).SetCheck(k < geometry_.stageCount && s.bDisable == 0);
        UpdateRowTexts(k);
    }
    lighting_.Show(*profile);
}

void CAdvDlg::StoreToProfile(ProfileData* profile) {
    if (!profile) return;
    WriteControls(*profile);
    DumpConfig(*profile);
}

void CAdvDlg::WriteControls(ProfileData& profile) {
    // Y is written only while the profile is split: from Thumb2 if the slider itself is separated,
    // else from X. An unsplit profile keeps its old Y.
    profile.XYSeparate = xyCheck_.GetCheck() ? 1 : 0;
    for (int k = 0; k < kRows; ++k) {
        DpiStage& s = profile.DPI[k];
        s.bDisable = StageCheck(k).GetCheck() ? 0 : 1;
        s.Color = Swatch(k).colour;
        // A row without a slider has no value to give.
        const CPngHSliderBarEx& slider = Slider(k);
        if (!slider.IsCreated()) continue;
        s.X = slider.Thumb1().CurrentValue();
        if (profile.XYSeparate)
            s.Y =
                slider.Separate() ? slider.Thumb2().CurrentValue() : slider.Thumb1().CurrentValue();
    }
    // The lighting panel writes its own part last.
    lighting_.Store(profile);
}

QStringList CAdvDlg::RowTexts(int row) const {
    const CPngHSliderBarEx& slider = sliders_[static_cast<size_t>(row)];
    // For example, an unsplit row at 1600 gives {"1600"}, and a split row gives {"X = 1600", "Y =
    // 800"}, each number replaced by its alias if it has one.
    if (!slider.Separate()) return {QString::number(DisplayedDpi(slider.Thumb1().CurrentValue()))};
    return {QStringLiteral("X = %1").arg(DisplayedDpi(slider.Thumb1().CurrentValue())),
            QStringLiteral("Y = %1").arg(DisplayedDpi(slider.Thumb2().CurrentValue()))};
}

// All three areas are repainted because a row may just have switched between one text and two.
void CAdvDlg::UpdateRowTexts(int row) {
    update(geometry_.ValueText(row));
    update(geometry_.XText(row));
    update(geometry_.YText(row));
}

// Antialiasing is turned off only for the frame lines; the restore brings it back before the texts
// are drawn. The right panel spans from width - 374 to width - 10.
void CAdvDlg::PaintOver(QPainter& p) {
    lighting_.PaintImages(p, plus_);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    const QFontMetrics fm(font_);
    const QString leftTitle = Text(TextTable.tc_msg22), rightTitle = Text(TextTable.tc_msg23);
    const int rightX1 = width() - 374, rightX2 = width() - 10;
    const QRect leftTitleRect =
        PanelTitleRect(fm, QRect(33, 25, 100, 20), leftTitle, 10, kLeftFrameRight);
    const QRect rightTitleRect =
        PanelTitleRect(fm, QRect(560, 25, 100, 20), rightTitle, rightX1, rightX2);
    p.setPen(QPen(kFrameColour, 1));
    DrawPanelFrame(p, 10, 35, kLeftFrameRight, 480, leftTitleRect, fm.horizontalAdvance(leftTitle));
    DrawPanelFrame(p, rightX1, 35, rightX2, 480, rightTitleRect, fm.horizontalAdvance(rightTitle));
    p.restore();

    p.setFont(font_);
    p.setPen(ColorFromRef(AppOptions.Txt_clr));
    lighting_.PaintTexts(p);
    DrawSingleLine(p, leftTitleRect, leftTitle, Qt::AlignHCenter);
    DrawSingleLine(p, rightTitleRect, rightTitle, Qt::AlignHCenter);
    if (SensorHasXYSplit(AppOptions.Sensor)) {
        const QRect c = geometry_.XYCheck();
        DrawSingleLine(p, QRect(c.left() + 27, c.top() + 1, 190, 17), Text(TextTable.tc_msg19));
    }
    // A wide substitute font would run "Y = 24000" over the panel's frame: the rows' texts are
    // then all drawn narrower, in the same places.
    std::array<QStringList, kRows> texts;
    // Only shown rows with created sliders are measured. The texts are kept so that RowTexts runs
    // once per row in this paint.
    int widest = 0;
    for (int k = 0; k < geometry_.stageCount; ++k) {
        if (!Slider(k).IsCreated()) continue;
        texts[static_cast<size_t>(k)] = RowTexts(k);
        for (const QString& text : texts[static_cast<size_t>(k)])
            widest = std::max(widest, p.fontMetrics().horizontalAdvance(text));
    }
    // The room is from the X text's left edge to the frame, less 2: 530 - 462 - 2 = 66 px. If any
    // text measures, say, 70 px, every row is drawn condensed, not only the wide one.
    if (widest > kLeftFrameRight - geometry_.XText(0).left() - 2) {
        QFont narrow = p.font();
        narrow.setStretch(QFont::Condensed);
        p.setFont(narrow);
    }
    for (int k = 0; k < geometry_.stageCount; ++k) {
        const QStringList& row = texts[static_cast<size_t>(k)];
        if (row.size() == 2) {
            DrawSingleLine(p, geometry_.XText(k), row[0]);
            DrawSingleLine(p, geometry_.YText(k), row[1]);
        } else if (row.size() == 1) {
            DrawSingleLine(p, geometry_.ValueText(k), row[0]);
        }
    }
}

void CAdvDlg::OnLeftPress(const QPoint&) {
    CloseMenu();
    StartDrag();
}

intptr_t CAdvDlg::onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case kMsgSliderExMoved: {
            // The low 16 bits carry the slider identifier and the high 16 bits the thumb. For
            // example, identifier 133 with thumb 2 repaints row 2's Y text. An identifier outside
            // 131 to 136 is ignored.
            const int row = static_cast<int>(lParam & 0xFFFF) - kFirstSliderId;
            if (row < 0 || row >= kRows) return 0;
            const int thumb = static_cast<int>((lParam >> 16) & 0xFFFF);
            if (!Slider(row).Separate())
                update(geometry_.ValueText(row));
            else
                update(thumb == 2 ? geometry_.YText(row) : geometry_.XText(row));
            StoreToProfile(pFile);
            return 0;
        }
        case kMsgColourChosen:
            StoreToProfile(pFile);
            return 0;
        case kMsgMenuChoice:
            lighting_.OnMenuChoice(wParam, lParam);
            return 0;
        default:
            return SkinWindow::onMessage(msg, wParam, lParam);
    }
}

void CAdvDlg::onCommand(QWidget* sender) {
    CloseMenu();
    // The lighting panel sees each command first; one it handles never reaches the page's checks.
    if (lighting_.OnCommand(sender)) return;
    if (sender == &xyCheck_) {
        OnXYCheck();
        return;
    }
    for (int k = 0; k < kRows; ++k)
        if (sender == &StageCheck(k)) {
            OnStageCheck(k);
            return;
        }
}

void CAdvDlg::OnXYCheck() {
    // On a sensor without the X/Y split the click does nothing. Otherwise the new state is the
    // inverse of the current check; it is set here and applied to every created slider.
    if (!SensorHasXYSplit(AppOptions.Sensor)) return;
    const bool separate = !xyCheck_.GetCheck();
    xyCheck_.SetCheck(separate);
    for (int k = 0; k < kRows; ++k) {
        if (Slider(k).IsCreated()) Slider(k).SetSeparate(separate);
        UpdateRowTexts(k);
    }
    StoreToProfile(pFile);
}

// Unchecking is refused when no other row, hidden rows included, is checked. For example, with
// only row 0 on, clicking it shows the message and leaves it checked. Checking an unchecked row
// always goes through.
void CAdvDlg::OnStageCheck(int row) {
    CPngBtn& check = StageCheck(row);
    if (check.GetCheck()) {
        bool anotherOn = false;
        for (int k = 0; k < kRows; ++k)
            anotherOn = anotherOn || (k != row && StageCheck(k).GetCheck());
        if (!anotherOn) {
            // The mouse needs one stage at least.
            ShowMessage(this, Text(TextTable.tc_msg28));
            return;
        }
    }
    check.SetCheck(!check.GetCheck());
    StoreToProfile(pFile);
}

}  // namespace velmar
