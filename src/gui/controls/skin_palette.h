#pragma once
// The colours of the skin: a dark floor, raised panels and controls, hairlines, three text tones,
// one cyan accent and three state colours. The skin generator paints every image with them and
// the application style gives standard dialogs and fields the same colours, so the painted skin
// and the widgets Qt draws cannot drift apart. Colours the user sets in cfg.ini (texts, list
// box) stay there.
#include <QColor>

namespace velmar::skin {

// Surfaces, from the deepest up.
inline constexpr QColor kWell{10, 13, 18};       // pressed controls, slider grooves, progress track
inline constexpr QColor kFloor{14, 16, 21};      // window floor, bottom of its gradient
inline constexpr QColor kField{18, 20, 26};      // edit fields, tool tips, windows without a skin
inline constexpr QColor kPage{20, 23, 30};       // the page area of the main window
inline constexpr QColor kFloorTop{22, 25, 32};   // window floor, top of its gradient
inline constexpr QColor kPanel{24, 27, 35};      // section panels
inline constexpr QColor kControl{28, 32, 42};    // controls at rest, standard dialogs
inline constexpr QColor kControlHi{36, 41, 53};  // controls under the pointer

// Hairlines.
inline constexpr QColor kLineSoft{34, 39, 50};  // separators
inline constexpr QColor kLine{44, 50, 63};      // borders
inline constexpr QColor kLineHi{70, 78, 96};    // borders of empty boxes, slider stops

// Texts.
inline constexpr QColor kText{214, 220, 230};
inline constexpr QColor kTextDim{120, 130, 146};  // secondary texts, placeholders
inline constexpr QColor kTextDisabled{90, 98, 112};

// The accent and the fills tinted with it.
inline constexpr QColor kAccent{0, 212, 255};
inline constexpr QColor kAccentDeep{8, 40, 52};     // checked and current controls, the emblem
inline constexpr QColor kAccentDeepHi{10, 64, 80};  // the same under the pointer

// The colours besides the accent: the second slider thumb and the close button's hover, and the
// states of the status line (warm: waiting for the user, danger: failed, good: done).
inline constexpr QColor kWarm{255, 176, 32};
inline constexpr QColor kDanger{232, 64, 80};
inline constexpr QColor kGood{64, 208, 128};

}  // namespace velmar::skin
