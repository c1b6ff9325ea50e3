// The listings a reception may ask for, as the text the client receives: one line per file of
// the outbox (or per event report), filtered by the request's upper time limit, line count and
// operator. server/README.md documents the format.
#pragma once

#include <string>
#include <vector>

#include "stores/awaiting_store.h"

namespace vxfer::server {

// What a listing request asks for.
struct ListingQuery {
  int transaction = 0;       // 31 awaiting, 32 and 36 all, 33 delivered, 40 events, 42 one
  std::string protocol;      // 42: the protocol number (8 digits; blank or zeros: none)
  std::string limit;         // yyyymmddhhmm upper limit ('9'-filled); empty: none
  int lines = 0;             // most lines; 0: the default of 30
  std::string operator_key;  // only files addressed to "DEPENDENCY/OPERATOR"; empty: all
};

inline constexpr int kDefaultListingLines = 30;

// The listing of the outbox files (already those addressed to the operator), in protocol order.
std::string OutboxListing(const std::vector<AwaitingFile>& files, const ListingQuery& query);

// The listing of event report lines (as EventLog keeps them), newest last.
std::string EventListing(const std::vector<std::string>& events, const ListingQuery& query);

}  // namespace vxfer::server
