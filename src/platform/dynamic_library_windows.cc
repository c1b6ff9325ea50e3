// Dynamic-link libraries loaded at run time over LoadLibrary.
#include <windows.h>

#include <cstdio>
#include <utility>

#include "platform/dynamic_library.h"

namespace vxfer::platform {

namespace {

std::string LoaderReason(const std::string& file, DWORD error) {
  char text[512] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, text, sizeof text, nullptr);
  std::string reason = file + ": ";
  if (n > 0) {
    std::string message(text, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
      message.pop_back();
    }
    reason += message;
  } else {
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(error));
    reason += number;
  }
  return reason;
}

}  // namespace

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool DynamicLibrary::Open(const std::string& file) {
  Close();
  error_.clear();
  // No message box when a library or one it needs is missing: a batch job must not wait on one.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  handle_ = reinterpret_cast<void*>(LoadLibraryA(file.c_str()));
  const DWORD error = GetLastError();
  SetErrorMode(previous);
  if (handle_ == nullptr) {
    error_ = LoaderReason(file, error);
    return false;
  }
  return true;
}

bool DynamicLibrary::OpenBesideOrOnPath(const std::string& preferred_folder,
                                        const std::string& file_name) {
  if (!preferred_folder.empty()) {
    const std::string beside = preferred_folder + "\\" + file_name;
    if (GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES) return Open(beside);
  }
  // A plain name makes the loader search its own path (the executable's folder, the system
  // folders, PATH).
  return Open(file_name);
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void DynamicLibrary::Close() {
  if (handle_ != nullptr) {
    FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
  }
}

}  // namespace vxfer::platform
