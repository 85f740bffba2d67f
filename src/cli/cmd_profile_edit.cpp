// velmarctl use, reset and copy: the stored profiles as a whole, as the window's profile buttons
// and reset command treat them.
#include <string>

#include "cli/commands.h"
#include "cli/edit_session.h"
#include "model/profile.h"

namespace velmar::cli {

int RunUse(Context& ctx) {
    const int n = ProfileNumberWord(ctx.args[0], "use");
    if (n == 0) return kExitUsage;
    if (!LoadForEdit(ctx)) return kExitFailure;
    ProfileData* profile = ProfileAt(n);
    if (!profile) return kExitFailure;
    pFile = profile;  // curid.dct takes the current profile's identity
    return FinishEdit(ctx, {Saved::CurrentId},
                      {"profile " + std::to_string(n) + " is the current profile"}, profile);
}

int RunReset(Context& ctx) {
    const int n = ProfileNumberWord(ctx.args[0], "reset");
    if (n == 0) return kExitUsage;
    if (!LoadForEdit(ctx)) return kExitFailure;
    ProfileData* profile = ProfileAt(n);
    if (!profile) return kExitFailure;
    // Its name and identity stay, as the window's reset keeps them.
    ResetProfile(*profile);
    return FinishEdit(ctx, {Saved::Profiles}, {"profile " + std::to_string(n) + " reset"}, profile);
}

int RunCopy(Context& ctx) {
    const int from = ProfileNumberWord(ctx.args[0], "copy");
    if (from == 0) return kExitUsage;
    const int to = ProfileNumberWord(ctx.args[1], "copy");
    if (to == 0) return kExitUsage;
    if (from == to) return UsageError("copy takes two different profiles");
    if (!LoadForEdit(ctx)) return kExitFailure;
    ProfileData* source = ProfileAt(from);
    ProfileData* target = source ? ProfileAt(to) : nullptr;
    if (!target) return kExitFailure;
    // Everything but the identity, as an imported profile keeps the one it replaces.
    const uint32_t id = target->Id;
    *target = *source;
    target->Id = id;
    return FinishEdit(
        ctx, {Saved::Profiles},
        {"profile " + std::to_string(from) + " copied onto profile " + std::to_string(to)}, target);
}

}  // namespace velmar::cli
