// When a large stream that is written or read once (a volume file, a joined file) goes straight
// to the disk (O_DIRECT) rather than through the page cache: the one rule that every user of the
// stream writer and the stream reader asks.
//
// A page-cache write costs a new page of memory for every 4 KiB, and what a new page costs
// depends on the machine's state, not on the program: on a virtual machine whose memory the host
// has not handed over yet, each first touch is a fault in the host. Measured on this product's
// machine kind (2 cores, virtual disk, freshly booted, other builds sharing the cores): new pages
// at 1.5-5.5 us each, page-cache writes at 230-430 MB/s against 1460-1860 MB/s straight to the
// disk; with direct I/O the 1 GiB send at -S -B8192 transferred in 12.5-16.6 s against
// 22.3-24.3 s through the page cache, at -S -B1048576 in 3.8-4.4 s against 8.2-8.5 s, its volumes
// sealed in 3.8-4.6 s against 6.3-7.5 s. Later, with page-cache writes at 2.5 GB/s and new pages
// still at 1.6-2.0 us, the two ways sent -S -B8192 alike within noise (11.3-21.6 s either way).
// Where new pages are cheap (reused page-cache pages were written at 9 GB/s on another machine of
// the kind), the page cache takes the small blocks of a stop-and-wait exchange at memory speed
// and the kernel's own read-ahead and writeback move them behind the exchange, while a direct
// megabyte makes the exchange wait for the disk (the server writes a small plain block itself
// after answering it; the client's read-ahead held two blocks then): there a send of 8 KiB blocks
// without compression went at 150.8 MB/s through the page cache against 76 MB/s direct, the large
// pieces unchanged within noise. So large pieces always go straight to the disk, and small ones
// only where new pages are dear, which a first touch of a few anonymous pages tells once per
// process (about a millisecond, nothing written anywhere). The reference server does not ask:
// it writes the small blocks of a plain send into the page cache between two answers, which
// measured faster on this machine kind whatever new pages cost (the kernel's own page-cache
// pages were written at 6-7.5 GB/s while a first touch of an anonymous page cost 10-12 us, and
// still won when the host had taken the free memory back). No byte on the disk or on the wire
// depends on the choice.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxfer::platform {

// Pieces of at least this many bytes go straight to the disk whatever new pages cost: the pool
// of the server and the client's read-ahead hide a megabyte's wait behind them.
constexpr std::size_t kDirectFromPiece = 65536;
// A new page dearer than this (nanoseconds) makes the page cache dearer than the disk.
constexpr std::int64_t kDearPageNanoseconds = 1000;

// True when a stream handed over (or asked for) `piece` bytes at a time should go straight to
// the disk; false when through the page cache. Measures new pages at its first small piece.
bool DirectIoPays(std::size_t piece);

// The rule itself, for a new page costing `page_nanoseconds` (-1: unknown, taken as dear).
bool DirectIoPaysAt(std::size_t piece, std::int64_t page_nanoseconds);

// What a new page of memory costs now (nanoseconds, the mean over a first touch of a few
// anonymous pages), or -1 when none could be had.
std::int64_t NewPageNanoseconds();

// The process's own measure, taken once at its first use: the one DirectIoPays goes by.
std::int64_t ProcessPageNanoseconds();

}  // namespace vxfer::platform
