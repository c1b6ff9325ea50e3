// The rule of platform/direct_io.h and its measure of new pages.
#include "platform/direct_io.h"

#include <sys/mman.h>

#include <chrono>

namespace vxfer::platform {
namespace {

// Pages touched by the measure: enough to average out one slow fault, few enough to stay
// within a millisecond or so and out of the client's memory budget.
constexpr std::size_t kProbePages = 256;
constexpr std::size_t kPageBytes = 4096;

}  // namespace

std::int64_t NewPageNanoseconds() {
  const std::size_t bytes = kProbePages * kPageBytes;
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return -1;
  auto* pages = static_cast<volatile char*>(memory);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < bytes; at += kPageBytes) pages[at] = 1;
  const auto spent = std::chrono::steady_clock::now() - start;
  ::munmap(memory, bytes);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count() /
         static_cast<std::int64_t>(kProbePages);
}

bool DirectIoPaysAt(std::size_t piece, std::int64_t page_nanoseconds) {
  if (piece >= kDirectFromPiece) return true;
  return page_nanoseconds < 0 || page_nanoseconds > kDearPageNanoseconds;
}

std::int64_t ProcessPageNanoseconds() {
  static const std::int64_t page_nanoseconds = NewPageNanoseconds();
  return page_nanoseconds;
}

bool DirectIoPays(std::size_t piece) {
  // Large pieces need no measure: a client that sends only those never takes it.
  if (piece >= kDirectFromPiece) return true;
  return DirectIoPaysAt(piece, ProcessPageNanoseconds());
}

}  // namespace vxfer::platform
