// A shared library loaded at run time (dlopen), released when its owner goes away.
#pragma once

#include <string>

namespace vxfer::platform {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads `file` (a path, or a plain name searched along the system's library search path),
  // releasing whatever this object held. Returns false, with the loader's reason in error(),
  // when it cannot be loaded.
  [[nodiscard]] bool Open(const std::string& file);

  // Loads `file_name` from `preferred_folder` when a file of that name is there, otherwise by
  // its plain name along the system's library search path.
  [[nodiscard]] bool OpenBesideOrOnPath(const std::string& preferred_folder,
                                        const std::string& file_name);

  // The address of an exported symbol, or null when the library lacks it (or is not loaded).
  void* Symbol(const char* name) const;

  // Releases the library (nothing when none is loaded).
  void Close();

  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace vxfer::platform
