#pragma once
// Skinned horizontal sliders. A bar draws its bar image over the part of the owner's background
// it covers and holds thumbs that the user drags or places with a click on the bar; a thumb
// snaps to one of a fixed set of stops (minimum ... maximum). A stop's value is the entry of the
// thumb's value table, or the stop number itself without one; a stop's centre lies at the entry
// of the position table, or evenly spread over the bar without one.
//
// CPngHSliderBar has one thumb (CPngHSlider) and reports with message 2048 (the value, the
// slider's identifier). CPngHSliderBarEx has two (CPngHSliderEx; thumb 1 on top, thumb 2 below)
// that move together unless the bar's separate flag is set, and reports with 2049 (the value,
// thumb number * 65536 + identifier). Every report is posted: thumb to bar, bar to its parent.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <span>

#include "gui/platform/message_event.h"

namespace velmar {

// A single-thumb slider moved or set: wParam the value, lParam the identifier.
constexpr uint32_t kMsgSliderMoved = 2048;
// A thumb of a two-thumb slider moved or set: wParam the value, lParam thumb number * 65536 +
// the low 16 bits of the identifier.
constexpr uint32_t kMsgSliderExMoved = 2049;
// A thumb of a two-thumb slider was let go after a drag, thumb to bar: wParam the stop under
// the mouse, lParam the thumb number.
constexpr uint32_t kMsgSliderExDragged = 2053;

// Value and position tables hold at most this many entries.
constexpr int kSliderTableSize = 100;

// The x (bar pixels) of a stop's centre: the position table's entry, or (barWidth / steps) *
// (stop - minimum) in integers without one.
int SliderStopX(int stop, int barWidth, int minimum, int maximum, std::span<const int> positions);
// The stop nearest to x (bar pixels), limited to minimum ... maximum. With a position table, the
// entry with the smallest distance, the later one on equal distances; without one, the step
// arithmetic in integers, which keeps the lower stop on equal distances.
int SliderNearestStop(int x, int barWidth, int minimum, int maximum,
                      std::span<const int> positions);

// What the thumbs of both sliders share: range, tables, value, drag and painting.
class SliderThumb : public QWidget {
  public:
    SliderThumb();

    // The window behind the bar (not owned, may be null): the part under the thumb, taken in
    // the coordinates of the bar's parent, is drawn before the thumb image.
    void SetBackdrop(const QImage* backdrop) { backdrop_ = backdrop; }
    const QImage* Backdrop() const { return backdrop_; }
    void SetIdentifier(int identifier) { identifier_ = identifier; }
    int Identifier() const { return identifier_; }

    // Range of stops, inclusive; 0 ... 10 until set.
    void SetRange(int minimum, int maximum);
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    // Value of stop s is values[s - minimum]; an empty table makes every stop its own value.
    // Entries beyond kSliderTableSize are dropped.
    void SetValueTable(std::span<const int> values);
    std::span<const int> ValueTable() const { return {values_, size_t(valueCount_)}; }
    // Centre x of stop s in bar pixels is positions[s - minimum]; empty: spread evenly.
    void SetPositionTable(std::span<const int> positions);
    std::span<const int> PositionTable() const { return {positions_, size_t(positionCount_)}; }

    // Moves the thumb to the stop of value and, with notify, reports the new value to the bar.
    // A value the value table lacks changes nothing and reports nothing; a stop outside the
    // range becomes the minimum.
    void SetValue(int value, bool notify);
    // The value of the current stop.
    int CurrentValue() const { return ValueOfStop(currentStop_); }
    int CurrentStop() const { return currentStop_; }
    // The value table's entry for a stop (0 outside the table), or the stop itself.
    int ValueOfStop(int stop) const;
    // The centre x of a stop and the stop nearest to x, in bar pixels with this thumb's tables.
    int StopX(int stop) const;
    int NearestStop(int x, int minimum, int maximum) const;
    bool Dragging() const { return dragging_; }

  protected:
    // Takes the image (a copy; an image without width becomes an empty one) and becomes a
    // visible child of bar at (0, top) in the image's size.
    void CreateThumb(QWidget* bar, const QImage& image, int top);
    // Posts the report of the current value to the bar.
    virtual void Report() = 0;
    // The button was let go over the bar at stop.
    virtual void Released(int stop);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The arrows move a thumb the keyboard reached by one stop (Left and Down down, Right and Up
    // up), Home and End to the ends.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    int BarWidth() const;
    // The stop a key moves to; -1 for other keys.
    int KeyStop(int key) const;

    int valueCount_ = 0;
    int values_[kSliderTableSize] = {};
    int positionCount_ = 0;
    int positions_[kSliderTableSize] = {};
    const QImage* backdrop_ = nullptr;
    int identifier_ = 0;
    QImage image_;
    QPoint pressPoint_;
    int minimum_ = 0;
    int maximum_ = 10;
    int currentStop_ = 0;
    bool dragging_ = false;
};

// The thumb of CPngHSliderBar: reports 2048 (value, identifier) to its bar.
class CPngHSlider : public SliderThumb {
  public:
    // Called by the bar while it is created.
    void Create(int identifier, const QImage& image, QWidget* bar);

  protected:
    void Report() override;
};

// A thumb of CPngHSliderBarEx: reports 2049 (value, number * 65536 + identifier) to its bar, and
// on release after a drag first 2053 (stop, number), so that the other thumb can follow.
class CPngHSliderEx : public SliderThumb {
  public:
    explicit CPngHSliderEx(int number) : number_(number) {}
    int Number() const { return number_; }
    void Create(int identifier, const QImage& image, QWidget* bar, int top);

  protected:
    void Report() override;
    void Released(int stop) override;

  private:
    int number_;
};

// What both bars share: the bar image over the backdrop, identifier, range for clicks.
class SliderBarBase : public QWidget, public MessageTarget {
  public:
    SliderBarBase();

    // The part of image at source becomes the bar image (CutSkinImage); a null image or an empty
    // source leaves the bar without one.
    void SetBarImage(const QImage* image, const QRect& source);
    const QImage& BarImage() const { return barImage_; }
    // Where the bar image is drawn inside the bar; (0, 0) until set.
    void SetBarOffset(const QPoint& offset) {
        barOffset_ = offset;
        update();
    }
    QPoint BarOffset() const { return barOffset_; }
    // The identifier of the reports; the thumbs take it too.
    virtual void SetIdentifier(int identifier) { identifier_ = identifier; }
    int Identifier() const { return identifier_; }
    void SetControlId(int id) { controlId_ = id; }
    int ControlId() const { return controlId_; }
    // The range a click on the bar is turned into a stop with; 0 ... 10 until set. The thumbs
    // have ranges of their own, which their users set to the same values.
    void SetRange(int minimum, int maximum) {
        minimum_ = minimum;
        maximum_ = maximum;
    }
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    // With report-on-set, a click on the bar lets the thumb report; without, the bar reports.
    void SetReportOnSet(bool on) { reportOnSet_ = on; }
    bool ReportOnSet() const { return reportOnSet_; }
    bool IsCreated() const { return created_; }

  protected:
    // Becomes a visible child of parent over rect.
    void CreateBar(QWidget* parent, const QRect& rect);
    // A left click on the bar itself (outside the thumbs), at pos in bar pixels.
    virtual void Clicked(const QPoint& pos) = 0;
    void PostToParent(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    void SetBarBackdrop(const QImage* backdrop) {
        backdrop_ = backdrop;
        update();
    }

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    const QImage* backdrop_ = nullptr;
    QPoint barOffset_;
    int controlId_ = 0;
    int identifier_ = 0;
    QImage barImage_;
    int minimum_ = 0;
    int maximum_ = 10;
    bool reportOnSet_ = false;
    bool created_ = false;
};

class CPngHSliderBar : public SliderBarBase {
  public:
    CPngHSliderBar();

    // Makes the bar a visible child of parent over rect, with its thumb at (0, 0). False, and
    // no bar, when the thumb image has no width.
    bool Create(QWidget* parent, const QRect& rect, const QImage* thumbImage);
    // The window behind the bar, for the bar and its thumb (not owned).
    void SetBackdrop(const QImage* backdrop);
    void SetBarImage(const QImage* image, const QRect& source);
    void SetIdentifier(int identifier) override;

    CPngHSlider& Thumb() { return thumb_; }
    const CPngHSlider& Thumb() const { return thumb_; }
    void SetValue(int value, bool notify) { thumb_.SetValue(value, notify); }
    int CurrentValue() const { return thumb_.CurrentValue(); }

    intptr_t onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

  protected:
    void Clicked(const QPoint& pos) override;

  private:
    CPngHSlider thumb_;
};

class CPngHSliderBarEx : public SliderBarBase {
  public:
    CPngHSliderBarEx();

    // Makes the bar a visible child of parent over rect, thumb 1 at its top and thumb 2 with its
    // bottom on the bar's bottom. When a thumb image has no width, shows "Create slider failed"
    // and makes no bar.
    bool Create(QWidget* parent, const QRect& rect, const QImage* thumb1Image,
                const QImage* thumb2Image);
    // The window behind the bar, for the bar and both thumbs (not owned).
    void SetBackdrop(const QImage* backdrop);
    void SetIdentifier(int identifier) override;

    CPngHSliderEx& Thumb1() { return thumb1_; }
    CPngHSliderEx& Thumb2() { return thumb2_; }
    const CPngHSliderEx& Thumb1() const { return thumb1_; }
    const CPngHSliderEx& Thumb2() const { return thumb2_; }
    // Thumb 1 or 2.
    CPngHSliderEx& Thumb(int number) { return number == 2 ? thumb2_ : thumb1_; }

    // Off: thumb 2 first takes thumb 1's value (reported when report-on-set is on), and from
    // then on the thumbs move together.
    void SetSeparate(bool separate);
    bool Separate() const { return separate_; }

    intptr_t onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

  protected:
    void Clicked(const QPoint& pos) override;

  private:
    // Moves a thumb to a stop of the click, through its value table.
    void MoveToStop(CPngHSliderEx& thumb, int stop);

    CPngHSliderEx thumb1_{1};
    CPngHSliderEx thumb2_{2};
    bool separate_ = false;
};

}  // namespace velmar
