// The configuration: the enciphered file beside the executable (or its plain twin in development
// mode), kept deciphered in memory, and the one lookup through which every reader queries it.
#pragma once

#include <cstddef>
#include <string>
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

// Loads the configuration in the given mode; 1 on success, 0 on failure (no message). The
// enciphered file (mode 2) and the plain file (mode 0) are replaced whole, through a link to
// where they live: a failure leaves the previous file as it was.
[[nodiscard]] int LoadConfiguration(RunContext& ctx, int mode);

// Whether `text` is a configuration the program loads: kConfigMinSize to max_size bytes, no line
// over 255 characters, a Vercfg in section Main (its value into *version when given).
[[nodiscard]] bool ConfigurationLoads(std::string_view text, std::size_t max_size,
                                      std::string* version);

// Installs a received plain configuration held in memory (it is never written in clear): only
// when the whole load check passes, it is enciphered into the enciphered file, replaced whole
// (the previous one stays until the new one is complete on the disk), and becomes the run's
// configuration text and version. 1; or 0 when it does not load (nothing written, *error 0) or
// cannot be written (*error the errno value, the previous file untouched). *enciphered_path
// names the file written (where a link to it leads).
[[nodiscard]] int InstallConfiguration(RunContext& ctx, std::string_view plain, int* error,
                                       std::string* enciphered_path);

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
