#pragma once

// The bounds on what the program reads from a data directory or a backup. The table
// loaders (the full parse and the fast reader), the table cache and the commit record all
// take them from here, so that a file one path refuses is refused by every other.

#include <cstddef>

namespace rs::limits {

// A table file; the largest real one (years of sale lines) stays far below.
inline constexpr std::size_t kMaxTableFileBytes = std::size_t{256} << 20;
// The design counts a table file may declare, and the numbered entries it may hold.
inline constexpr long long kMaxCells = 4'000'000;
inline constexpr int kMaxRows = 1'000'000;
inline constexpr int kMaxCols = 16'384;
inline constexpr long long kMaxEntries = 4'000'000;
// A commit record names at most a handful of files; anything larger is not ours.
inline constexpr std::size_t kMaxCommitRecordBytes = std::size_t{64} << 10;

} // namespace rs::limits
