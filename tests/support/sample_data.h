// The sample data of the tests: deterministic texts and bytes, and a comparison that does not
// print megabytes when it fails.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxfer::testing {

inline constexpr std::uint32_t kSampleSeed = 12345;

// Records of digits, names and dates in CR LF lines, as a document holds: they compress a few
// times over, not to almost nothing. seed picks the variant.
std::string RecordText(std::size_t size, std::uint32_t seed = kSampleSeed);
// Bytes that do not compress. seed picks the variant.
std::string RandomBytes(std::size_t size, std::uint32_t seed = kSampleSeed);
// Compares without printing megabytes on a failure.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

}  // namespace vxfer::testing
