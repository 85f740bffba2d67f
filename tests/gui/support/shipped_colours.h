#pragma once
// The text colours of the shipped cfg.ini, for windows drawn outside a full start-up (widget
// tests, screenshots).
#include "config/options.h"

namespace velmar::test {

inline void UseShippedTextColours() {
    AppOptions.Txt_clr = 0xE6DCD6;
    AppOptions.Btn_txt_clr_nr = 0xD2C6BE;
    AppOptions.Btn_txt_clr_ov = 0xFFFFFF;
    AppOptions.Btn_txt_clr_dn = 0xFFD400;
    AppOptions.Menu_txt_clr_nr = 0xD2C6BE;
    AppOptions.Menu_txt_clr_ov = 0xFFFFFF;
    AppOptions.Menu_txt_clr_dn = 0xFFD400;
}

}  // namespace velmar::test
