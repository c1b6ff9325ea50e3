// Writing extracted files safely: below the extraction folder only, never through a symbolic
// link, and each file under a temporary name until it is complete.
#pragma once

#include <zip.h>

#include <string>
#include <vector>

#include "izip_api.h"
#include "unz_folder.h"

namespace izip {

// The folder an archive is extracted into, held so that every file lands below it.
class ExtractionFolder {
 public:
  // Opens `folder` ("." when empty), creating it and its missing parents. Returns 0 or an errno.
  int Open(const std::string& folder) { return root_.Open(folder); }

  // Opens into *subfolder the folder that holds an entry whose components are
  // parts[0 .. count - 1] below the extraction folder, creating missing folders. A component
  // that exists as anything but a real folder (a file, a symbolic link) is refused. Returns 0 or
  // an errno value.
  int OpenSubfolder(const std::vector<std::string>& parts, std::size_t count,
                    Folder* subfolder) const;

 private:
  Folder root_;
};

// What happened to one file.
struct ExtractOutcome {
  int result = IZ_UNZ_OK;  // IZ_UNZ_ code
  bool written = false;    // the file is complete under its final name
  bool fatal = false;      // stop the extraction (otherwise go on with the next entry)
};

// Extracts entry `index` of `archive` as file `name` in `folder`. An existing
// file is replaced when `overwrite` is set, else when the replace callback answers yes. The data
// goes to a temporary file in the same folder that is renamed once complete and checked; on any
// failure the temporary file is removed and the final name is left as it was.
ExtractOutcome ExtractFile(zip_t* archive, zip_uint64_t index, const zip_stat_t& entry,
                           const Folder& folder, const std::string& name, const char* display_name,
                           bool overwrite, const IzUnzipCallbacks* callbacks,
                           std::vector<char>& buffer);

}  // namespace izip
