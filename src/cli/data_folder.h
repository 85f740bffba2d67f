#pragma once
// The setup the data commands share: options and sensor table, the default key table, and the
// data folder (--data, else the program's own folder named by the text table).
#include <string>

#include "cli/cli_common.h"
#include "model/profile.h"
#include "store/data_files.h"

namespace velmar::cli {

// Loads cfg.ini (from --dir or beside the program), builds the default key table and sets the
// data folder. On failure prints why to stderr and gives false.
bool PrepareDataCommand(const Context& ctx);

// What a command makes of loading a data file: false, with the reason on stderr, when the file
// is there but cannot be read (the command then stops: nothing is listed as "not stored" and
// nothing is saved over it); a file whose size is not a whole number of records is used, with
// a warning.
bool UsableLoad(const DataFileLoad& load);

// Loads the stored profiles and macros and gives the profile to work on: number N (1-based) of
// the list, or for 0 the current one (the one curid.dct names, else the first, as the program
// selects it). Null after a message on stderr: no profiles, no such profile, or a data file that
// is there but cannot be read. position, when given, gets the profile's 1-based position.
ProfileData* StoredProfile(int number, int* position = nullptr);
// The same choice among the profiles already loaded.
ProfileData* PickProfile(int number, int* position = nullptr);

}  // namespace velmar::cli
