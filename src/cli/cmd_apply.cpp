// velmarctl apply: writes a stored profile (or the profile of a profile file) into the mouse and
// the desktop pointer settings, and shows what was sent.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/data_folder.h"
#include "cli/device_session.h"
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

// A profile file: the profile, then eight macro slots.
constexpr size_t kProfileFileSize = 3808;
constexpr size_t kProfileFileMacroSlots = 8;
static_assert(sizeof(ProfileData) + kProfileFileMacroSlots * sizeof(MacroRecord) ==
              kProfileFileSize);

struct Request {
    int profileNumber = 0;  // 1-based position in the profile list; 0: the current profile
    std::string file;
};

int ParseArgs(const std::vector<std::string>& args, Request* req) {
    const char* usage = "usage: apply [--profile N | --file F] [--json]";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a != "--profile" && a != "--file") || i + 1 >= args.size()) return UsageError(usage);
        const std::string& value = args[++i];
        if (a == "--profile") {
            int n = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc() || end != value.data() + value.size() || n < 1)
                return UsageError("--profile takes a profile number from 1");
            if (req->profileNumber) return UsageError(usage);
            req->profileNumber = n;
        } else {
            if (!req->file.empty() || value.empty()) return UsageError(usage);
            req->file = value;
        }
    }
    if (req->profileNumber && !req->file.empty())
        return UsageError("apply takes --profile or --file, not both");
    return kExitOk;
}

// The profile of a profile file; its macros become the macro list of this run. Nothing is
// saved.
bool FileProfile(const std::string& path, ProfileData* out) {
    const platform::FileRead file = platform::ReadFileHead(path, kProfileFileSize + 1);
    if (!file.ok()) {
        std::fprintf(stderr, "velmarctl: %s\n", platform::CannotReadMessage(path, file).c_str());
        return false;
    }
    if (file.size != kProfileFileSize) {
        std::fprintf(stderr,
                     "velmarctl: %s is not a profile file: it holds %llu bytes, a profile file "
                     "%zu\n",
                     path.c_str(), static_cast<unsigned long long>(file.size), kProfileFileSize);
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.bytes.data());
    std::memcpy(out, bytes, sizeof(ProfileData));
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
    MacroList.clear();
    for (size_t slot = 0; slot < kProfileFileMacroSlots; ++slot) {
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
        KeyBlockInfo info = DecodeKeyBlock(KeyBlock(sent.key), GeneralBlock(sent.general));
        std::printf("  key mode byte %d\n", info.KeyMode);
        for (size_t m = 0; m < kKeyMatrixCount; ++m) {
            std::printf("  matrix %zu:", m + 1);
            for (uint32_t code : info.Matrix[m])
                std::printf(" %08x", code);
            std::printf("\n");
        }
        for (size_t slot = 0; slot < kMacroSlots; ++slot) {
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

int RunApply(Context& ctx) {
    Request req;
    if (int status = ParseArgs(ctx.args, &req); status != kExitOk) return status;
    if (!PrepareDataCommand(ctx) || !PasswordOptionUsable()) return kExitFailure;

    std::unique_ptr<ProfileData> fromFile;
    ProfileData* profile = nullptr;
    std::string source;
    if (!req.file.empty()) {
        fromFile = std::make_unique<ProfileData>();
        if (!FileProfile(req.file, fromFile.get())) return kExitFailure;
        profile = fromFile.get();
        source = "file " + req.file;
    } else {
        profile = StoredProfile(req.profileNumber);
        if (!profile) return kExitFailure;
        source = req.profileNumber ? "profile " + std::to_string(req.profileNumber) : "current";
    }

    // The key mode byte goes to the mouse as it stands: a damaged record is refused here.
    if (profile->KeyMode < 0 || profile->KeyMode >= kKeyModes) {
        std::fprintf(stderr, "velmarctl: the profile's key mode %d is not one of 0, 1 and 2\n",
                     profile->KeyMode);
        return kExitFailure;
    }

    AppOptions.Pop = 0;  // applying needs no device events
    CUSBDriver driver;
    if (!driver.LoadDeviceLibrary(0)) {
        std::fprintf(stderr, "velmarctl: cannot load the device library %s\n",
                     DeviceLibraryPath().c_str());
        return kExitFailure;
    }
    // As the program's apply button: one mouse, found and accepted, unless GoWithNoDev.
    const bool found = driver.FindDev();
    if (!AppOptions.GoWithNoDev) {
        if (!found) {
            TellNoMouse(driver);
            return kExitFailure;
        }
        if (driver.CountDevices() > 1) {
            std::fprintf(stderr, "velmarctl: more than one mouse is attached\n");
            return kExitFailure;
        }
    }

    platform::MessageRecorder progressWindow;
    ApplySent sent;
    const bool result = ApplySettings(profile, progressWindow.handle(), &driver, &sent);
    const std::vector<platform::PostedMessage> progress = progressWindow.messages();

    if (ctx.json) {
        json steps = json::array();
        for (const auto& m : progress)
            steps.push_back(m.wParam);
        GeneralBlock general(sent.general);
        PrintJson(json{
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
        });
    } else {
        PrintText(*profile, source, sent, progress, result);
    }
    std::fflush(stdout);
    return result ? kExitOk : kExitFailure;
}

}  // namespace velmar::cli
