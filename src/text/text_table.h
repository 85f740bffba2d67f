#pragma once
// The text table: every text the user sees, and the program's title, mutex and data-folder
// names, read once at start from text.xml. The table has no built-in texts; a text stays empty
// until LoadTextTable fills it, and never moves afterwards.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace velmar {

class XmlDocument;

// The 142 keys of the original table, in the order in which they are filled.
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

// Keys added since, after those, each with the English text that stands while the loaded file
// lacks the key (or leaves it empty): a translation made before a key existed never shows an
// empty message. %1, %2, ... are filled in by FormatText.
#define VELMAR_ADDED_TEXT_KEYS(X) \
    X(tc_state_connected, u"Mouse connected, sensor %1") \
    X(tc_state_absent, u"No mouse found") \
    X(tc_state_denied, u"Mouse found but not accessible \u2013 click for help") \
    X(tc_state_unapplied, u"Not applied yet") \
    X(tc_state_applied, u"Applied at %1") \
    X(tc_state_failed, u"Apply failed at %1") \
    X(tc_ask_discard, u"The settings shown have not been applied to the mouse. Discard them?") \
    X(tc_apply_busy, u"The previous settings are still being written to the mouse. Please try " \
                     u"again in a moment.") \
    X(tc_profiles_unreadable, u"The stored profiles cannot be read (%1): %2. You can work on " \
                              u"new profiles, but they will not be saved over that file.") \
    X(tc_macros_unreadable, u"The stored macros cannot be read (%1): %2. Macros will not be " \
                            u"saved over that file.") \
    X(tc_macro_too_long, u"A macro holds at most %1 events. The events after the %1th were " \
                         u"left out.") \
    X(tc_macro_no_code, u"The mouse has no code for a key of this macro. That key was left out.") \
    X(tc_macro_pause_max, u"A pause can be at most %1 ms.") \
    X(tc_import_no_room, u"The macro list has no room for the macros of this profile; nothing " \
                         u"was imported.") \
    X(tc_export_left_out, u"The profile file has no room for these macros: %1") \
    X(tc_open_failed, u"The mouse is at %1, but it cannot be opened: %2.") \
    X(tc_open_busy, u"Another program holds it; close that program.") \
    X(tc_open_denied, u"The mouse is at %1, but this user may not open it (%2).") \
    X(tc_open_owner, u"%1; it belongs to %2, group %3, mode %4") \
    X(tc_open_fix, u"To fix it, install the udev rule 70-velmar.rules that comes with Velmar " \
                   u"(the package puts it in /usr/lib/udev/rules.d; by hand: copy it to " \
                   u"/etc/udev/rules.d and run \"udevadm control --reload\" as root), then " \
                   u"unplug the mouse and plug it in again.\nOr have the administrator give " \
                   u"you access to %1 through its group.") \
    X(tc_node_unknown, u"its device node") \
    X(tc_watch_failed, u"Plugging and unplugging the mouse cannot be followed here (%1). After " \
                       u"plugging the mouse in, start the program again.") \
    X(tc_watch_unknown, u"the device library cannot tell") \
    X(tc_state_unsaved, u"Applied at %1, but not saved") \
    X(tc_save_failed, u"%1 could not be saved: %2. %3") \
    X(tc_save_kept_applied, u"The mouse has the new settings; the file still holds the ones " \
                            u"saved before.") \
    X(tc_save_kept, u"The file still holds what was saved before.") \
    X(tc_file_oversized, u"%1 holds %2 bytes, more than the %3 of its records. The rest is not " \
                         u"read, and the next save leaves it out.") \
    X(tc_file_cut, u"%1 holds %2 bytes, not a whole number of %3-byte records: its last record " \
                   u"is cut short.") \
    X(tc_profile_problems, u"This profile has settings the mouse does not know: %1") \
    X(tc_files_changed_kept, u"Another program changed the saved profiles or macros. Your " \
                             u"changes here are kept; applying them replaces what it saved.") \
    X(tc_state_reloaded, u"Reloaded at %1 after a change on disk") \
    X(tc_a11y_minimize, u"Minimize") \
    X(tc_a11y_close, u"Close") \
    X(tc_a11y_key, u"Button %1") \
    X(tc_a11y_stage, u"DPI stage %1") \
    X(tc_a11y_stage_colour, u"DPI stage %1 colour")
// clang-format on

struct TextTableData {
#define VELMAR_TEXT_FIELD(key) std::u16string key;
    VELMAR_TEXT_KEYS(VELMAR_TEXT_FIELD)
#undef VELMAR_TEXT_FIELD
#define VELMAR_ADDED_TEXT_FIELD(key, english) std::u16string key = english;
    VELMAR_ADDED_TEXT_KEYS(VELMAR_ADDED_TEXT_FIELD)
#undef VELMAR_ADDED_TEXT_FIELD
};

// The process-wide table: TextTable.tc_ok and so on.
extern TextTableData TextTable;

struct TextKeyInfo {
    const char* name;
    std::u16string TextTableData::*text;
    // The English text of an added key, null for the original ones.
    const char16_t* english = nullptr;
};
// Every key in order, the 142 original ones first, with their fields.
std::span<const TextKeyInfo> TextKeys();
// The text of a key by name, or null for a name that is not a key (names compare with case).
const std::u16string* FindText(std::string_view key);

// Loads the file and fills every text; a missing or broken file leaves the original texts empty
// and the added ones English.
void LoadTextTable(const std::u16string& path);
// The text of key inside the element section of the loaded document.
std::u16string LookupText(std::u16string_view section, std::u16string_view key);

// The document the table was loaded from (its status tells what was read).
const XmlDocument& TextTableDocument();

// Empties every original text, gives every added one its English text and forgets the document
// (tests).
void ResetTextTable();

// The text with %1 ... %9 replaced by the arguments in order, in one pass: what an argument
// holds is never replaced in turn. A number without its argument stays as it is.
std::u16string FormatText(std::u16string_view text, std::span<const std::u16string_view> args);
inline std::u16string FormatText(std::u16string_view text,
                                 std::initializer_list<std::u16string_view> args) {
    return FormatText(text, std::span<const std::u16string_view>(args.begin(), args.size()));
}

}  // namespace velmar
