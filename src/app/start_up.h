// The steps of start-up before dispatch: program identity and work-file names, banner, run
// flags, development mode, work buffer.
#pragma once

#include <string>
#include <string_view>

namespace vxfer {

struct RunContext;

// Widths of the program identity.
inline constexpr int kMaxExecutablePath = 254;   // full path of the executable
inline constexpr int kMaxBaseName = 11;          // base name, A-name and version text
inline constexpr int kMaxCurrentDirectory = 255;

inline constexpr const char* kConfigurationName = "VXFERWN";

// Establishes the identity (executable directory, base name, A-name, version, current folder)
// of exe_path, or of the running executable when it is null, and builds the seven work-file
// paths. Returns an empty text on success; otherwise the reason why the identity does not fit
// its widths (executable path over 254 characters, base name empty or over 11, current folder
// unknown or over 255, a work-file path over 255), and the context is not to be used further.
[[nodiscard]] std::string EstablishIdentity(RunContext& ctx, const char* exe_path);

// Builds the seven work-file paths from the identity in ctx (configuration and log beside the
// executable; volume file, volume copy, compressed file, protocol number file and message file
// in the current folder) and the position of the volume digits.
void BuildWorkPaths(RunContext& ctx);

// Writes the banner "\n<base> - Versão <version> - dd/mm/yyyy hh:mm:ss" in console mode.
void WriteBanner(RunContext& ctx);

// Sets the run flags from -Q, -M and -X; -M with a value names the message file. Without -X:
// routine L clears the screen; any other routine honours -Z (no value: no log; a value: the log
// file, or no log when its folder does not exist or it cannot be examined).
void SetRunFlags(RunContext& ctx);

// Whether a configuration path begins with "/DESENV/VXFE" (case ignored, from its first
// character).
[[nodiscard]] bool HasDevelopmentPrefix(std::string_view config_path);
// Development mode: the plain configuration exists with more than 100 bytes and its path has
// the development prefix.
[[nodiscard]] bool DetectDevelopmentMode(const std::string& config_path);

// Allocates the 1 MiB work buffer; false when memory is short.
[[nodiscard]] bool AllocateWorkBuffer(RunContext& ctx);

}  // namespace vxfer
