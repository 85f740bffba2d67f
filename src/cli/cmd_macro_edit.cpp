// velmarctl macro: the stored macros, by the macro page's rules: at most 50 of them, names of up
// to 19 characters, at most 60 events, pauses the mouse can hold; deleting a macro gives the
// buttons that ran it their default functions. Names compare without regard to case and, so that
// a script can name every macro, no two macros share a name.
#include <algorithm>
#include <string>

#include "cli/commands.h"
#include "cli/edit_session.h"
#include "model/function_menu.h"
#include "model/key_names.h"
#include "model/macro.h"
#include "platform/utf.h"

namespace velmar::cli {

namespace {

constexpr long kMaxLoopCount = 0xFFFF;

// A name the macro may take: one to 19 characters without control characters, that no other
// macro has. False after the reason on stderr.
bool UsableName(const std::string& name, const MacroRecord* self) {
    const std::u16string text = platform::ToUtf16(name);
    if (text.empty()) {
        Failure("a macro needs a name");
        return false;
    }
    if (text.size() > size_t(kNameChars - 1)) {
        Failure("a macro's name has at most " + std::to_string(kNameChars - 1) + " characters");
        return false;
    }
    for (char16_t c : text)
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            Failure("a macro's name holds no control characters");
            return false;
        }
    for (const auto& m : MacroList)
        if (m.get() != self && platform::EqualsNoCase(FieldText(m->Name), text)) {
            Failure("there is a macro named " + platform::ToUtf8(FieldText(m->Name)) + " already");
            return false;
        }
    return true;
}

std::string Joined(const std::vector<std::string>& words, size_t from) {
    std::string text;
    for (size_t i = from; i < words.size(); ++i)
        text += (i > from ? " " : "") + words[i];
    return text;
}

std::string Quoted(const MacroRecord& m) {
    return "macro \"" + platform::ToUtf8(FieldText(m.Name)) + "\"";
}

// The macro a command names; null after the reason.
MacroRecord* Named(const std::string& name) {
    std::string error;
    MacroRecord* macro = MacroNamed(name, &error);
    if (!macro) Failure(error);
    return macro;
}

// The current profile, which --apply applies after a change of the macros; null when none is
// stored (nothing to apply then).
ProfileData* CurrentProfile(const Context& ctx) {
    if (!ctx.apply) return nullptr;
    int position = 0;
    Context current = ctx;
    current.profileNumber = 0;
    return EditedProfile(current, &position);
}

int Finish(const Context& ctx, std::vector<Saved> files, const std::vector<std::string>& notes) {
    ProfileData* apply = nullptr;
    if (ctx.apply && !(apply = CurrentProfile(ctx))) return kExitFailure;
    return FinishEdit(ctx, files, notes, apply);
}

}  // namespace

int RunMacroNew(Context& ctx) {
    if (!LoadForEdit(ctx)) return kExitFailure;
    const std::string& name = ctx.args[0];
    if (!UsableName(name, nullptr)) return kExitFailure;
    if (MacroList.size() >= size_t(kMaxMacros))
        return Failure("The number of macro is up to the maximum");
    MacroRecord macro;
    const std::u16string text = platform::ToUtf16(name);
    NewMacro(text.c_str(), &macro);
    int count = 0;
    if (ctx.args.size() > 1) {
        std::string error;
        count = ParseMacroEvents(Joined(ctx.args, 1), macro.Events, &error);
        if (count < 0) return Failure(error);
    }
    AddMacroCopy(&macro);
    return Finish(ctx, {Saved::Macros},
                  {Quoted(macro) + " made with " + std::to_string(count) + " event" +
                   (count == 1 ? "" : "s")});
}

int RunMacroRename(Context& ctx) {
    if (!LoadForEdit(ctx)) return kExitFailure;
    MacroRecord* macro = Named(ctx.args[0]);
    if (!macro || !UsableName(ctx.args[1], macro)) return kExitFailure;
    const std::string before = Quoted(*macro);
    SetFieldText(macro->Name, platform::ToUtf16(ctx.args[1]));
    return Finish(ctx, {Saved::Macros}, {before + " is " + Quoted(*macro)});
}

int RunMacroDelete(Context& ctx) {
    if (!LoadForEdit(ctx)) return kExitFailure;
    MacroRecord* macro = Named(ctx.args[0]);
    if (!macro) return kExitFailure;
    const std::string name = Quoted(*macro);
    RemoveMacro(macro->Id);
    std::vector<std::string> notes = {name + " deleted"};
    bool freed = false;
    for (size_t i = 0; i < ProfileList.size(); ++i)
        if (RemoveMissingMacros(*ProfileList[i])) {
            freed = true;
            notes.push_back("profile " + std::to_string(i + 1) +
                            ": buttons without their macro have their default functions");
        }
    // The profiles stop naming the macro before mac.dct loses it.
    std::vector<Saved> files;
    if (freed) files.push_back(Saved::Profiles);
    files.push_back(Saved::Macros);
    return Finish(ctx, files, notes);
}

int RunMacroLoop(Context& ctx) {
    const std::string& how = ctx.args[1];
    int mode = -1;
    long count = 0;
    if (SameWord(how, "until-pressed")) {
        mode = 2;
    } else if (SameWord(how, "while-held")) {
        mode = 1;
    } else {
        count = Number(how, 0);
        if (count < 0) return UsageError("macro loop takes until-pressed, while-held or a count");
        mode = 0;
    }
    if (!LoadForEdit(ctx)) return kExitFailure;
    if (mode == 0 && (count < 1 || count > kMaxLoopCount))
        return Failure("a macro repeats from 1 to 65535 times");
    MacroRecord* macro = Named(ctx.args[0]);
    if (!macro) return kExitFailure;
    // Modes 1 and 2 keep the count, as the macro page does.
    macro->Mode = mode;
    if (mode == 0) macro->LoopCount = uint16_t(count);
    return Finish(ctx, {Saved::Macros},
                  {Quoted(*macro) + " repeats " +
                   (mode == 2   ? std::string("until pressed again")
                    : mode == 1 ? std::string("while held down")
                                : std::to_string(count) + " time" + (count == 1 ? "" : "s"))});
}

int RunMacroEvents(Context& ctx) {
    if (!LoadForEdit(ctx)) return kExitFailure;
    MacroRecord* macro = Named(ctx.args[0]);
    if (!macro) return kExitFailure;
    MacroEvent events[kMacroEvents];
    std::string error;
    const int count = ParseMacroEvents(Joined(ctx.args, 1), events, &error);
    if (count < 0) return Failure(error);
    std::copy(std::begin(events), std::end(events), macro->Events);
    // The pauses are the macro's own, not 10 ms each: the macro page shows and keeps them.
    macro->bAutoDelay = 1;
    return Finish(
        ctx, {Saved::Macros},
        {Quoted(*macro) + ": " + std::to_string(count) + " event" + (count == 1 ? "" : "s")});
}

}  // namespace velmar::cli
