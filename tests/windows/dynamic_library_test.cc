// Libraries loaded at run time with LoadLibrary.
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include "scratch_folder.h"

namespace vxfer::platform {
namespace {

TEST(DynamicLibraryWindows, FindsASystemLibraryAlongThePathWhenNotBeside) {
  testing_windows::ScratchFolder empty;
  DynamicLibrary library;
  // The scratch folder is empty, so the lookup beside it finds nothing and the library has to come
  // from the system's own search.
  ASSERT_TRUE(library.OpenBesideOrOnPath(empty.path(), "kernel32.dll")) << library.error();
  EXPECT_NE(library.Symbol("GetTickCount"), nullptr);
  // An unknown name gives a null pointer; callers must test for it before the call.
  EXPECT_EQ(library.Symbol("NoSuchEntryPoint"), nullptr);
  library.Close();
  EXPECT_FALSE(library.loaded());
}

TEST(DynamicLibraryWindows, MissingLibraryFailsWithItsNameAndNoDialog) {
  testing_windows::ScratchFolder empty;
  DynamicLibrary library;
  EXPECT_FALSE(library.OpenBesideOrOnPath(empty.path(), "IZIP_NONE.DLL"));
  EXPECT_FALSE(library.loaded());
  EXPECT_NE(library.error().find("IZIP_NONE.DLL"), std::string::npos) << library.error();
}

TEST(DynamicLibraryWindows, AFileBesideThatIsNoLibraryIsRefused) {
  testing_windows::ScratchFolder folder;
  // The file has the right name but is no executable image, so the loader refuses it. The folder
  // in the error text shows that this copy was the one tried.
  folder.Write("IZIP_ZIP.DLL", "not a library");
  DynamicLibrary library;
  EXPECT_FALSE(library.OpenBesideOrOnPath(folder.path(), "IZIP_ZIP.DLL"));
  EXPECT_NE(library.error().find(folder.path()), std::string::npos) << library.error();
}

}  // namespace
}  // namespace vxfer::platform
