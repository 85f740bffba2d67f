#pragma once
// The skinned push button: one image per state (normal, hover, down, disabled) with the owner's
// background under transparent pixels, an optional caption, a check style for check boxes,
// radio buttons and tabs, and a one-pixel shift while pressed. A click calls the owner's
// onCommand with the button as sender.
#include <QAbstractButton>
#include <QImage>
#include <QRect>
#include <QString>

#include "gui/controls/skin_image.h"

namespace velmar {

class CPngBtn : public QAbstractButton {
  public:
    enum class Face { None, Normal, Hover, Down, Disabled };
    struct Drawing {
        Face face;
        COLORREF textColour;
        bool shifted;
        bool operator==(const Drawing&) const = default;
    };

    explicit CPngBtn(QWidget* parent = nullptr);
    ~CPngBtn() override;

    // Takes the rectangle (x, y, width, height) of each source as that state's image; a missing
    // source or an empty cut-out leaves the state without one. The disabled image is a second
    // cut of the normal source.
    void SetImages(int x, int y, int width, int height, const QImage* normal, const QImage* hover,
                   const QImage* down);
    void SetText(const QString& text, int offset);
    void SetCheck(bool checked);
    bool GetCheck() const { return checked_; }
    void SetToolTip(const QString& text);
    bool HasToolTip() const { return toolTipActive_; }

    void SetTextColours(COLORREF normal, COLORREF hover, COLORREF down);
    void SetCheckStyle(bool on) { checkStyle_ = on; }
    bool CheckStyle() const { return checkStyle_; }
    void SetPressedShift(bool on) { pressedShift_ = on; }
    bool PressedShift() const { return pressedShift_; }
    // The owner's background; not owned. Null for none.
    void SetBackground(const QImage* background) { background_ = background; }
    const QImage* Background() const { return background_; }
    void SetFont(const QFont& font) {
        font_ = font;
        update();
    }
    const QString& Caption() const { return text_; }
    // A shorter caption shown in place of one that would have to be cut (a key combination's
    // keys without the function's name); the whole one is then the tooltip.
    void SetShortCaption(const QString& text) {
        shortText_ = text;
        update();
    }
    // The lines a caption may take: two, or more where the owner leaves room above and below
    // the button for a caption that two lines cannot hold.
    void SetCaptionLines(int lines) {
        captionLines_ = lines;
        update();
    }
    // Pixels at the right end the caption keeps clear of (a drop-down button's arrow).
    void SetCaptionEndRoom(int pixels) {
        captionEndRoom_ = pixels;
        update();
    }
    int TextOffset() const { return textOffset_; }
    bool IsHover() const { return hover_; }
    // A mark in the top right corner: something waits for this button (Apply, with settings
    // that are not applied yet).
    void SetMarked(bool marked);
    bool Marked() const { return marked_; }
    const QImage& Image(Face face) const;

    // Which image, caption colour and shift a state draws with.
    Drawing ChooseDrawing(bool down, bool hover, bool disabled) const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    // Space and Enter click a button the keyboard reached (the focus ring shows).
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    QImage normal_, hoverImage_, down_, disabled_;
    const QImage* background_ = nullptr;
    QString text_;
    QString shortText_;
    int textOffset_ = 0;
    int captionLines_ = 2;
    int captionEndRoom_ = 0;
    COLORREF colourNormal_ = 0xC8C8C8;
    COLORREF colourHover_ = 0x646464;
    COLORREF colourDown_ = 0x000000;
    bool checkStyle_ = false;
    bool checked_ = false;
    bool hover_ = false;
    bool pressedShift_ = false;
    bool toolTipActive_ = false;
    bool marked_ = false;
    bool enterDown_ = false;  // pressed by Enter, clicked when it is let go
    QFont font_;
};

// The room the arrow at the right end of the drop-down images (combo_*.png) takes.
inline constexpr int kComboArrowRoom = 16;

// Loads three skin images and makes the button a child of owner at position's top-left, sized
// to sourceRect (or the whole normal image). False, and no button, when an image is missing.
// Text colours come from the options; withToolTip makes the caption its tooltip too.
bool CreateSkinButton(CPngBtn& button, QWidget* owner, const QImage* background,
                      const QString& normalFile, const QString& hoverFile, const QString& downFile,
                      bool checkStyle, bool pressedShift, bool withToolTip, const QString* text,
                      const QRect* sourceRect, const QRect& position);

// Makes a check-style button at the rectangle (left, top, right, bottom) of owner whose images
// are the same rectangle of three bitmaps that cover the owner. It keeps no background.
void CreateCutButton(CPngBtn& button, QWidget* owner, const QImage* normal, const QImage* hover,
                     const QImage* down, bool withToolTip, const QString* text, int left, int top,
                     int right, int bottom);

}  // namespace velmar
