// The rule that sends a stream straight to the disk or through the page cache: large pieces
// always go straight to the disk, small ones only where new pages are dear or their cost is
// unknown; a process measures new pages once and goes by that measure for every stream.
#include "platform/direct_io.h"

#include <gtest/gtest.h>

#include <string>

namespace vxfer::platform {
namespace {

TEST(DirectIo, LargePiecesGoStraightToTheDiskAndSmallOnesOnlyWherePagesAreDear) {
  struct Case {
    std::size_t piece;
    std::int64_t page_nanoseconds;
    bool direct;
  };
  const Case cases[] = {
      {kDirectFromPiece, 100, true},           // large, cheap pages
      {1 << 20, 100, true},                    // a megabyte, cheap pages
      {1 << 20, 5000, true},                   // a megabyte, dear pages
      {kDirectFromPiece - 1, 100, false},      // small, cheap pages: the page cache
      {8192, kDearPageNanoseconds, false},     // at the limit: still cheap
      {8192, kDearPageNanoseconds + 1, true},  // past it: dear
      {8192, -1, true},                        // unknown: as dear
      {0, 100, false},                         // no piece size at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("piece " + std::to_string(c.piece) + " page " +
                 std::to_string(c.page_nanoseconds) + " ns");
    EXPECT_EQ(DirectIoPaysAt(c.piece, c.page_nanoseconds), c.direct);
  }
}

TEST(DirectIo, TheProcessGoesByOneMeasureOfNewPages) {
  EXPECT_GT(NewPageNanoseconds(), 0);
  const std::int64_t measured = ProcessPageNanoseconds();
  EXPECT_GT(measured, 0);
  EXPECT_EQ(ProcessPageNanoseconds(), measured);  // taken once, not again at every stream
  for (const std::size_t piece : {std::size_t{0}, std::size_t{8192}, kDirectFromPiece - 1,
                                  kDirectFromPiece, std::size_t{1} << 20}) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    EXPECT_EQ(DirectIoPays(piece), DirectIoPaysAt(piece, measured));
  }
}

}  // namespace
}  // namespace vxfer::platform
