#include "device/device_advice.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/utf.h"
#include "text/text_table.h"

namespace velmar {

namespace {

std::string UserName(uid_t uid) {
    if (const passwd* pw = getpwuid(uid)) return pw->pw_name;
    return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    if (const group* gr = getgrgid(gid)) return gr->gr_name;
    return std::to_string(gid);
}

std::string Utf8(const std::u16string& text) {
    return platform::ToUtf8(text);
}

}  // namespace

std::string OpenFailureAdvice(const CUSBDriver::OpenFailure& failure) {
    const std::u16string node =
        failure.node.empty() ? TextTable.tc_node_unknown : platform::ToUtf16(failure.node);
    const std::u16string reason = platform::ToUtf16(std::strerror(failure.error));
    if (failure.error != EACCES && failure.error != EPERM) {
        std::u16string text = FormatText(TextTable.tc_open_failed, {node, reason});
        if (failure.error == EBUSY) text += u" " + TextTable.tc_open_busy;
        return Utf8(text);
    }
    std::u16string why = reason;
    struct stat st {};
    if (!failure.node.empty() && stat(failure.node.c_str(), &st) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        why = FormatText(TextTable.tc_open_owner,
                         {reason, platform::ToUtf16(UserName(st.st_uid)),
                          platform::ToUtf16(GroupName(st.st_gid)), platform::ToUtf16(mode)});
    }
    return Utf8(FormatText(TextTable.tc_open_denied, {node, why}) + u"\n" +
                FormatText(TextTable.tc_open_fix, {node}));
}

std::string WatchFailureAdvice(int error) {
    const std::u16string why =
        error == ENOSYS ? TextTable.tc_watch_unknown : platform::ToUtf16(std::strerror(error));
    return Utf8(FormatText(TextTable.tc_watch_failed, {why}));
}

}  // namespace velmar
