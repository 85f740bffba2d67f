#include "device/device_advice.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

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

}  // namespace

std::string OpenFailureAdvice(const CUSBDriver::OpenFailure& failure) {
    const std::string node = failure.node.empty() ? "its device node" : failure.node;
    std::string text;
    if (failure.error != EACCES && failure.error != EPERM) {
        text = "The mouse is at " + node +
               ", but it cannot be opened: " + std::strerror(failure.error) + ".";
        if (failure.error == EBUSY) text += " Another program holds it; close that program.";
        return text;
    }
    text = "The mouse is at " + node + ", but this user may not open it (" +
           std::strerror(failure.error);
    struct stat st {};
    if (!failure.node.empty() && stat(failure.node.c_str(), &st) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        text += "; it belongs to " + UserName(st.st_uid) + ", group " + GroupName(st.st_gid) +
                ", mode " + mode;
    }
    text +=
        ").\n"
        "To fix it, install the udev rule 70-velmar.rules that comes with Velmar (the package "
        "puts it in /usr/lib/udev/rules.d; by hand: copy it to /etc/udev/rules.d and run "
        "\"udevadm control --reload\" as root), then unplug the mouse and plug it in again.\n"
        "Or have the administrator give you access to " +
        node + " through its group.";
    return text;
}

std::string WatchFailureAdvice(int error) {
    std::string why = error == ENOSYS ? "the device library cannot tell" : std::strerror(error);
    return "Plugging and unplugging the mouse cannot be followed here (" + why +
           "). After plugging the mouse in, start the program again.";
}

}  // namespace velmar
