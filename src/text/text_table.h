#pragma once
// The text table: every text the user sees, and the program's title, mutex and data-folder
// names, read once at start from text.xml. The table has no built-in texts; a text stays empty
// until LoadTextTable fills it, and never moves afterwards.
#include <span>
#include <string>
#include <string_view>

namespace velmar {

class XmlDocument;

// The 142 keys in the order in which they are filled.
// clang-format off
#define VELMAR_TEXT_KEYS(X) \
    X(tc_title) X(tc_mutex) X(tc_reg) X(tc_appdata) X(tc_config) X(tc_exit) X(tc_version) \
    X(tc_restore) X(tc_reset) X(tc_ok) X(tc_cancel) X(tc_apply) X(tc_profile) \
    X(tc_str1) X(tc_str2) X(tc_str3) \
    X(tc_page1) X(tc_page2) X(tc_page3) X(tc_page4) \
    X(tc_macro_stop) X(tc_macro_start) X(tc_macro_new_name) X(tc_macro_list) \
    X(tc_macro_key_list) X(tc_macro_new) X(tc_macro_del) X(tc_macro_auto) X(tc_macro_mdy) \
    X(tc_macro_loop) X(tc_macro_loop1) X(tc_macro_loop2) X(tc_macro_loop3) \
    X(tc_msfun) X(tc_click) X(tc_menu) X(tc_middle) X(tc_forward) X(tc_back) X(tc_mac_def) \
    X(tc_key_off) X(tc_ms_str1) X(tc_ms_str2) X(tc_ms_str3) X(tc_ms_str4) X(tc_ms_str5) \
    X(tc_ms_str6) X(tc_ms_str7) X(tc_ms_str8) X(tc_ms_str9) X(tc_PL) X(tc_stop) \
    X(tc_pre_media) X(tc_next_media) X(tc_vol_up) X(tc_vol_dw) X(tc_mute) \
    X(tc_kbmedia_stop) X(tc_kbmedia_search) X(tc_kbmedia_mail) X(tc_kbmedia_main) \
    X(tc_kbmedia_explore) X(tc_kbmedia_cal) X(tc_kbmedia_refresh) X(tc_kbmedia_favor) \
    X(tc_kbmedia_msel) X(tc_combokey) X(tc_media) X(tc_combo_tips) X(tc_dpi) X(tc_dpiadd) \
    X(tc_dpisub) X(tc_dpiloop) X(tc_three) X(tc_fire) X(tc_rgb) X(tc_snipe) X(tc_singlekey) \
    X(tc_windows) X(tc_shift) \
    X(tc_msg1) X(tc_msg2) X(tc_msg3) X(tc_msg4) X(tc_msg5) X(tc_msg6) X(tc_msg7) X(tc_msg8) \
    X(tc_msg9) X(tc_msg10) X(tc_msg11) X(tc_msg12) X(tc_msg13) X(tc_msg14) X(tc_msg15) \
    X(tc_msg16) X(tc_msg17) X(tc_msg18) X(tc_msg19) X(tc_msg20) X(tc_msg21) X(tc_msg22) \
    X(tc_msg23) X(tc_msg24) X(tc_msg25) X(tc_msg26) X(tc_msg27) X(tc_msg28) X(tc_msg29) \
    X(tc_msg30) X(tc_msg31) X(tc_msg32) X(tc_msg33) X(tc_msg34) X(tc_msg35) X(tc_msg36) \
    X(tc_mode1) X(tc_mode2) X(tc_mode3) \
    X(tc_led_mode1) X(tc_led_mode2) X(tc_led_mode3) X(tc_led_mode4) \
    X(tc_adv_str1) X(tc_adv_str2) X(tc_adv_str3) X(tc_adv_str4) X(tc_adv_str5) \
    X(tc_adv_str6) X(tc_adv_str7) X(tc_adv_str8) X(tc_adv_str9) X(tc_adv_str10) \
    X(tc_adv_str11) X(tc_adv_str12) X(tc_adv_str13) X(tc_adv_str14) X(tc_adv_str15) \
    X(tc_adv_str16) X(tc_adv_str17) X(tc_adv_str18) X(tc_adv_str19)
// clang-format on

struct TextTableData {
#define VELMAR_TEXT_FIELD(key) std::u16string key;
    VELMAR_TEXT_KEYS(VELMAR_TEXT_FIELD)
#undef VELMAR_TEXT_FIELD
};

// The process-wide table: TextTable.tc_ok and so on.
extern TextTableData TextTable;

struct TextKeyInfo {
    const char* name;
    std::u16string TextTableData::*text;
};
// The 142 keys in order, with their fields.
std::span<const TextKeyInfo> TextKeys();
// The text of a key by name, or null for a name that is not a key (names compare with case).
const std::u16string* FindText(std::string_view key);

// Loads the file and fills every text; a missing or broken file leaves texts empty.
void LoadTextTable(const std::u16string& path);
// The text of key inside the element section of the loaded document.
std::u16string LookupText(std::u16string_view section, std::u16string_view key);

// The document the table was loaded from (its status tells what was read).
const XmlDocument& TextTableDocument();

// Empties every text and forgets the document (tests).
void ResetTextTable();

}  // namespace velmar
