/*
 * Maps the virtual-key codes of character keys to the character each key gives unshifted under a
 * keyboard layout, and loads that layout lazily. KeyCharacter and KeyboardLayoutSource take
 * g_mutex and go through Current, which loads g_layout from g_choice when it is empty.
 * SelectKeyboardLayout stores a new choice and drops g_layout, so the next call reloads. Load asks
 * the X server when no choice was made, then compiles a keymap from names. Any failure falls back
 * to the built-in US table. Each table slot is filled by asking an xkb state what the key code of
 * that position produces.
 */
#include "platform/keyboard_layout.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/file_read.h"

namespace velmar::platform {

namespace {
// Key positions of the virtual-key codes of character keys, as Linux input key codes (xkb key
// codes are 8 higher). Letters and digits sit where a US keyboard has them.
struct KeyPosition {
    // Used directly as the index into the 256-entry CharTable, so every vk listed here must stay
    // below 256.
    unsigned vk;
    // Load adds kEvdevToXkb to this, so the A position, 30, becomes xkb key code 38.
    unsigned evdev;
    char32_t us;  // the character of the built-in US layout
};

// 0xDC at evdev 43 and 0xE2 at evdev 86 both hold a backslash in the US table, but under another
// layout the two positions can give different characters.
constexpr KeyPosition kPositions[] = {
    {0x41, 30, U'a'},  {0x42, 48, U'b'}, {0x43, 46, U'c'},  {0x44, 32, U'd'}, {0x45, 18, U'e'},
    {0x46, 33, U'f'},  {0x47, 34, U'g'}, {0x48, 35, U'h'},  {0x49, 23, U'i'}, {0x4A, 36, U'j'},
    {0x4B, 37, U'k'},  {0x4C, 38, U'l'}, {0x4D, 50, U'm'},  {0x4E, 49, U'n'}, {0x4F, 24, U'o'},
    {0x50, 25, U'p'},  {0x51, 16, U'q'}, {0x52, 19, U'r'},  {0x53, 31, U's'}, {0x54, 20, U't'},
    {0x55, 22, U'u'},  {0x56, 47, U'v'}, {0x57, 17, U'w'},  {0x58, 45, U'x'}, {0x59, 21, U'y'},
    {0x5A, 44, U'z'},  {0x31, 2, U'1'},  {0x32, 3, U'2'},   {0x33, 4, U'3'},  {0x34, 5, U'4'},
    {0x35, 6, U'5'},   {0x36, 7, U'6'},  {0x37, 8, U'7'},   {0x38, 9, U'8'},  {0x39, 10, U'9'},
    {0x30, 11, U'0'},  {0xBD, 12, U'-'}, {0xBB, 13, U'='},  {0xDB, 26, U'['}, {0xDD, 27, U']'},
    {0xDC, 43, U'\\'}, {0xBA, 39, U';'}, {0xDE, 40, U'\''}, {0xC0, 41, U'`'}, {0xBC, 51, U','},
    {0xBE, 52, U'.'},  {0xBF, 53, U'/'}, {0xE2, 86, U'\\'},
};
constexpr unsigned kEvdevToXkb = 8;

using CharTable = std::array<char32_t, 256>;

struct Layout {
    std::string source;
    // Zero-initialised, so any vk not in kPositions reads as 0, which KeyCharacter reports as no
    // character.
    CharTable chars{};
};

// Guards g_choice and g_layout; an empty g_layout means the next Current call loads again.
std::mutex g_mutex;
std::string g_choice;  // as given to SelectKeyboardLayout
std::optional<Layout> g_layout;

// Only the listed positions get their us character; every other slot stays 0.
Layout BuiltIn() {
    Layout layout{"builtin", {}};
    for (const KeyPosition& k : kPositions)
        layout.chars[k.vk] = k.us;
    return layout;
}

// These deleters let unique_ptr drop the xkb references when a scope ends, including on each early
// return in Load.
struct ContextDeleter {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
struct StateDeleter {
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};
using KeymapPtr = std::unique_ptr<xkb_keymap, KeymapDeleter>;

// The keymap of the running X server's core keyboard, or null.
KeymapPtr X11Keymap(xkb_context* context) {
    // Without DISPLAY no connection is tried, and Load goes on to NamedKeymap.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    KeymapPtr keymap;
    if (conn && !xcb_connection_has_error(conn) &&
        xkb_x11_setup_xkb_extension(
            conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        // A negative id means no core keyboard was found, and the keymap stays null.
        int32_t device = xkb_x11_get_core_keyboard_device_id(conn);
        if (device >= 0)
            keymap.reset(
                xkb_x11_keymap_new_from_device(context, conn, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    }
    // The connection is closed on every path where xcb_connect returned one, whether or not a
    // keymap was read.
    if (conn) xcb_disconnect(conn);
    return keymap;
}

// The system's configured keyboard (Debian keeps it in /etc/default/keyboard) as XKB names.
std::map<std::string, std::string> SystemKeyboardNames() {
    std::map<std::string, std::string> names;
    // A few short lines; anything longer than this is no keyboard setting.
    const FileRead file = ReadFileHead("/etc/default/keyboard", 65536);
    std::string_view rest = file.bytes;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string line(rest.substr(0, end));
        // A last line without a newline is still read, because rest becomes empty only after it.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        auto eq = line.find('=');
        // Lines without '=' and lines starting with '#' are skipped. Keys keep any surrounding
        // spaces, and a repeated key overwrites the earlier value.
        if (eq == std::string::npos || line.starts_with('#')) continue;
        std::string value = line.substr(eq + 1);
        // One layer of double quotes is stripped, so XKBLAYOUT="de" gives de; single quotes stay.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        names[line.substr(0, eq)] = value;
    }
    return names;
}

// The keymap by names: the layout asked for, else the XKB_DEFAULT_* environment, else the
// system's configured keyboard, else the library's defaults.
KeymapPtr NamedKeymap(xkb_context* context, const std::string& layout, std::string& source) {
    // Fields left null are filled by the library from XKB_DEFAULT_* or its own defaults.
    xkb_rule_names names{};
    std::map<std::string, std::string> system;
    if (!layout.empty()) {
        names.layout = layout.c_str();
    } else if (!std::getenv("XKB_DEFAULT_LAYOUT")) {
        system = SystemKeyboardNames();
        // Returns pointers into system, which outlives the keymap compile below; an empty value
        // counts as unset.
        auto get = [&system](const char* key) -> const char* {
            auto it = system.find(key);
            return it == system.end() || it->second.empty() ? nullptr : it->second.c_str();
        };
        names.model = get("XKBMODEL");
        names.layout = get("XKBLAYOUT");
        // A variant from the file is used only together with a layout from the same file.
        names.variant = names.layout ? get("XKBVARIANT") : nullptr;
        names.options = get("XKBOPTIONS");
    }
    const char* shown = names.layout ? names.layout : std::getenv("XKB_DEFAULT_LAYOUT");
    // Choice "fr" gives "xkb:fr"; with no layout anywhere the source is "xkb:default".
    source = std::string("xkb:") + (shown && *shown ? shown : "default");
    return KeymapPtr(xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

// A dead key gives no character of its own; it is named by the spacing form of its accent.
char32_t DeadKeyCharacter(xkb_keysym_t sym) {
    switch (sym) {
        case XKB_KEY_dead_grave:
            return U'`';
        case XKB_KEY_dead_acute:
            return U'\u00B4';
        case XKB_KEY_dead_circumflex:
            return U'^';
        case XKB_KEY_dead_tilde:
            return U'~';
        case XKB_KEY_dead_diaeresis:
            return U'\u00A8';
        case XKB_KEY_dead_cedilla:
            return U'\u00B8';
        case XKB_KEY_dead_abovering:
            return U'\u00B0';
        default:
            return 0;
    }
}

Layout Load(const std::string& choice) {
    if (choice == "builtin") return BuiltIn();
    std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context) return BuiltIn();
    xkb_context_set_log_level(context.get(), XKB_LOG_LEVEL_CRITICAL);
    std::string source;
    KeymapPtr keymap;
    // Only the empty choice asks the X server. If that fails, NamedKeymap overwrites source.
    if (choice.empty()) {
        keymap = X11Keymap(context.get());
        source = "x11";
    }
    if (!keymap) keymap = NamedKeymap(context.get(), choice, source);
    if (!keymap) return BuiltIn();
    // A new state has no modifiers set and uses the first group, so the characters read are the
    // unshifted ones.
    std::unique_ptr<xkb_state, StateDeleter> state(xkb_state_new(keymap.get()));
    if (!state) return BuiltIn();
    Layout layout{source, {}};
    for (const KeyPosition& k : kPositions) {
        const xkb_keycode_t code = k.evdev + kEvdevToXkb;
        char32_t c = xkb_state_key_get_utf32(state.get(), code);
        // Dead keys give 0 as UTF-32, so their keysym is mapped instead; other keys without a
        // character stay 0.
        if (c == 0) c = DeadKeyCharacter(xkb_state_key_get_one_sym(state.get(), code));
        layout.chars[k.vk] = c;
    }
    return layout;
}

const Layout& Current() {
    // The caller holds g_mutex, so a load, including any X connection, runs under the lock.
    if (!g_layout) g_layout = Load(g_choice);
    return *g_layout;
}
}  // namespace

char32_t KeyCharacter(unsigned vk) {
    // Codes beyond the table give 0 without taking the lock.
    if (vk > 0xFF) return 0;
    std::lock_guard lock(g_mutex);
    char32_t c = Current().chars[vk];
    // Control characters are no names.
    return c < 0x20 || c == 0x7F ? 0 : c;
}

void SelectKeyboardLayout(const std::string& layout) {
    std::lock_guard lock(g_mutex);
    g_choice = layout;
    // The reload is deferred to the next KeyCharacter or KeyboardLayoutSource call.
    g_layout.reset();
}

std::string KeyboardLayoutSource() {
    std::lock_guard lock(g_mutex);
    return Current().source;
}

}  // namespace velmar::platform
