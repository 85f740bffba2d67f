#pragma once
// CAdvDlg, the advanced page: the DPI stages of the current profile in the left panel (per
// stage a two-thumb slider for X and Y, an enable check and a colour swatch; for two sensors a
// check that splits X and Y), the lighting panel in the right one. Every change goes into the
// current profile at once; apply sends it to the mouse.
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "config/sensors.h"
#include "gui/controls/colour_swatch.h"
#include "gui/controls/png_btn.h"
#include "gui/controls/png_slider.h"
#include "gui/controls/skin_window.h"
#include "gui/pages/lighting_panel.h"
#include "gui/pages/settings_pages.h"

namespace velmar {

// Where the rows of the DPI stages stand for a stage count and a row pitch (page pixels).
struct DpiRowGeometry {
    int stageCount = 0;
    int pitch = 62;

    int Top(int row) const { return 69 + row * pitch; }
    QRect Slider(int row) const { return QRect(110, Top(row), 344, 36); }
    QRect StageCheck(int row) const { return QRect(45, Top(row) + 9, 17, 17); }
    QRect Swatch(int row) const { return QRect(77, Top(row) + 9, 18, 18); }
    // Below the last shown row.
    QRect XYCheck() const { return QRect(200, Top(stageCount - 1) + 36 + 15, 17, 17); }
    // The value of a row, or its X and Y values while X and Y are apart.
    QRect ValueText(int row) const { return QRect(464, Top(row) + 9, 80, 18); }
    QRect XText(int row) const { return QRect(462, Top(row), 82, 14); }
    QRect YText(int row) const { return QRect(462, Top(row) + 22, 82, 14); }
};

// The slider layout of a sensor: its bar image and the number of stops, which is the length of
// the sensor's DPI list. None for a sensor the page has no layout for.
struct DpiBarLayout {
    QString barImage;
    int stops;
};
std::optional<DpiBarLayout> DpiBarLayoutFor(int sensorCode);
// The centre of stop k (0 ... stops - 1) in slider pixels: every layout runs from 10 to 330.
int DpiStopX(int k, int stops);
// The number shown for a DPI value: its alias for the configured sensor, else the value.
int DisplayedDpi(int value);

class CAdvDlg : public SkinWindow, public ProfileEditor {
  public:
    static constexpr int kRows = 6;
    static constexpr int kFirstSliderId = 131;

    // A page made after the start (startTold) does not tell again what its setting up told
    // then: a sensor without a layout.
    explicit CAdvDlg(QWidget* parent = nullptr, bool startTold = false);
    ~CAdvDlg() override;

    // Whether the configured sensor has a layout of DPI rows; "Sensor invalid" when not.
    static bool CheckSensorLayout();
    // Rebuilds the rows for the configured sensor; "Sensor invalid" for a sensor without a
    // layout, which keeps the rows as they are. Leaves the profile alone.
    void LayoutForSensor() override;
    // Logs the profile, then shows it.
    void ShowProfile(ProfileData* profile) override;
    // Shows the profile in the controls without the log line.
    void Show(const ProfileData& profile);
    void StoreToProfile(ProfileData* profile) override;
    void WriteControls(ProfileData& profile) override;

    intptr_t onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    void onCommand(QWidget* sender) override;

    const DpiRowGeometry& Geometry() const { return geometry_; }
    CPngHSliderBarEx& Slider(int row) { return sliders_[static_cast<size_t>(row)]; }
    CPngBtn& StageCheck(int row) { return stageChecks_[static_cast<size_t>(row)]; }
    CColorDlg& Swatch(int row) { return swatches_[static_cast<size_t>(row)]; }
    CPngBtn& XYCheck() { return xyCheck_; }
    CLightingPanel& Lighting() { return lighting_; }

    // What a row shows beside its slider: "X = x" and "Y = y" while its X and Y are apart,
    // else the one value; each value as its alias when it has one.
    QStringList RowTexts(int row) const;

  protected:
    void PaintOver(QPainter& painter) override;
    void OnLeftPress(const QPoint& pos) override;

  private:
    // The right edge of the left panel's frame.
    static constexpr int kLeftFrameRight = 530;

    void CreateSlider(int row, const QRect& rect);
    // The layout itself, once the sensor is known to have one.
    void LayOut(const DpiBarLayout& layout);
    void UpdateRowTexts(int row);
    void OnStageCheck(int row);
    void OnXYCheck();

    QImage thumbX_, thumbY_, plus_;
    std::array<CPngHSliderBarEx, kRows> sliders_;
    std::array<CPngBtn, kRows> stageChecks_;
    std::array<CColorDlg, kRows> swatches_;
    CPngBtn xyCheck_;
    CLightingPanel lighting_;
    QFont font_;
    DpiRowGeometry geometry_;
};

}  // namespace velmar
