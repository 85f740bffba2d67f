#pragma once
// The report rate and pointer panel on the right of the button page: sliders for the report
// rate, pointer speed, scroll lines and double-click time, checks for enhanced precision and
// scrolling one screen at a time. Its controls are children of the page, which draws its texts
// and routes its clicks and slider reports here; it edits only the profile it is given.
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <array>

#include "config/sensors.h"
#include "gui/controls/png_btn.h"
#include "gui/controls/png_slider.h"
#include "model/profile.h"

class QPainter;

namespace velmar {

class RatePanel {
  public:
    // The sliders' identifiers, the lParam of their reports.
    static constexpr int kRateId = 128;
    static constexpr int kSpeedId = 129;
    static constexpr int kDoubleClickId = 130;
    static constexpr int kScrollId = 132;

    explicit RatePanel(QWidget* page) : page_(page) {}

    // The two checks, then (after the page's key buttons) the four sliders with the values a
    // page starts with. background is the page's, the backdrop of every control.
    void CreateChecks(const QImage* background);
    void CreateSliders(const QImage* background, const QImage* thumb);
    // Gives the report rate slider the sensor's rates and sets it to the first. False, after
    // "Rate Num is wrong!", when the sensor offers fewer than two or more than four rates.
    bool SetUpForSensor(const SensorCfg* sensor);

    void Show(const ProfileData& profile);
    void Store(ProfileData& profile) const;

    // A click on one of the checks inverts it; false for any other sender.
    bool OnCommand(QWidget* sender);
    // A slider report: the slider's value text follows. False for an identifier of no slider.
    bool OnSliderReport(int value, int identifier);

    // Labels above the sliders and beside the checks, and the value texts under the sliders.
    void PaintLabels(QPainter& p, const QFont& font) const;
    void PaintValues(QPainter& p, const QFont& font) const;

    CPngHSliderBar& RateSlider() { return sliders_[0]; }
    CPngHSliderBar& SpeedSlider() { return sliders_[1]; }
    CPngHSliderBar& ScrollSlider() { return sliders_[2]; }
    CPngHSliderBar& DoubleClickSlider() { return sliders_[3]; }
    CPngBtn& PrecisionCheck() { return precisionCheck_; }
    CPngBtn& OneScreenCheck() { return oneScreenCheck_; }
    // The value text under a slider (by identifier); empty until it first reports.
    QString ValueText(int identifier) const;
    // Where a slider's value text is drawn, in page pixels.
    static QRect ValueTextRect(int identifier);

  private:
    int SliderIndex(int identifier) const;

    QWidget* page_;
    CPngBtn precisionCheck_;
    CPngBtn oneScreenCheck_;
    // Report rate, pointer speed, scroll lines, double-click time.
    std::array<CPngHSliderBar, 4> sliders_;
    std::array<QString, 4> valueTexts_;
};

}  // namespace velmar
