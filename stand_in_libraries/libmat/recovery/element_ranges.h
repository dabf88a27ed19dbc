// The elements of one part of a damaged variable's data, as its known
// bytes give them: which are recovered (every stored byte known), which
// only unverified, and writing them out with a fill value for the rest.
#ifndef STAND_IN_LIBRARIES_LIBMAT_RECOVERY_ELEMENT_RANGES_H
#define STAND_IN_LIBRARIES_LIBMAT_RECOVERY_ELEMENT_RANGES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/examination_report.h"
#include "common/write_all.h"
#include "recovery/known_content.h"

// Collects element indices, given in rising order, as ranges.
class ElementRangeBuilder {
 public:
  void add(uint64_t index) {
    if (!ranges_.empty() && ranges_.back().last + 1 == index) {
      ranges_.back().last = index;
    } else {
      ranges_.push_back(ElementRange{index, index});
    }
  }
  std::vector<ElementRange> take() { return std::move(ranges_); }

 private:
  std::vector<ElementRange> ranges_;
};

// `count` elements of `size` stored bytes each, from `dataAt` in a content.
struct StoredElements {
  uint64_t dataAt = 0;
  size_t size = 0;
  uint64_t count = 0;
};

// Whether an element's stored bytes can be a value that was written (a
// character's code, say); damage nobody named may leave one that cannot.
using ValidElement = std::function<bool(const unsigned char *stored)>;

// Fills in part.recovered and part.unverified: the elements whose bytes
// are known (or unverified) and, with `valid`, hold a valid value; false
// if the content could not be read.
bool scanElements(const KnownContent &content, const StoredElements &elements, PartRecovery &part,
                  const ValidElement &valid = nullptr);

// Writes each element to `out`: one whose stored bytes are all known (or
// unverified, with `takeUnverified`) as `convert` makes it of them (null:
// as stored, `outSize` being the stored size), each
// other one (and each not `valid`) as `fill` (`outSize` bytes each). In pieces: memory stays
// bounded whatever the count. False, with `why`, on failure.
using ConvertElement = std::function<void(const unsigned char *stored, unsigned char *out)>;
bool writeElements(const KnownContent &content, const StoredElements &elements, bool takeUnverified,
                   size_t outSize, const ConvertElement &convert, const unsigned char *fill, int out,
                   std::string &why, const ValidElement &valid = nullptr);

// The most bytes of values a rebuild writes for one variable: a damaged
// header may claim far more than was ever written, and a rebuild writes
// every element it claims. 16 times the file's size, or 1 GiB if more.
uint64_t mostRebuiltBytes(uint64_t fileBytes);
constexpr const char *kClaimsMoreThanRebuilt =
    "its header claims more data than a rebuild writes (16 times the file's size, or 1 GiB)";

#endif
