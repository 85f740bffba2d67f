// velmarctl apply: writes a stored profile (or the profile of a profile file) into the mouse and
// the desktop pointer settings, and shows what was sent.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/data_folder.h"
#include "cli/device_session.h"
#include "cli/edit_session.h"
#include "config/options.h"
#include "device/apply.h"
#include "device/device_blocks.h"
#include "device/usb_driver.h"
#include "model/macro.h"
#include "model/profile.h"
#include "model/profile_check.h"
#include "platform/file_read.h"
#include "platform/utf.h"
#include "platform/window_message.h"
#include "store/data_files.h"
#include "store/profile_files.h"
#include "text/text_table.h"

namespace velmar::cli {

namespace {
using json = nlohmann::ordered_json;

// The profile of a profile file; its macros become the macro list of this run. Nothing is
// saved.
bool FileProfile(const std::string& path, ProfileData* out) {
    // Asking for one byte beyond the expected size means a longer file reads as a size other than
    // kExportedProfileSize and is refused below.
    const platform::FileRead file = platform::ReadFileHead(path, kExportedProfileSize + 1);
    if (!file.ok()) {
        std::fprintf(stderr, "velmarctl: %s\n", platform::CannotReadMessage(path, file).c_str());
        return false;
    }
    if (file.size != kExportedProfileSize) {
        std::fprintf(stderr,
                     "velmarctl: %s is not a profile file: it holds %llu bytes, a profile file "
                     "%zu\n",
                     path.c_str(), static_cast<unsigned long long>(file.size),
                     kExportedProfileSize);
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.bytes.data());
    // The file starts with the raw ProfileData record; kExportedMacroSlots macro records follow it
    // back to back.
    std::memcpy(out, bytes, sizeof(ProfileData));
    // The size alone does not prove a profile: a wrong magic value or a zero Id is refused too.
    if (out->Magic != kProfileMagic || out->Id == 0) {
        std::fprintf(stderr, "velmarctl: %s: This is not a valid profile\n", path.c_str());
        return false;
    }
    // What the mouse would be sent is checked as the import checks it: one message for all.
    if (const std::vector<std::string> problems = ProfileProblems(*out); !problems.empty()) {
        const std::u16string text =
            FormatText(TextTable.tc_profile_problems, {platform::ToUtf16(JoinProblems(problems))});
        std::fprintf(stderr, "velmarctl: %s: %s\n", path.c_str(), Printable(text).c_str());
        return false;
    }
    // The global macro list is replaced only after every check has passed, so a refused file
    // leaves it untouched; slots with Id 0 are skipped as empty.
    MacroList.clear();
    for (size_t slot = 0; slot < kExportedMacroSlots; ++slot) {
        MacroRecord macro;
        std::memcpy(&macro, bytes + sizeof(ProfileData) + slot * sizeof(MacroRecord), sizeof macro);
        if (macro.Id != 0) AddMacroCopy(&macro);
    }
    return true;
}

void PrintText(const ProfileData& p, const std::string& source, const ApplySent& sent,
               const std::vector<platform::PostedMessage>& progress, bool result) {
    std::printf("profile:  %s, Id 0x%06x, \"%s\"\n", source.c_str(), p.Id,
                Printable(FieldText(p.Name)).c_str());
    std::printf("progress:");
    for (const auto& m : progress)
        std::printf(" %lu", static_cast<unsigned long>(m.wParam));
    std::printf("\n");
    // The reason the sequence stopped goes with the first block it stopped at.
    const std::string why = sent.failure.empty() ? "" : " (" + sent.failure + ")";
    std::printf("general:  %s%s\n",
                sent.generalWritten ? "written"
                : sent.generalBuilt ? "not written"
                                    : "not built",
                sent.generalWritten ? "" : why.c_str());
    if (sent.generalBuilt)
        std::printf("  %s\n",
                    MaskedHex(GeneralBlock(sent.general), kGeneralPasswordOffset).c_str());
    std::printf("key:      %s%s\n",
                sent.keyWritten ? "written"
                : sent.keyBuilt ? "not written"
                                : "not built",
                sent.generalWritten && !sent.keyWritten ? why.c_str() : "");
    if (sent.keyBuilt) {
        // The key block is decoded against the general block that was sent with it.
        KeyBlockInfo info = DecodeKeyBlock(KeyBlock(sent.key), GeneralBlock(sent.general));
        std::printf("  key mode byte %d\n", info.KeyMode);
        for (size_t m = 0; m < kKeyMatrixCount; ++m) {
            std::printf("  matrix %zu:", m + 1);
            for (uint32_t code : info.Matrix[m])
                std::printf(" %08x", code);
            std::printf("\n");
        }
        for (size_t slot = 0; slot < kMacroSlots; ++slot) {
            // Macro slots are read from the start of the sent key buffer, kMacroSlotSize bytes
            // each; a slot of all zero bytes counts as unused and is not printed.
            const uint8_t* buffer = sent.key + slot * kMacroSlotSize;
            bool used = false;
            for (size_t i = 0; i < kMacroSlotSize; ++i)
                used = used || buffer[i] != 0;
            if (used)
                std::printf(
                    "  macro slot %zu: %s\n", slot + 1,
                    MaskedHex(std::span<const uint8_t>(buffer, kMacroSlotSize), SIZE_MAX).c_str());
        }
    }
    std::printf("result:   %s\n", result ? "applied" : "failed");
}
}  // namespace

bool ApplyToMouse(const Context& ctx, ProfileData* profile, const std::string& source, json* doc) {
    // The key mode byte goes to the mouse as it stands: a damaged record is refused here.
    if (profile->KeyMode < 0 || profile->KeyMode >= kKeyModes) {
        std::fprintf(stderr, "velmarctl: the profile's key mode %d is not one of 0, 1 and 2\n",
                     profile->KeyMode);
        return false;
    }

    AppOptions.Pop = 0;  // applying needs no device events
    CUSBDriver driver;
    if (!driver.LoadDeviceLibrary(0)) {
        std::fprintf(stderr, "velmarctl: cannot load the device library %s\n",
                     DeviceLibraryPath().c_str());
        return false;
    }
    // As the program's apply button: one mouse, found and accepted, unless GoWithNoDev.
    const bool found = driver.FindDev();
    // With GoWithNoDev set, neither a missing mouse nor several attached mice stop the apply;
    // ApplySettings runs whatever FindDev returned.
    if (!AppOptions.GoWithNoDev) {
        if (!found) {
            TellNoMouse(driver);
            return false;
        }
        if (driver.CountDevices() > 1) {
            std::fprintf(stderr, "velmarctl: more than one mouse is attached\n");
            return false;
        }
    }

    // ApplySettings posts its progress messages to this recorder's handle; their wParam values are
    // printed or put in the JSON afterwards as the steps reached.
    platform::MessageRecorder progressWindow;
    ApplySent sent;
    const bool result = ApplySettings(profile, progressWindow.handle(), &driver, &sent);
    const std::vector<platform::PostedMessage> progress = progressWindow.messages();

    // In JSON mode the document goes into *doc for the caller to print; text is printed here when
    // JSON is off or no doc was given.
    if (ctx.json && doc) {
        json steps = json::array();
        for (const auto& m : progress)
            steps.push_back(m.wParam);
        // Built once so that the general JSON and the key block's decoding both use the same
        // general block.
        GeneralBlock general(sent.general);
        *doc = json{
            {"source", source},
            {"profile",
             {{"Id", profile->Id}, {"Name", platform::ToUtf8(FieldText(profile->Name))}}},
            {"found", found},
            {"progress", steps},
            {"general", sent.generalBuilt ? GeneralBlockJson(general, nullptr) : json(nullptr)},
            {"generalWritten", sent.generalWritten},
            {"key", sent.keyBuilt ? KeyBlockJson(KeyBlock(sent.key), general) : json(nullptr)},
            {"keyWritten", sent.keyWritten},
            {"result", result},
            {"failure", sent.failure.empty() ? json(nullptr) : json(sent.failure)},
        };
    } else {
        PrintText(*profile, source, sent, progress, result);
    }
    std::fflush(stdout);
    return result;
}

int RunApply(Context& ctx) {
    // PasswordOptionUsable prints its own reason to stderr, so only the exit code is set here.
    if (!PrepareDataCommand(ctx) || !PasswordOptionUsable()) return kExitFailure;

    // fromFile owns a profile read from --file and keeps it alive until ApplyToMouse returns; a
    // stored profile is only pointed to.
    std::unique_ptr<ProfileData> fromFile;
    ProfileData* profile = nullptr;
    std::string source;
    // --file takes precedence: when it is given, ctx.profileNumber is not looked at.
    if (!ctx.file.empty()) {
        fromFile = std::make_unique<ProfileData>();
        if (!FileProfile(ctx.file, fromFile.get())) return kExitFailure;
        profile = fromFile.get();
        source = "file " + ctx.file;
    } else {
        profile = StoredProfile(ctx.profileNumber);
        if (!profile) return kExitFailure;
        // Profile number 0 selects the current profile, so the source reads "current".
        source = ctx.profileNumber ? "profile " + std::to_string(ctx.profileNumber) : "current";
    }
    json doc;
    const bool result = ApplyToMouse(ctx, profile, source, &doc);
    // doc stays null when ApplyToMouse stopped before applying (bad key mode, no library, no
    // mouse), so such failures print no JSON, only their stderr message.
    if (ctx.json && !doc.is_null()) PrintJson(doc);
    return result ? kExitOk : kExitFailure;
}

}  // namespace velmar::cli
