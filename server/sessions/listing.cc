// Listing texts.
#include "sessions/listing.h"

#include <algorithm>

#include "wire/protocol_codes.h"

namespace vxfer::server {
namespace {

// Turns stored files or event lines into the text a client receives. Both listings take their line
// limit from the query, or the default when it is not positive, but they cut at opposite ends:
// files stop after the first matches, events keep the last ones. No match gives an empty text.
bool WithinLimit(const std::string& stamp, const std::string& limit) {
  // Twelve characters stop at the minute, so a stamp at second 59 of the limit's own minute still
  // passes. Text order is time order here because the digits run from year to minute.
  return limit.empty() || stamp.substr(0, 12) <= limit;
}

bool Wanted(const AwaitingFile& file, const ListingQuery& q) {
  switch (q.transaction) {
    case kTxnListAwaiting:
      if (file.delivered) return false;
      break;
    case kTxnList3:
      if (!file.delivered) return false;
      break;
    case kTxnListProtocol:
      if (file.protocol != q.protocol) return false;
      break;
    default:
      break;
  }
  if (!q.operator_key.empty() && file.target != "*" && file.target != q.operator_key) return false;
  return WithinLimit(file.placed, q.limit);
}

std::string Line(const AwaitingFile& f) {
  return f.protocol + ";" + f.State() + ";" + f.placed + ";" + f.delivered_at + ";" + f.document +
         ";" + std::to_string(f.size) + ";" + f.name + "\n";
}

}  // namespace

std::string OutboxListing(const std::vector<AwaitingFile>& files, const ListingQuery& query) {
  const std::size_t most =
      static_cast<std::size_t>(query.lines > 0 ? query.lines : kDefaultListingLines);
  std::string text;
  std::size_t count = 0;
  for (const AwaitingFile& file : files) {
    // Only accepted files are counted, so those filtered out do not use up the limit.
    if (count == most) break;
    if (!Wanted(file, query)) continue;
    text += Line(file);
    ++count;
  }
  return text;
}

std::string EventListing(const std::vector<std::string>& events, const ListingQuery& query) {
  const std::size_t most =
      static_cast<std::size_t>(query.lines > 0 ? query.lines : kDefaultListingLines);
  std::vector<std::string> kept;
  for (const std::string& line : events) {
    if (WithinLimit(line.substr(0, 14), query.limit)) kept.push_back(line);
  }
  // The newest ones when there are more than asked for.
  const std::size_t from = kept.size() > most ? kept.size() - most : 0;
  std::string text;
  for (std::size_t i = from; i < kept.size(); ++i) text += kept[i] + "\n";
  return text;
}

}  // namespace vxfer::server
