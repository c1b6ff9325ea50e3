// The rules of paths that differ by system: the separator, how a typed path is made full, where
// a path's folder is, the development folder, and the few facts the program asks the system
// about paths (its own executable, the current folder, a path's status).
//
// Windows: '\' separates; "C:\X", "C:X" and "\\SERVER\SHARE\X" are full, "\X" gets the current
// drive, anything else the current folder; the root of a drive is "C:\". Elsewhere: '/'
// separates, a path beginning with '/' is full, anything else gets the current folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vxfer::platform {

// The separator of folders and names.
char PathSeparator();

// Whether `c` ends a folder inside a path: '\' and '/' on Windows (the system takes both), '/'
// elsewhere.
bool IsPathSeparator(char c);

// Whether a command-line token that begins with '/' is a path rather than an option. Elsewhere
// full paths begin with the character that also introduces options, so a token holding a further
// '/' is a path ("/data/out/f.txt"); on Windows every token that begins with '/' and a letter is
// an option, whatever its value holds ("/OLOTE/12", "/Psaida/p.num").
bool SlashTokenIsPath(std::string_view token);

// `folder` + separator + `name`.
std::string JoinPath(std::string_view folder, std::string_view name);

// The full path of a path typed by the user, with the current folder (a full path without a
// trailing separator).
std::string ResolveTypedPath(std::string_view typed, std::string_view current_folder);

// Where to look for the folder of a missing path: false when the path names no folder before its
// last separator, or only the root ("\X" on Windows, "/x" elsewhere), whose folder exists;
// otherwise true with *folder_probe set to the folder followed by the separator and "." ("C:\."
// for "C:\X").
bool FolderProbeOf(std::string_view path, std::string* folder_probe);

// Whether the configuration path lies in the development folder ("\DESENV\VXFE" after the drive
// letter and colon on Windows, "/DESENV/VXFE" from the start elsewhere; case ignored).
bool InDevelopmentFolder(std::string_view configuration_path);

// The full path of the running executable; empty when the system cannot tell.
std::string ExecutablePath();

// The current folder as a full path without a trailing separator ("" for the root elsewhere,
// "C:" for the root of a drive on Windows); false when the system cannot tell.
bool CurrentFolder(std::string* folder);

// A path's status. Returns 0, or the system's error number; *missing tells whether that error
// means the path (or a folder of it) does not exist.
struct PathStatus {
  bool folder = false;
  std::int64_t size = 0;  // 0 for a folder
};
int StatPath(const std::string& path, PathStatus* status, bool* missing);

}  // namespace vxfer::platform
