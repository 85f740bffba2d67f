#pragma once
// The check a profile from outside (a profile file) passes before it is used or stored: every
// field that reaches the mouse holds a value its table has. A stored record goes to the mouse
// field by field; a value no table has would be sent as a code the mouse does not know.
#include <string>
#include <vector>

#include "model/profile.h"

namespace velmar {

// The problems of a profile, one text per bad field or button, in record order (sensor and DPI
// stages, lighting, then the buttons of key mode 1 to 3); empty when it may be used. Checked:
// the sensor is one the sensor table has; at least one DPI stage is enabled; the lighting modes
// and parameters are ones the lighting page offers; every button's function is one the function
// table has and the mouse has a code for. Identity, name, key mode, matrix positions, the DPI
// values themselves and macros are not looked at.
std::vector<std::string> ProfileProblems(const ProfileData& profile);

// The problems joined into one text: "first; second; third".
std::string JoinProblems(const std::vector<std::string>& problems);

}  // namespace velmar
