/*
 * Encodes and decodes every message and payload on the reader's socket. Writer lays each one out
 * as a flat run of 8-byte host-order numbers and length-prefixed texts, and a ByteCursor reads it
 * back. Each encoder has a decoder that reads the same fields in the same order, so a field added
 * to one must go in the same place in the other. Decoders mostly read fields first and range-check
 * them afterwards, failing the cursor. Every vector is sized through countOf, so nothing is
 * reserved beyond what the remaining bytes could hold.
 */
#include "v73/protocol/messages.h"

#include <cstring>
#include <utility>

namespace mat_v73 {

namespace {

// The fewest bytes each repeated part takes encoded, so that a count can be
// checked against the bytes left before anything is reserved for it.
constexpr size_t kNumberBytes = 8;
// A text costs at least its 8-byte length, even when it is empty.
constexpr size_t kTextBytes = kNumberBytes;                 // its length
// Role, packed class and swap flag, and offset.
constexpr size_t kTargetBytes = 3 * kNumberBytes;
// Offset, byte count and deflated flag.
constexpr size_t kChunkBytes = 3 * kNumberBytes;
// Kind, elements, elementSize, offset, text length, rank, chunk count and target count: eight
// numbers when the text, grid and lists are all empty.
constexpr size_t kSourceBytes = 8 * kNumberBytes;
// The thirteen numbers encodeArray writes for a plan with no dims, texts, fields, sources or
// children; nested children are counted against this.
constexpr size_t kPlanBytes = 13 * kNumberBytes;
// Kind, index, count, whole, bytes and from, then the path's length, then the counts of names,
// handling and lost ranges and the options word: 88 bytes, the shortest request.
constexpr size_t kRequestBytes = 6 * kNumberBytes + kTextBytes + 4 * kNumberBytes;
constexpr size_t kRangeBytes = 2 * kNumberBytes;
// Part name length, element count and the counts of its two range lists.
constexpr size_t kPartBytes = kTextBytes + 3 * kNumberBytes;
// Address, named flag and nameLostAt, plus the lengths of name, nameLost and salvageName.
constexpr size_t kLocatedEntryBytes = 3 * kNumberBytes + 3 * kTextBytes;

// Appends to the caller's string, which must outlive the Writer; numbers go in as their raw
// in-memory bytes, hence in host byte order.
class Writer {
 public:
  explicit Writer(std::string &out) : out_(out) {}
  void number(uint64_t value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out_.append(bytes, sizeof value);
  }
  // The length comes first, so the reader knows where the text ends and embedded NUL bytes pass
  // through.
  void text(const std::string &value) {
    number(value.size());
    out_.append(value);
  }
  void names(const std::vector<std::string> &values) {
    number(values.size());
    for (const std::string &value : values) text(value);
  }

 private:
  std::string &out_;
};

// A count of parts that each take at least `partBytes`: fails the cursor
// if the bytes left cannot hold that many.
uint64_t countOf(ByteCursor &in, size_t partBytes) {
  // Dividing the bytes left by partBytes, instead of multiplying count by partBytes, keeps a huge
  // count from overflowing. With 40 bytes left and 24-byte parts, 40/24 is 1, so a count of 2
  // fails. On any failure, here or earlier, it returns 0 and the caller's resize reserves nothing.
  uint64_t count = in.u64();
  if (count > in.left() / partBytes) in.fail();
  return in.ok() ? count : 0;
}

// Writes in exactly the order decodeSource reads; the grid's element size is not written, because
// decodeSource copies it from the source's.
void encodeSource(Writer &w, const DataSource &source) {
  w.number(static_cast<uint64_t>(source.kind));
  w.number(source.elements);
  w.number(source.elementSize);
  w.number(source.offset);
  w.text(source.bytes);
  const ChunkGrid &grid = source.chunks.grid;
  // Only rank pairs of dims and chunk are written, not the whole arrays.
  w.number(static_cast<uint64_t>(grid.rank));
  for (int i = 0; i < grid.rank; ++i) {
    w.number(grid.dims[i]);
    w.number(grid.chunk[i]);
  }
  w.number(source.chunks.chunks.size());
  for (const StoredChunk &chunk : source.chunks.chunks) {
    w.number(chunk.offset);
    w.number(chunk.bytes);
    w.number(chunk.deflated ? 1 : 0);
  }
  w.number(source.targets.size());
  for (const Target &target : source.targets) {
    w.number(static_cast<uint64_t>(target.role));
    // The class goes in the low 8 bits and the swap flag in bit 8, so class value 7 with swap
    // becomes 0x107; decodeSource rejects any bit above these nine.
    w.number(static_cast<uint64_t>(target.number.cls) | (target.number.swap ? 0x100 : 0));
    w.number(target.number.offset);
  }
}

bool decodeNames(ByteCursor &in, std::vector<std::string> &names) {
  names.resize(countOf(in, kTextBytes));
  // Each name is read with the bytes left as its bound.
  for (std::string &name : names) name = in.text(in.left());
  return in.ok();
}

bool decodeSource(ByteCursor &in, DataSource &source) {
  uint64_t kind = in.u64();
  source.kind = static_cast<SourceKind>(kind);
  source.elements = in.u64();
  uint64_t elementSize = in.u64();
  source.elementSize = static_cast<uint32_t>(elementSize);
  source.offset = in.u64();
  source.bytes = in.text(in.left());
  // Kind must be 1 to 4 and the element size must fit 32 bits; both are checked only after the
  // fields around them are read.
  if (kind < 1 || kind > 4 || elementSize > UINT32_MAX) in.fail();
  ChunkGrid &grid = source.chunks.grid;
  uint64_t rank = in.u64();
  // A rank above kMaxChunkRank would index past dims and chunk, so on any failure the rank becomes
  // 0 and the loop below reads nothing.
  if (rank > kMaxChunkRank) in.fail();
  grid.rank = in.ok() ? static_cast<int>(rank) : 0;
  for (int i = 0; i < grid.rank; ++i) {
    grid.dims[i] = in.u64();
    grid.chunk[i] = in.u64();
  }
  // Not sent; restored here so the grid agrees with its source.
  grid.elementSize = source.elementSize;
  uint64_t chunks = countOf(in, kChunkBytes);
  source.chunks.chunks.resize(chunks);
  for (StoredChunk &chunk : source.chunks.chunks) {
    chunk.offset = in.u64();
    chunk.bytes = in.u64();
    chunk.deflated = in.u64() != 0;
  }
  uint64_t targets = countOf(in, kTargetBytes);
  source.targets.resize(targets);
  for (Target &target : source.targets) {
    uint64_t role = in.u64(), number = in.u64(), offset = in.u64();
    // Roles above 3, packed numbers with bits outside 0x1FF and offsets past 32 bits fail the
    // cursor, so the function returns false even though the values are still assigned.
    if (role > 3 || (number & ~uint64_t(0x1FF)) != 0 || offset > UINT32_MAX) in.fail();
    target.role = static_cast<BlockRole>(role);
    target.number.cls = static_cast<ArrayClass>(number & 0xFF);
    target.number.swap = (number & 0x100) != 0;
    target.number.offset = static_cast<uint32_t>(offset);
  }
  return in.ok();
}

// Children are written depth first, each with its own sources and children, matching decodeArray's
// recursion.
void encodeArray(Writer &w, const ArrayPlan &plan) {
  w.number(static_cast<uint64_t>(plan.kind));
  w.number(static_cast<uint64_t>(plan.cls));
  // complex is 1, global 2 and sparse 4; decodeArray rejects flags above 7.
  w.number((plan.complex ? 1 : 0) | (plan.global ? 2 : 0) | (plan.sparse ? 4 : 0));
  w.number(plan.dims.size());
  for (uint64_t dim : plan.dims) w.number(dim);
  w.text(plan.name);
  w.text(plan.className);
  w.number(plan.fields.size());
  for (const std::string &field : plan.fields) w.text(field);
  w.number(plan.storedValues);
  w.number(plan.address);
  w.number(plan.storedBytes);
  w.text(plan.storage);
  w.number(plan.sources.size());
  for (const DataSource &source : plan.sources) encodeSource(w, source);
  w.number(plan.children.size());
  for (const ArrayPlan &child : plan.children) encodeArray(w, child);
}

bool decodeArray(ByteCursor &in, ArrayPlan &plan, unsigned depth) {
  // Checked before anything is read, so nesting past kMaxPlanDepth stops the recursion; the top
  // plan is at depth 0.
  if (depth > kMaxPlanDepth) return false;
  uint64_t kind = in.u64(), cls = in.u64(), flags = in.u64();
  // Only kind 0 to 6, class 1 to 18 and flags 0 to 7 are accepted.
  if (kind > 6 || cls < 1 || cls > 18 || flags > 7) in.fail();
  plan.kind = static_cast<ArrayKind>(kind);
  plan.cls = static_cast<ArrayClass>(cls);
  plan.complex = (flags & 1) != 0;
  plan.global = (flags & 2) != 0;
  plan.sparse = (flags & 4) != 0;
  uint64_t dims = countOf(in, kNumberBytes);
  // On top of the byte check, more than kMostDimensions dimensions fails, and then nothing is
  // reserved.
  if (dims > kMostDimensions) in.fail();
  plan.dims.resize(in.ok() ? dims : 0);
  for (uint64_t &dim : plan.dims) dim = in.u64();
  plan.name = in.text(in.left());
  plan.className = in.text(in.left());
  plan.fields.resize(countOf(in, kTextBytes));
  for (std::string &field : plan.fields) field = in.text(in.left());
  plan.storedValues = in.u64();
  plan.address = in.u64();
  plan.storedBytes = in.u64();
  plan.storage = in.text(in.left());
  plan.sources.resize(countOf(in, kSourceBytes));
  for (DataSource &source : plan.sources) {
    // Returns at the first nested failure, leaving the rest of the plan partly filled.
    if (!decodeSource(in, source)) return false;
  }
  plan.children.resize(countOf(in, kPlanBytes));
  for (ArrayPlan &child : plan.children) {
    if (!decodeArray(in, child, depth + 1)) return false;
  }
  return in.ok();
}

}  // namespace

// Every field is written for every kind, whether or not that kind uses it, in the order
// decodeRequest expects.
std::string encodeRequest(const Request &request) {
  std::string out;
  Writer w(out);
  w.number(static_cast<uint64_t>(request.kind));
  w.number(request.index);
  w.number(request.count);
  w.number(request.whole ? 1 : 0);
  w.number(request.bytes);
  w.number(request.from);
  w.text(request.path);
  w.names(request.names);
  w.number(request.handling.size());
  for (Handling handling : request.handling) w.number(static_cast<uint64_t>(handling));
  w.number(request.lost.size());
  for (const LostRanges::Range &range : request.lost) {
    w.number(range.from);
    w.number(range.to);
  }
  // Bit 1 is assumeZeroPagesLost and bit 2 is writeUnverified; decodeRequest rejects values above
  // 3.
  w.number((request.assumeZeroPagesLost ? 1 : 0) | (request.writeUnverified ? 2 : 0));
  return out;
}

bool decodeRequest(const std::string &bytes, Request &request) {
  ByteCursor in(bytes.data(), bytes.size());
  // 88 bytes hold a request with an empty path and no names, handling or lost ranges; anything
  // shorter cannot be one.
  if (bytes.size() < kRequestBytes) return false;
  uint64_t kind = in.u64();
  request.kind = static_cast<RequestKind>(kind);
  request.index = in.u64();
  request.count = in.u64();
  uint64_t whole = in.u64();
  request.whole = whole != 0;
  request.bytes = in.u64();
  request.from = in.u64();
  request.path = in.text(in.left());
  // Kind must be 1 to 7 and whole 0 or 1, and a count above kMostPlansAsked fails for every kind.
  if (kind < 1 || kind > 7 || whole > 1 || request.count > kMostPlansAsked) in.fail();
  if (!decodeNames(in, request.names)) return false;
  request.handling.resize(countOf(in, kNumberBytes));
  for (Handling &handling : request.handling) {
    uint64_t value = in.u64();
    if (value > static_cast<uint64_t>(Handling::CheckMetadata)) in.fail();
    handling = static_cast<Handling>(value);
  }
  request.lost.resize(countOf(in, kRangeBytes));
  for (LostRanges::Range &range : request.lost) {
    range.from = in.u64();
    range.to = in.u64();
    // Each lost range must be non-empty, with from below to; the order of the ranges is not
    // checked.
    if (range.from >= range.to) in.fail();
  }
  uint64_t options = in.u64();
  if (options > 3) in.fail();
  request.assumeZeroPagesLost = (options & 1) != 0;
  request.writeUnverified = (options & 2) != 0;
  // Any bytes after the options word make the request fail.
  return in.atEnd();
}

std::string encodeAnswer(const Answer &answer) {
  std::string out;
  // Status, failure length and payload length are three numbers; reserving once avoids regrowing
  // while a large payload is appended.
  out.reserve(3 * kNumberBytes + answer.failure.size() + answer.payload.size());
  Writer w(out);
  w.number(static_cast<uint64_t>(answer.status));
  w.text(answer.failure);
  w.text(answer.payload);
  return out;
}

bool decodeAnswer(std::string &&bytes, Answer &answer) {
  ByteCursor in(bytes.data(), bytes.size());
  uint64_t status = in.u64();
  answer.status = static_cast<Status>(status);
  answer.failure = in.text(in.left());
  // The payload's length is read as a number, not as a text, so the payload itself stays in
  // `bytes`.
  uint64_t length = in.u64();
  // The payload must run exactly to the end, so cut or trailing bytes fail, as does a status above
  // 2.
  if (!in.ok() || status > 2 || length != in.left()) return false;
  // Drops the header: with an empty failure the offset is 24, and what remains is the payload,
  // moved rather than copied.
  bytes.erase(0, in.offset());
  answer.payload = std::move(bytes);
  return true;
}

std::string encodePlan(const ArrayPlan &plan) {
  std::string out;
  Writer w(out);
  encodeArray(w, plan);
  return out;
}

bool decodePlan(const std::string &bytes, ArrayPlan &plan) {
  ByteCursor in(bytes.data(), bytes.size());
  // Cleared first, so fields from a plan decoded earlier into the same object do not survive into
  // this one.
  plan = ArrayPlan();
  return decodeArray(in, plan, 0) && in.atEnd();
}

std::string encodeNames(const std::vector<std::string> &names) {
  std::string out;
  Writer(out).names(names);
  return out;
}

bool decodeNames(const std::string &bytes, std::vector<std::string> &names) {
  ByteCursor in(bytes.data(), bytes.size());
  return decodeNames(in, names) && in.atEnd();
}

namespace {

// The count, then inclusive first and last pairs.
void encodeRanges(Writer &w, const std::vector<ElementRange> &ranges) {
  w.number(ranges.size());
  for (const ElementRange &range : ranges) {
    w.number(range.first);
    w.number(range.last);
  }
}

// Ranges as a recovery gives them: each [first, last] after the one
// before it, not touching it.
bool decodeRanges(ByteCursor &in, uint64_t elements, std::vector<ElementRange> &ranges) {
  ranges.resize(countOf(in, kRangeBytes));
  const ElementRange *previous = nullptr;
  for (ElementRange &range : ranges) {
    range.first = in.u64();
    range.last = in.u64();
    // Tested in this order so that first - previous->last never wraps: when first <=
    // previous->last the earlier test has already failed. Ranges {0,9},{10,12} fail as touching
    // (10 - 9 is 1), while {0,9},{11,12} pass. Every last must lie below elements.
    if (range.last < range.first || range.last >= elements ||
        (previous != nullptr && (range.first <= previous->last || range.first - previous->last < 2))) {
      in.fail();
      return false;
    }
    previous = &range;
  }
  return in.ok();
}

}  // namespace

std::string encodeRecovered(const RecoveredVariable &variable) {
  std::string out;
  Writer w(out);
  const VariableRecovery &recovery = variable.recovery;
  w.number(variable.position);
  // lostBytes is 1, assessed 2, rebuilt 4, copied 8 and notCopied 16; decodeRecovered rejects
  // values above 31.
  w.number((variable.lostBytes ? 1 : 0) | (recovery.assessed ? 2 : 0) | (recovery.rebuilt ? 4 : 0) |
           (variable.copied ? 8 : 0) | (variable.notCopied ? 16 : 0));
  w.number(variable.firstLost);
  w.text(variable.writtenAs);
  w.text(recovery.why);
  w.names(recovery.notes);
  w.number(recovery.parts.size());
  for (const PartRecovery &part : recovery.parts) {
    w.text(part.part);
    w.number(part.elements);
    encodeRanges(w, part.recovered);
    encodeRanges(w, part.unverified);
  }
  return out;
}

bool decodeRecovered(const std::string &bytes, RecoveredVariable &variable) {
  ByteCursor in(bytes.data(), bytes.size());
  // Reset, so values from an earlier use of `variable` do not carry over.
  variable = RecoveredVariable();
  VariableRecovery &recovery = variable.recovery;
  variable.position = in.u64();
  uint64_t flags = in.u64();
  if (flags > 31) in.fail();
  variable.lostBytes = (flags & 1) != 0;
  variable.copied = (flags & 8) != 0;
  variable.notCopied = (flags & 16) != 0;
  recovery.assessed = (flags & 2) != 0;
  recovery.rebuilt = (flags & 4) != 0;
  variable.firstLost = in.u64();
  variable.writtenAs = in.text(in.left());
  recovery.why = in.text(in.left());
  if (!decodeNames(in, recovery.notes)) return false;
  recovery.parts.resize(countOf(in, kPartBytes));
  for (PartRecovery &part : recovery.parts) {
    part.part = in.text(in.left());
    part.elements = in.u64();
    // Both range lists of a part are bounded by that part's own element count.
    if (!decodeRanges(in, part.elements, part.recovered) ||
        !decodeRanges(in, part.elements, part.unverified)) {
      return false;
    }
  }
  return in.atEnd();
}

}  // namespace mat_v73

namespace mat_v73 {

// Every text is written for every entry, named or not, in the order decodeLocated reads.
std::string encodeLocated(const LocatedEntries &located) {
  std::string out;
  Writer w(out);
  w.number(located.entries.size());
  for (const LocatedEntry &entry : located.entries) {
    w.number(entry.address);
    w.number(entry.named ? 1 : 0);
    w.text(entry.name);
    w.text(entry.nameLost);
    w.number(entry.nameLostAt);
    w.text(entry.salvageName);
  }
  w.text(located.lost);
  w.number(located.lostAt);
  w.text(located.damage);
  w.number(located.damageAt);
  return out;
}

bool decodeLocated(const std::string &bytes, LocatedEntries &located) {
  ByteCursor in(bytes.data(), bytes.size());
  located = LocatedEntries();
  located.entries.resize(countOf(in, kLocatedEntryBytes));
  for (LocatedEntry &entry : located.entries) {
    entry.address = in.u64();
    uint64_t named = in.u64();
    // named must be exactly 0 or 1.
    if (named > 1) in.fail();
    entry.named = named == 1;
    entry.name = in.text(in.left());
    entry.nameLost = in.text(in.left());
    entry.nameLostAt = in.u64();
    entry.salvageName = in.text(in.left());
  }
  located.lost = in.text(in.left());
  located.lostAt = in.u64();
  located.damage = in.text(in.left());
  located.damageAt = in.u64();
  // A byte after damageAt makes the decode fail.
  return in.atEnd();
}

}  // namespace mat_v73
