/*
 * Gives a test a new, empty folder under the system's temporary folder and deletes the whole tree
 * when the object ends. The constructor claims a name by creating it and keeps the full path on
 * which the other methods build. Files are written straight through the Win32 API, so their bytes
 * land unchanged and do not depend on the platform code being tested. Handles on the files should
 * be closed before the object ends, since deletion ignores failures.
 */
#include "scratch_folder.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>

namespace vxfer::testing_windows {

namespace {

void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = entry.cFileName;
      if (name == "." || name == "..") continue;
      const std::string full = folder + "\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full);
      } else {
        // DeleteFileA refuses a read-only file, so the attribute is cleared first.
        SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(full.c_str());
      }
    } while (FindNextFileA(find, &entry));
    // The search handle has to be closed before RemoveDirectoryA, because it keeps the folder in
    // use.
    FindClose(find);
  }
  RemoveDirectoryA(folder.c_str());
}

}  // namespace

ScratchFolder::ScratchFolder() {
  char temp[MAX_PATH + 1] = {};
  GetTempPathA(sizeof temp, temp);
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[MAX_PATH + 64];
    std::snprintf(name, sizeof name, "%svxfer-test-%lu-%u", temp, GetCurrentProcessId(), counter++);
    // Creation fails when the name exists, for instance left by an earlier process with the same
    // id; the next attempt has a new counter value.
    if (CreateDirectoryA(name, nullptr)) {
      char full[MAX_PATH + 64];
      GetFullPathNameA(name, sizeof full, full, nullptr);
      path_ = full;
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch folder");
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

std::string ScratchFolder::File(const std::string& name) const { return path_ + "\\" + name; }

std::string ScratchFolder::Write(const std::string& name, const std::string& contents) const {
  const std::string full = File(name);
  HANDLE file = CreateFileA(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + full);
  DWORD written = 0;
  WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
  CloseHandle(file);
  return full;
}

}  // namespace vxfer::testing_windows
