// The configuration: the enciphered file beside the executable (or its plain twin in development
// mode), kept deciphered in memory, and the one lookup through which every reader queries it.
#pragma once

#include <string_view>

namespace vxfer {

struct Configuration;
struct RunContext;

// LoadConfiguration modes.
inline constexpr int kConfigClear = 0;       // replace the plain file by the base name
inline constexpr int kConfigEnciphered = 1;  // read and decipher the enciphered file
inline constexpr int kConfigPlain = 2;       // read the plain file, write the enciphered one

// Files of 10 bytes or less count as absent; the whole file must fit the 1 MiB work buffer.
inline constexpr int kConfigMinSize = 11;

// Loads the configuration in the given mode; 1 on success, 0 on failure (no message).
[[nodiscard]] int LoadConfiguration(RunContext& ctx, int mode);

// Tables, by their position in the program's list of table names.
inline constexpr int kTabArq = 0;
inline constexpr int kTabCrt = 1;
inline constexpr int kTabMen = 2;
inline constexpr int kTabSit = 3;
inline constexpr int kTabRel = 4;
inline constexpr int kTabUni = 5;
inline constexpr int kTabOpe = 6;
inline constexpr int kTabVer = 7;
inline constexpr int kTabPos = 8;
inline constexpr int kTabWec = 9;
inline constexpr int kTabDoc = 10;
inline constexpr int kTabEsc = 11;
inline constexpr int kTabHtp = 12;
inline constexpr int kKeyLookup = -1;

// Key lookup (table -1): the value of `key` in `section` (empty means "Main"); returns its
// length, 0 when absent or empty; config.fields[0] views the value.
// Table lookup (table 0..12): the first entry numbered `index` or later whose field list begins
// with `key` (empty key: any); returns the number of fields (at most `fields`, at most 20) stored
// in config.fields, or 0 when no entry qualifies.
// Results stay valid until the next lookup.
[[nodiscard]] int LookupConfiguration(Configuration& config, int table, int index, int fields,
                                      std::string_view key, std::string_view section);

}  // namespace vxfer
