/*
 * Checks a sparse array's column starts and row indices in streamed passes and names the elements
 * each failed check involves. IndexCursor hands out indices one at a time from batch reads. Every
 * cursor shares the result's readable flag, so one failed read stops all later reads. The first
 * pass walks the column starts. Only if they hold does a second pass pair each column's start and
 * end with the row indices; otherwise the row indices are checked against the row count alone.
 * involve keeps named elements as sorted, merged ranges, and withoutElements subtracts such ranges
 * from others.
 */
#include "recovery/sparse_indices.h"

#include <algorithm>
#include <iterator>

#include "common/text_format.h"

namespace {

// 65536 indices per read bounds a cursor's memory to 512 KiB, whatever the count.
constexpr size_t kBatch = size_t(1) << 16;

// The indices one after another, read a batch at a time.
class IndexCursor {
 public:
  IndexCursor(const ReadIndices &read, uint64_t count, bool &readable) : read_(read), left_(count), readable_(readable) {}
  // The next index; false at the end or when it cannot be read.
  bool next(uint64_t &value) {
    // The batch is used up, so the next one is read: at most kBatch indices, never past `count`.
    // left_ and position_ move only after a read succeeds.
    if (taken_ == batch_.size()) {
      if (left_ == 0 || !readable_) return false;
      batch_.resize(static_cast<size_t>(std::min<uint64_t>(left_, kBatch)));
      if (!read_(position_, batch_.size(), batch_.data())) {
        // The flag is shared, so other cursors on the same check also stop reading.
        readable_ = false;
        return false;
      }
      position_ += batch_.size();
      left_ -= batch_.size();
      taken_ = 0;
    }
    value = batch_[taken_++];
    return true;
  }

 private:
  const ReadIndices &read_;
  uint64_t left_;
  bool &readable_;
  uint64_t position_ = 0;
  std::vector<uint64_t> batch_;
  size_t taken_ = 0;
};

// Element `index` into ranges kept in rising order, merged where they meet.
void involve(std::vector<ElementRange> &ranges, uint64_t index) {
  // `after` is the first range that starts past `index`, so only the range before it can already
  // hold it.
  auto after = std::upper_bound(ranges.begin(), ranges.end(), index,
                                [](uint64_t i, const ElementRange &r) { return i < r.first; });
  if (after != ranges.begin() && std::prev(after)->last >= index) return;  // in it already
  const bool joinsBefore = after != ranges.begin() && std::prev(after)->last + 1 == index;
  const bool joinsAfter = after != ranges.end() && after->first == index + 1;
  // Index 3 between [1,2] and [4,5] joins both, which become [1,5]; the later range is erased.
  if (joinsBefore && joinsAfter) {
    std::prev(after)->last = after->last;
    ranges.erase(after);
  } else if (joinsBefore) {
    std::prev(after)->last = index;
  } else if (joinsAfter) {
    after->first = index;
  } else {
    ranges.insert(after, ElementRange{index, index});
  }
}

}  // namespace

SparseIndexCheck checkSparseIndices(const SparseCounts &counts, const ReadIndices &rowIndices,
                                    const ReadIndices &columnStarts) {
  const uint64_t rows = counts.rows, columns = counts.columns, rowIndexCount = counts.rowIndices;
  SparseIndexCheck check;
  // Only the first failing check is put in words; later ones still add their elements to the
  // ranges.
  auto fail = [&check](const std::string &what) {
    if (check.fault.empty()) check.fault = what;
  };
  // The column starts: from 0, none falling, the last not past the row
  // indices (then none is). Said in that order, as a read says them.
  {
    // There are columns + 1 starts, and the last one counts the stored elements; 3 columns read 4
    // starts.
    IndexCursor starts(columnStarts, columns + 1, check.readable);
    std::string falls, past;
    uint64_t previous = 0, start = 0;
    for (uint64_t c = 0; starts.next(start); ++c) {
      if (c == 0 && start != 0) {
        fail(formatText("the first column start is %llu, not 0", ull(start)));
        involve(check.columnStarts, 0);
      }
      if (c > 0 && start < previous) {
        // Only the first fall is put in words, but both starts of each fall are named, since
        // either may be the wrong one. Starts 0 2 7 3 fall between columns 2 and 3, naming [2,3].
        if (falls.empty()) falls = formatText("column starts not rising at column %llu", ull(c - 1));
        involve(check.columnStarts, c - 1);
        involve(check.columnStarts, c);
      }
      // The last start must not exceed the stored row indices, and where counts are exact it must
      // equal them.
      if (c == columns && (start > rowIndexCount || (counts.exact && start != rowIndexCount))) {
        past = formatText("the column starts count %llu stored elements; there are %llu row indices", ull(start),
                          ull(rowIndexCount));
        involve(check.columnStarts, c);
      }
      // The value count is compared with the last start, so it is checked only if that start
      // passed.
      if (c == columns && past.empty() &&
          (counts.values < start || counts.values > rowIndexCount || (counts.exact && counts.values != start))) {
        past = formatText("%llu values stored for %llu stored elements and %llu row indices", ull(counts.values),
                          ull(start), ull(rowIndexCount));
        involve(check.columnStarts, c);
      }
      previous = start;
    }
    // A fall is worded before an overrun, whichever column each was found at.
    if (!falls.empty()) fail(falls);
    if (!past.empty()) fail(past);
  }
  // After a failed read nothing more is checked, and the result is not consistent.
  if (!check.readable) return check;
  const bool startsHold = check.fault.empty();
  IndexCursor rowCursor(rowIndices, rowIndexCount, check.readable);
  uint64_t row = 0;
  // Starts that fail cannot split the row indices into columns, so each row is checked only
  // against the row count.
  if (!startsHold) {
    // Where each column starts is not known: each row on its own.
    for (uint64_t k = 0; rowCursor.next(row); ++k) {
      if (row < rows) continue;
      fail(formatText("stored element %llu has a row index beyond the array's %llu rows", ull(k), ull(rows)));
      involve(check.rowIndices, k);
    }
    return check;
  }
  // Each column's rows, below the row count and rising.
  IndexCursor starts(columnStarts, columns + 1, check.readable);
  uint64_t begin = 0, end = 0, k = 0;
  if (!starts.next(begin)) return check;
  for (uint64_t c = 0; c < columns && starts.next(end); ++c, begin = end) {
    // The last row of the column below the row count, and its element.
    bool any = false;
    uint64_t previous = 0, previousAt = 0;
    for (; k < end && rowCursor.next(row); ++k) {
      // An out-of-range row is named and skipped, so `previous` stays the last in-range row for
      // the rising check.
      if (row >= rows) {
        fail(formatText("stored element %llu has a row index beyond the array's %llu rows", ull(k), ull(rows)));
        involve(check.rowIndices, k);
        continue;
      }
      // Both elements are named. Rows 0 0 in column 0 name [0,1].
      if (any && row <= previous) {
        fail(formatText("row indices not rising in column %llu", ull(c)));
        involve(check.rowIndices, previousAt);
        involve(check.rowIndices, k);
      }
      any = true;
      previous = row;
      previousAt = k;
    }
    if (!check.readable) return check;
  }
  return check;
}

std::vector<ElementRange> withoutElements(const std::vector<ElementRange> &ranges,
                                          const std::vector<ElementRange> &removed) {
  std::vector<ElementRange> kept;
  size_t r = 0;
  for (ElementRange range : ranges) {
    while (r < removed.size() && removed[r].last < range.first) ++r;
    for (size_t s = r; s < removed.size() && removed[s].first <= range.last; ++s) {
      // The part before the removed range is kept, and the range goes on after it. [0,9] less
      // [5,6] keeps [0,4] here and goes on from 7.
      if (removed[s].first > range.first) kept.push_back(ElementRange{range.first, removed[s].first - 1});
      if (removed[s].last >= range.last) {
        range.first = range.last + 1;  // nothing left of it
        break;
      }
      range.first = removed[s].last + 1;
    }
    // What is left after the last overlapping removed range, or the whole range if none overlaps.
    if (range.first <= range.last) kept.push_back(range);
  }
  return kept;
}

std::string inconsistentSparseWhy(const SparseIndexCheck &check) {
  // An unreadable check is worded first, since its fault may then be empty or incomplete.
  if (!check.readable) return "its row indices or column starts cannot be read again";
  return "its row indices and column starts do not make a sparse array (" + check.fault +
         "), and without them no value can be placed";
}
