// Helpers shared by the zip and unzip libraries: messages through the print callback, name
// patterns, and the checks and splitting of entry names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "izip_api.h"

namespace izip {

// Formats a message and hands it to `print` (nothing happens when print is null).
void Say(IzPrintFn print, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Whether a pattern stands for every name: "*", "*.*", or none at all.
bool MatchesEverything(const char* pattern);

// Whether `name` matches the wildcard `pattern` ('*', '?', '[...]'; '*' also crosses '/'), by the
// system's rules (izip_system.h).
bool MatchesPattern(const char* pattern, const char* name);

// Whether an entry name would escape the folder it is extracted into: empty, absolute ('/' or
// '\' first, or a drive letter and ':'), or with a ".." component ('/' and '\' both separate).
bool IsUnsafeEntryName(std::string_view name);

// The components of an entry name, '/' and '\' both separating, empty and "." components left
// out. A name ending in a separator names a folder: *is_folder receives whether it does.
std::vector<std::string> SplitEntryName(std::string_view name, bool* is_folder);

// Whether a path names a wildcard pattern rather than a file.
bool HasWildcard(std::string_view path);

}  // namespace izip
