// Shared libraries loaded at run time over dlopen(3).
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <utility>

namespace vxfer::platform {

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
  // Bind every symbol now, so that a broken library fails here and not in the middle of a call;
  // keep its symbols to itself.
  handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    error_ = reason != nullptr ? reason : "cannot load " + file;
    return false;
  }
  return true;
}

bool DynamicLibrary::OpenBesideOrOnPath(const std::string& preferred_folder,
                                        const std::string& file_name) {
  if (!preferred_folder.empty()) {
    const std::string beside = preferred_folder + "/" + file_name;
    if (::access(beside.c_str(), F_OK) == 0) return Open(beside);
  }
  // A plain name (no '/') makes dlopen search the standard library path.
  return Open(file_name);
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return ::dlsym(handle_, name);
}

void DynamicLibrary::Close() {
  if (handle_ != nullptr) {
    ::dlclose(handle_);
    handle_ = nullptr;
  }
}

}  // namespace vxfer::platform
