// Running outside tools (openssl, zstd, zip, ...) from tests as oracles.
#pragma once

#include <string>

namespace vxfer::testing {

// Runs a shell command and returns its standard output; *status receives the exit status.
std::string RunShell(const std::string& command, int* status = nullptr);

// Quotes a text for the shell.
std::string ShellQuote(const std::string& text);

// Lower-case hexadecimal of bytes.
std::string Hex(const void* data, std::size_t size);

}  // namespace vxfer::testing
