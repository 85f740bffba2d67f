#include "manifest.h"

#include <initializer_list>

#include "art.h"

namespace velmar::skingen {

namespace {

using Rows = std::vector<SkinImage>;

// One image: its art gets the arguments given after the size.
template <typename Art, typename... Args>
SkinImage Row(const QString& file, int width, int height, Art art, Args... args) {
    return {file, QSize(width, height), [=](QPainter& p, QSize size) { art(p, size, args...); }};
}

// The three images of a button, base + "_nr", "_ov" and "_dn"; the art gets the arguments given
// after the size, then the state.
template <typename Art, typename... Args>
Rows ThreeStates(const QString& base, int width, int height, Art art, Args... args) {
    const struct {
        const char* suffix;
        State state;
    } states[] = {{"_nr.png", State::Normal}, {"_ov.png", State::Hover}, {"_dn.png", State::Down}};
    Rows rows;
    for (const auto& s : states)
        rows.push_back(Row(base + QLatin1String(s.suffix), width, height, art, args..., s.state));
    return rows;
}

Rows Join(std::initializer_list<Rows> groups) {
    Rows all;
    for (const Rows& g : groups)
        all.insert(all.end(), g.begin(), g.end());
    return all;
}

Rows NumberBadges() {
    Rows rows;
    for (int n = 1; n <= 8; ++n)
        rows.push_back(Row(QStringLiteral("number%1.png").arg(n), 20, 20, NumberBadge, n));
    return rows;
}

}  // namespace

const std::vector<SkinImage>& SkinManifest() {
    static const Rows manifest = Join({
        // The main window: background, icon, window buttons, the command strip, profile slots.
        {
            Row("main_nr.png", 960, 700, MainBackground),
            Row("mainico.png", 64, 64, AppEmblem),
            Row("min_nr.png", 24, 24, WindowButton, WindowGlyph::Minimise, State::Normal),
            Row("min_ov.png", 24, 24, WindowButton, WindowGlyph::Minimise, State::Hover),
            Row("exit_nr.png", 24, 24, WindowButton, WindowGlyph::Close, State::Normal),
            Row("exit_ov.png", 24, 24, WindowButton, WindowGlyph::Close, State::Hover),
            Row("profilebtn_nr.png", 103, 34, ProfileButton, State::Normal),
            Row("profilebtn_dn.png", 103, 34, ProfileButton, State::Down),
        },
        ThreeStates("apply", 233, 40, CommandStrip),

        // The message dialog and the apply progress dialog.
        {
            Row("msg_nr.png", 530, 195, MessageBackground),
            Row("msgico.png", 40, 40, MessageIcon),
            Row("progress_nr.png", 530, 150, ProgressBackground, false),
            Row("progress_ov.png", 530, 150, ProgressBackground, true),
        },
        ThreeStates("btn", 100, 30, PushButton),

        // The popup menus: items of the first level and of submenus.
        {
            Row("menu_nr.bmp", 130, 20, MenuItem, false, State::Normal),
            Row("menu_ov.bmp", 130, 20, MenuItem, false, State::Hover),
            Row("menusub_nr.bmp", 130, 20, MenuItem, true, State::Normal),
            Row("menusub_ov.bmp", 130, 20, MenuItem, true, State::Hover),
        },

        // The pages and the fire key dialog.
        {
            Row("key_nr.png", 912, 500, ButtonPage),
            Row("bk_nr.png", 912, 500, AdvancedPage),
            Row("macro_nr.png", 912, 500, MacroPage),
            Row("Support_nr.png", 912, 500, SupportPage),
            Row("firekeylogo.png", 120, 60, FireKeyLogo),
        },

        // Controls.
        ThreeStates("check", 17, 17, CheckBox),
        ThreeStates("radio", 18, 18, RadioButton),
        ThreeStates("combo", 100, 26, ComboButton),
        ThreeStates("button", 134, 30, KeyButton),
        {
            Row("recbtn_nr.png", 150, 40, RecordButton, State::Normal),
            Row("recbtn_dn.png", 150, 40, RecordButton, State::Down),
        },
        ThreeStates("macbtn", 166, 35, PairedButtons),
        NumberBadges(),
        {
            Row("plus.png", 16, 16, PlusMark),
            Row("UP_N.png", 16, 16, EventIcon, EventKind::KeyUp, false),
            Row("UP_D.png", 16, 16, EventIcon, EventKind::KeyUp, true),
            Row("DN_N.png", 16, 16, EventIcon, EventKind::KeyDown, false),
            Row("DN_D.png", 16, 16, EventIcon, EventKind::KeyDown, true),
            Row("TM_N.png", 16, 16, EventIcon, EventKind::Delay, false),
            Row("TM_D.png", 16, 16, EventIcon, EventKind::Delay, true),
        },

        // Sliders: the thumbs (single, X and Y of the DPI stages) and the bars, one per count of
        // stops, each dot where the slider's thumb comes to rest: the DPI bars from 10 to 330,
        // the report rate bars at 11 + k * 249, 125 or 83, the pointer bars at 14 + k * 27 and
        // the pointer speed's eleven stops at 14 + k * 24.
        {
            Row("slider.png", 14, 22, SliderThumb, kAccent, ThumbShape::Knob),
            Row("slider1.png", 14, 22, SliderThumb, kAccent, ThumbShape::PointDown),
            Row("slider2.png", 14, 22, SliderThumb, kWarm, ThumbShape::PointUp),
            Row("bar10.png", 344, 14, SliderBar, EvenStops(10, 10, 330)),
            Row("bar11.png", 344, 14, SliderBar, EvenStops(11, 10, 330)),
            Row("bar14.png", 344, 14, SliderBar, EvenStops(14, 10, 330)),
            Row("bar16.png", 344, 14, SliderBar, EvenStops(16, 10, 330)),
            Row("bar18.png", 344, 14, SliderBar, EvenStops(18, 10, 330)),
            Row("bar19.png", 344, 14, SliderBar, EvenStops(19, 10, 330)),
            Row("bar21.png", 344, 14, SliderBar, EvenStops(21, 10, 330)),
            Row("bar2_2.png", 269, 14, SliderBar, SteppedStops(2, 11, 249)),
            Row("bar2_3.png", 269, 14, SliderBar, SteppedStops(3, 11, 125)),
            Row("bar2_4.png", 269, 14, SliderBar, SteppedStops(4, 11, 83)),
            Row("bar2_10.png", 269, 14, SliderBar, SteppedStops(10, 14, 27)),
            Row("bar2_11.png", 269, 14, SliderBar, SteppedStops(11, 14, 24)),
        },
    });
    return manifest;
}

QImage PaintSkinImage(const SkinImage& row, int scale) {
    const bool opaque = row.file.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive);
    QImage image(row.size * scale,
                 opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? Qt::black : Qt::transparent);
    // The painter works in the row's coordinates; the image's pixel ratio scales what it draws.
    image.setDevicePixelRatio(scale);
    {
        QPainter p(&image);
        Prepare(p);
        row.paint(p, row.size);
    }
    image.setDevicePixelRatio(1);
    return image;
}

QString DoubleSizeFile(const QString& file) {
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? file + QLatin1String("@2x")
                   : file.left(dot) + QLatin1String("@2x") + file.mid(dot);
}

}  // namespace velmar::skingen
