// The system registry: the install routine's value under HKEY_LOCAL_MACHINE.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace vxfer::platform {
namespace {

constexpr char kTestKey[] = "Software\\Quorvel do Tamar\\VXFERCL registry test";

class RegistryTest : public ::testing::Test {
 protected:
  // Runs after each test, also after a failed ASSERT, so no test starts with the key of the one
  // before. When the test made no key, the call just returns an error, which is ignored.
  void TearDown() override { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kTestKey); }

  // Writing under HKEY_LOCAL_MACHINE normally needs administrator rights; without them this
  // returns false and the test stops at its ASSERT_TRUE.
  static bool MakeKey() {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  }

  // Reads through the system's API and not through RegistryKey, so the class is not checked
  // against itself. Failures come back as marker texts that show in the test's message; a value of
  // a type other than REG_SZ counts as absent, as does one over 512 bytes.
  static std::string ReadValue(const char* name) {
    char data[512] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
      return "<no key>";
    }
    const LSTATUS status =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return "<no value>";
    return std::string(data);
  }
};

TEST_F(RegistryTest, SetsAStringValueOfAnExistingKeyAndReplacesIt) {
  ASSERT_TRUE(MakeKey());
  RegistryKey key;
  ASSERT_EQ(key.OpenForSetValue(LocalMachineRoot("C:\\unused"), kTestKey), 0);
  EXPECT_TRUE(key.is_open());
  EXPECT_EQ(key.SetStringValue("Programa", "C:\\VXFER\\VXFERCL.EXE"), 0);
  EXPECT_EQ(ReadValue("Programa"), "C:\\VXFER\\VXFERCL.EXE");
  // The second text is longer than the first (27 characters against 20), so the stored size has to
  // change with it.
  EXPECT_EQ(key.SetStringValue("Programa", "D:\\NOVO\\VXFERCL.EXE 2.4.0.1"), 0);
  EXPECT_EQ(ReadValue("Programa"), "D:\\NOVO\\VXFERCL.EXE 2.4.0.1");
  key.Close();
  EXPECT_FALSE(key.is_open());
}

TEST_F(RegistryTest, NeverCreatesAMissingKey) {
  RegistryKey key;
  EXPECT_EQ(key.OpenForSetValue({}, kTestKey), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(key.is_open());
  EXPECT_EQ(ReadValue("Programa"), "<no key>");
  // Setting a value on a key that was never opened must report an error.
  EXPECT_NE(key.SetStringValue("Programa", "x"), 0);
}

}  // namespace
}  // namespace vxfer::platform
