/*
 * Builds and drives the rate panel's controls on the button page. CreateChecks and CreateSliders
 * make the two skinned checks and four sliders as children of the page and register painted texts
 * for screen readers; SetUpForSensor later gives the rate slider the sensor's bar image, stops and
 * rates. Show and Store move values between a profile and the controls. The page forwards clicks
 * to OnCommand and slider reports to OnSliderReport, which rewrites the value text that
 * PaintValues and PaintLabels draw. kSliderRects, kSliderIds, sliders_ and valueTexts_ are
 * parallel: index 0 to 3 is rate, speed, scroll, double-click in each.
 */
#include "gui/pages/rate_panel.h"

#include <QPainter>
#include <vector>

#include "config/options.h"
#include "gui/controls/accessible_controls.h"
#include "gui/pages/page_text.h"
#include "gui/platform/gui_message_box.h"
#include "platform/message_box.h"
#include "text/text_table.h"

namespace velmar {

namespace {

// The sliders' rectangles in page pixels, given by their edges, in the order of kSliderIds and
// sliders_.
const QRect kSliderRects[4] = {
    EdgeRect{608, 104, 877, 122}.ToQRect(), EdgeRect{608, 197, 877, 215}.ToQRect(),
    EdgeRect{608, 310, 877, 328}.ToQRect(), EdgeRect{608, 425, 877, 443}.ToQRect()};
const int kSliderIds[4] = {RatePanel::kRateId, RatePanel::kSpeedId, RatePanel::kScrollId,
                           RatePanel::kDoubleClickId};
const QRect kPrecisionCheckRect = EdgeRect{613, 225, 630, 242}.ToQRect();
const QRect kOneScreenCheckRect = EdgeRect{613, 338, 630, 355}.ToQRect();
const QPoint kBarOffset(0, 2);

// Stops first + k * spacing, k = 0 ... count - 1.
std::vector<int> Stops(int count, int first, int spacing) {
    // Example: Stops(4, 11, 83) gives 11, 94, 177, 260; a count of zero or less gives an empty
    // list.
    std::vector<int> stops;
    for (int k = 0; k < count; ++k)
        stops.push_back(first + k * spacing);
    return stops;
}

QString Text(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// Loads the bar image and makes the slider a visible child of page over rect with stops
// 1 ... count. False, and no slider, when the bar image or the thumb is missing.
bool SetUpSlider(CPngHSliderBar& slider, QWidget* page, const QImage* backdrop, const QImage* thumb,
                 int count, int identifier, const QString& barFile, const QRect& rect) {
    const QImage bar = LoadSkinImage(barFile);
    if (bar.isNull()) return false;
    if (!slider.Create(page, rect, thumb)) return false;
    slider.SetBarImage(&bar, bar.rect());
    // The slider and its thumb get the same range, so a stop number means the same to both.
    slider.SetRange(1, count);
    slider.Thumb().SetRange(1, count);
    slider.SetIdentifier(identifier);
    slider.SetBarOffset(kBarOffset);
    slider.SetBackdrop(backdrop);
    return true;
}

// Gives the slider another bar image; a missing one leaves the old.
void ReplaceBarImage(CPngHSliderBar& slider, const QString& barFile) {
    const QImage bar = LoadSkinImage(barFile);
    if (!bar.isNull()) slider.SetBarImage(&bar, bar.rect());
}

}  // namespace

void RatePanel::CreateChecks(const QImage* background) {
    // Read once; a later change of the option does not reach checks already made.
    const bool tips = AppOptions.BtnTips != 0;
    for (auto [check, rect] : {std::pair{&precisionCheck_, kPrecisionCheckRect},
                               std::pair{&oneScreenCheck_, kOneScreenCheckRect}})
        CreateSkinButton(*check, page_, background, "check_nr.png", "check_ov.png", "check_dn.png",
                         true, false, tips, nullptr, nullptr, rect);
    // The texts painted beside the checks name them for screen readers.
    for (auto [check, label] : {std::pair{&precisionCheck_, &TextTable.tc_adv_str5},
                                std::pair{&oneScreenCheck_, &TextTable.tc_adv_str4}}) {
        // Each painted label starts 8 pixels right of its check, 212 wide and as high as the
        // check. The lambda dereferences the table entry on every call, so it yields the entry's
        // current text.
        const QRect g = check->geometry();
        AddPaintedText(
            page_, QRect(g.x() + g.width() + 8, g.y(), 212, g.height()),
            [label] { return Text(*label); }, check);
    }
}

void RatePanel::CreateSliders(const QImage* background, const QImage* thumb) {
    // The rate slider starts with four stops and the four-stop bar, before any sensor is known;
    // SetUpForSensor later resizes it to the sensor's rate count.
    SetUpSlider(RateSlider(), page_, background, thumb, 4, kRateId, "bar2_4.png", kSliderRects[0]);
    const std::span<const int> speeds = PointerSpeedValues();
    const std::span<const int> doubleClickTimes = DoubleClickTimeValues();
    SetUpSlider(SpeedSlider(), page_, background, thumb, static_cast<int>(speeds.size()), kSpeedId,
                "bar2_11.png", kSliderRects[1]);
    SetUpSlider(ScrollSlider(), page_, background, thumb, 10, kScrollId, "bar2_10.png",
                kSliderRects[2]);
    SetUpSlider(DoubleClickSlider(), page_, background, thumb, 10, kDoubleClickId, "bar2_10.png",
                kSliderRects[3]);

    // Position tables place the thumb at each stop and value tables map each stop to a value. The
    // scroll slider gets stops 14, 41, ..., 257 but no value table, so its value is the stop
    // number 1 to 10 itself, which Store writes as wheel lines.
    SpeedSlider().Thumb().SetPositionTable(Stops(static_cast<int>(speeds.size()), 14, 24));
    SpeedSlider().Thumb().SetValueTable(speeds);
    SpeedSlider().SetValue(2, true);
    DoubleClickSlider().Thumb().SetPositionTable(
        Stops(static_cast<int>(doubleClickTimes.size()), 14, 27));
    DoubleClickSlider().Thumb().SetValueTable(doubleClickTimes);
    DoubleClickSlider().SetValue(200, true);
    ScrollSlider().Thumb().SetPositionTable(Stops(10, 14, 27));
    ScrollSlider().SetValue(3, true);

    // The labels above the sliders name them and the texts under them are their values, for
    // screen readers.
    const std::u16string* labels[4] = {&TextTable.tc_adv_str6, &TextTable.tc_adv_str2,
                                       &TextTable.tc_adv_str3, &TextTable.tc_adv_str1};
    // Each slider's name is a painted text 28 pixels above it; its value text lambda captures this
    // and i, so it reads valueTexts_ as it is when called, empty until the slider first reports.
    for (int i = 0; i < 4; ++i) {
        const QRect& s = kSliderRects[i];
        const std::u16string* label = labels[i];
        CPngHSliderBar* slider = &sliders_[static_cast<size_t>(i)];
        AddPaintedText(
            page_, QRect(s.x(), s.y() - 28, 200, 20), [label] { return Text(*label); }, slider);
        AddPaintedText(
            page_, ValueTextRect(kSliderIds[i]),
            [this, i] { return valueTexts_[static_cast<size_t>(i)]; }, nullptr, slider);
    }
}

bool RatePanel::SetUpForSensor(const SensorCfg* sensor) {
    // A null sensor gives count 0 and ends in the default branch, so sensor is dereferenced only
    // after a count of 2, 3 or 4.
    const int count = sensor ? OfferedRateCount(*sensor) : 0;
    const char* barFile = nullptr;
    int spacing = 0;
    // Spacing keeps the last stop near the same right end: 2 rates give stops 11 and 260, 3 give
    // 11, 136, 261, 4 give 11, 94, 177, 260.
    switch (count) {
        case 2:
            barFile = "bar2_2.png", spacing = 249;
            break;
        case 3:
            barFile = "bar2_3.png", spacing = 125;
            break;
        case 4:
            barFile = "bar2_4.png", spacing = 83;
            break;
        default:
            platform::ShowMessageBox(u"Rate Num is wrong!", platform::ApplicationName());
            return false;
    }
    CPngHSliderBar& slider = RateSlider();
    slider.SetRange(1, count);
    slider.Thumb().SetRange(1, count);
    ReplaceBarImage(slider, QString::fromLatin1(barFile));
    slider.Thumb().SetPositionTable(Stops(count, 11, spacing));
    // The value table is the first count entries of sensor->Rates, so the slider's value is a rate
    // from then on and Store starts writing it.
    slider.Thumb().SetValueTable(std::span<const int>(sensor->Rates, static_cast<size_t>(count)));
    slider.SetValue(sensor->Rates[0], true);
    return true;
}

void RatePanel::Show(const ProfileData& profile) {
    RateSlider().SetValue(profile.ReportRate, true);
    SpeedSlider().SetValue(profile.WinMouse.PointerSpeed, true);
    DoubleClickSlider().SetValue(profile.WinMouse.DoubleClickTime, true);
    precisionCheck_.SetCheck(profile.WinMouse.EnhancePrecision != 0);
    // A wheel-lines value of -1 is the one-screen setting; the slider is reset to 3 so it still
    // shows a line count.
    if (profile.WinMouse.WheelLines == -1) {
        ScrollSlider().SetValue(3, true);
        oneScreenCheck_.SetCheck(true);
    } else {
        ScrollSlider().SetValue(profile.WinMouse.WheelLines, true);
        oneScreenCheck_.SetCheck(false);
    }
}

void RatePanel::Store(ProfileData& profile) const {
    // Until the slider has the sensor's rates (a sensor without a usable rate list never gives
    // it any), its value is a bare stop number, not a rate: the stored rate stays.
    const CPngHSliderBar& rate = sliders_[0];
    if (!rate.Thumb().ValueTable().empty()) profile.ReportRate = rate.CurrentValue();
    profile.WinMouse.EnhancePrecision = precisionCheck_.GetCheck() ? 1 : 0;
    profile.WinMouse.PointerSpeed = sliders_[1].CurrentValue();
    profile.WinMouse.DoubleClickTime = sliders_[3].CurrentValue();
    // A checked one-screen box writes -1 and the scroll slider's value is not stored.
    profile.WinMouse.WheelLines = oneScreenCheck_.GetCheck() ? -1 : sliders_[2].CurrentValue();
}

bool RatePanel::OnCommand(QWidget* sender) {
    for (CPngBtn* check : {&precisionCheck_, &oneScreenCheck_})
        if (sender == check) {
            // A click only flips the check's own state; the profile changes only when Store runs.
            check->SetCheck(!check->GetCheck());
            return true;
        }
    return false;
}

// Linear search over kSliderIds; -1 for an identifier of no slider.
int RatePanel::SliderIndex(int identifier) const {
    for (int i = 0; i < 4; ++i)
        if (kSliderIds[i] == identifier) return i;
    return -1;
}

bool RatePanel::OnSliderReport(int value, int identifier) {
    const int i = SliderIndex(identifier);
    if (i < 0) return false;
    // Report rates are written in hexadecimal digits that read as the rate: 0x125 is 125 Hz.
    valueTexts_[static_cast<size_t>(i)] = identifier == kRateId
                                              ? QString::asprintf("%x Hz", unsigned(value))
                                              : QString::asprintf("%d", value);
    // Only the value text's rectangle is repainted.
    page_->update(ValueTextRect(identifier));
    return true;
}

QString RatePanel::ValueText(int identifier) const {
    const int i = SliderIndex(identifier);
    return i < 0 ? QString() : valueTexts_[static_cast<size_t>(i)];
}

// Static, so it uses only the constant tables: the text sits 80 to 5 pixels in from the slider's
// right edge and 5 to 25 pixels below its bottom. An unknown identifier gives an empty rectangle.
QRect RatePanel::ValueTextRect(int identifier) {
    for (int i = 0; i < 4; ++i)
        if (kSliderIds[i] == identifier) {
            const QRect& s = kSliderRects[i];
            return EdgeRect{s.x() + s.width() - 80, s.y() + s.height() + 5, s.x() + s.width() - 5,
                            s.y() + s.height() + 25}
                .ToQRect();
        }
    return {};
}

void RatePanel::PaintLabels(QPainter& p, const QFont& font) const {
    p.setFont(font);
    const std::u16string* labels[4] = {&TextTable.tc_adv_str6, &TextTable.tc_adv_str2,
                                       &TextTable.tc_adv_str3, &TextTable.tc_adv_str1};
    // A slider's name runs along the slider; a check box's name runs up to the value shown on
    // its row (the slider above it).
    for (int i = 0; i < 4; ++i) {
        const QRect& s = kSliderRects[i];
        DrawWrappedText(p, EdgeRect{s.x(), s.y() - 28, s.x() + s.width(), s.y() - 8}.ToQRect(),
                        Text(*labels[i]));
    }
    const QFontMetrics fm(font);
    const struct {
        QRect check;
        const std::u16string* label;
        int valueSlider;
    } checks[] = {{kPrecisionCheckRect, &TextTable.tc_adv_str5, 1},
                  {kOneScreenCheckRect, &TextTable.tc_adv_str4, 2}};
    for (const auto& c : checks) {
        // The label starts 8 pixels right of the check and ends kTitleGap before where the
        // right-aligned value text of the row begins, so a longer value text leaves the label less
        // room; an empty one lets it run to the value rectangle's right edge less the gap.
        const int left = c.check.x() + c.check.width() + 8;
        const QRect value = ValueTextRect(kSliderIds[c.valueSlider]);
        const int valueLeft = value.x() + value.width() -
                              fm.horizontalAdvance(valueTexts_[static_cast<size_t>(c.valueSlider)]);
        DrawWrappedText(
            p,
            EdgeRect{left, c.check.y(), valueLeft - kTitleGap, c.check.y() + c.check.height()}
                .ToQRect(),
            Text(*c.label));
    }
}

void RatePanel::PaintValues(QPainter& p, const QFont& font) const {
    p.setFont(font);
    // Drawn right-aligned on one line, matching the valueLeft computed in PaintLabels.
    for (int i = 0; i < 4; ++i)
        DrawSingleLine(p, ValueTextRect(kSliderIds[i]), valueTexts_[static_cast<size_t>(i)],
                       Qt::AlignRight);
}

}  // namespace velmar
