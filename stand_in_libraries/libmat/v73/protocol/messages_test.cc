// The messages between the version 7.3 reader process and its client:
// every part survives the round trip through bytes, and cut or made-up
// messages fail to decode without reserving what they claim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "v73/protocol/messages.h"
#include "v73/protocol/test_plans.h"

namespace {

using namespace mat_v73;

using test_plans::numericPlan;

// A plan with every kind of part: a struct of a complex chunked array, a
// sparse array from the file, inline and streamed data, and a cell.
ArrayPlan everyPart() {
  // Adds a second target to the numeric plan's source: the imaginary part, a byte-swapped Single
  // at offset 8 of each 16-byte element. This is the target checked as targets[1] below.
  ArrayPlan chunked = numericPlan(SourceKind::Chunks, 6);
  chunked.complex = true;
  DataSource &source = chunked.sources[0];
  source.elementSize = 16;
  source.targets.push_back({BlockRole::Imaginary, {ArrayClass::Single, true, 8}});
  // A 3 by 2 grid in 2 by 2 chunks takes two chunks, one for each half of the first dimension, and
  // two are listed: one deflated, one not.
  source.chunks.grid.rank = 2;
  source.chunks.grid.dims[0] = 3;
  source.chunks.grid.dims[1] = 2;
  source.chunks.grid.chunk[0] = 2;
  source.chunks.grid.chunk[1] = 2;
  source.chunks.grid.elementSize = 16;
  source.chunks.chunks = {{512, 40, true}, {600, 64, false}};

  ArrayPlan sparse;
  sparse.kind = ArrayKind::Sparse;
  sparse.cls = ArrayClass::Logical;
  sparse.dims = {4, 2};
  sparse.storedValues = 1;
  // An extent of the file that gives the sparse array's column starts.
  DataSource starts;
  starts.kind = SourceKind::Extent;
  starts.offset = 1000;
  starts.elements = 3;
  starts.elementSize = 8;
  starts.targets.push_back({BlockRole::ColumnStart, {ArrayClass::Uint64, false, 0}});
  sparse.sources.push_back(starts);

  ArrayPlan inlined = numericPlan(SourceKind::Inline, 2);
  inlined.sources[0].bytes = std::string(16, '\x7f');
  ArrayPlan streamed = numericPlan(SourceKind::Streamed, 1 << 20);
  streamed.sources[0].offset = 3;

  ArrayPlan cell;
  cell.kind = ArrayKind::Cell;
  cell.cls = ArrayClass::Cell;
  cell.dims = {1, 2};
  cell.children = {inlined, streamed};

  // A global object-class struct, 1 by 1 by 3 with three fields, whose children are the three
  // plans above.
  ArrayPlan top;
  top.kind = ArrayKind::Struct;
  top.cls = ArrayClass::Object;
  top.className = "Widget";
  top.name = "w";
  top.global = true;
  top.dims = {1, 1, 3};
  top.fields = {"a", "b", "c"};
  top.children = {chunked, sparse, cell};
  return top;
}

// Thin wrappers, so the tests below read as encoding and decoding of plans.
std::string encoded(const ArrayPlan &plan) { return encodePlan(plan); }

bool decodes(const std::string &bytes, ArrayPlan &plan) { return decodePlan(bytes, plan); }

// A request of each kind, every field set.
std::vector<Request> everyRequest() {
  std::vector<Request> requests;
  for (RequestKind kind : {RequestKind::Directory, RequestKind::Plans, RequestKind::Stream,
                           RequestKind::Salvage, RequestKind::Close, RequestKind::Entries,
                           RequestKind::Recover}) {
    Request request;
    request.kind = kind;
    // The index differs for each kind, so a decode that mixed requests up would show.
    request.index = 3 + requests.size();
    // kMostPlansAsked is the largest count decodeRequest accepts.
    request.count = kMostPlansAsked;
    request.whole = requests.size() % 2 == 1;
    // 2^40 sets a bit in the number's upper bytes, so those bytes must survive the trip too.
    request.bytes = uint64_t(1) << 40;
    request.from = 8 << 20;
    request.path = kind == RequestKind::Salvage ? "/tmp/out.mat" : "";
    // An empty name and one with an embedded NUL show that names travel by length, not by
    // terminator.
    if (kind == RequestKind::Salvage) request.names = {"a", "", std::string("b\0c", 3)};
    if (kind == RequestKind::Recover) {
      request.names = {"a", "b", "c", "d"};
      request.handling = {Handling::Copy, Handling::Check, Handling::Rebuild, Handling::CheckMetadata};
      // Not in order; decodeRequest only checks from below to within each range.
      request.lost = {{4096, 8192}, {1, 2}};
      request.writeUnverified = true;
    }
    requests.push_back(request);
  }
  return requests;
}

// Entries of a root group located by hand: one named, one not.
LocatedEntries locatedEntries() {
  LocatedEntries located;
  located.entries.resize(2);
  located.entries[0].address = 0x520;
  located.entries[0].named = true;
  located.entries[0].name = "alpha";
  located.entries[1].address = 0x778;
  // Not named, so name stays empty; its texts still travel.
  located.entries[1].nameLost = "the root group's heap of names lies past the end of the file";
  located.entries[1].nameLostAt = 0x4A8;
  located.entries[1].salvageName = "unnamed_at_0x778";
  located.lost = "the root group cannot be listed whole";
  located.lostAt = 0x87D8;
  located.damage = "the root group's heap of names gives its names 1099511627776 bytes";
  located.damageAt = 0x4A8;
  return located;
}

std::vector<Answer> everyAnswer() {
  // Each status once: a real plan as payload, a failure text, and a deferred answer with neither.
  std::vector<Answer> answers(3);
  answers[0].status = Status::Succeeded;
  answers[0].payload = encodePlan(everyPart());
  answers[1].status = Status::Failed;
  answers[1].failure = "its object cannot be opened";
  answers[2].status = Status::Deferred;
  return answers;
}

bool sameRequest(const Request &a, const Request &b) {
  // Compared field by field, the lost ranges by from and to.
  return a.kind == b.kind && a.index == b.index && a.count == b.count && a.whole == b.whole &&
         a.bytes == b.bytes && a.from == b.from && a.path == b.path && a.names == b.names &&
         a.handling == b.handling && a.assumeZeroPagesLost == b.assumeZeroPagesLost &&
         a.writeUnverified == b.writeUnverified && a.lost.size() == b.lost.size() &&
         std::equal(a.lost.begin(), a.lost.end(), b.lost.begin(),
                    [](const LostRanges::Range &x, const LostRanges::Range &y) {
                      return x.from == y.from && x.to == y.to;
                    });
}

// What a recovery found of a complex variable checked for lost bytes.
RecoveredVariable recoveredVariable() {
  RecoveredVariable found;
  found.position = 2;
  found.lostBytes = true;
  found.firstLost = 0x1234;
  found.writtenAs = "unnamed_at_0x520";
  found.recovery.assessed = true;
  found.recovery.rebuilt = true;
  // An empty note must come back as an empty text.
  found.recovery.notes = {"3 of 5 chunks recovered whole", ""};
  PartRecovery real;
  real.part = "real";
  real.elements = 100;
  // Inclusive ranges with gaps of at least one element, all below 100: 10 + 1 + 1 gives the 12
  // elements checked below.
  real.recovered = {{0, 9}, {20, 20}, {99, 99}};
  real.unverified = {{11, 12}};
  found.recovery.parts = {real, real};
  found.recovery.parts[1].part = "imaginary";
  return found;
}

TEST(V73Messages, EveryPartSurvivesTheRoundTrip) {
  std::string bytes = encoded(everyPart());
  ArrayPlan back;
  ASSERT_TRUE(decodes(bytes, back));
  // Re-encoding the decoded plan to the same bytes shows every field came back in place; the
  // checks after it pick single fields deep in the tree.
  EXPECT_EQ(encoded(back), bytes);
  EXPECT_EQ(back.className, "Widget");
  EXPECT_EQ(back.fields, (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(back.children.size(), 3u);
  const DataSource &chunked = back.children[0].sources[0];
  EXPECT_EQ(chunked.chunks.chunks.size(), 2u);
  EXPECT_TRUE(chunked.chunks.chunks[0].deflated);
  EXPECT_TRUE(chunked.targets[1].number.swap);
  EXPECT_EQ(chunked.targets[1].number.cls, ArrayClass::Single);
  EXPECT_EQ(back.children[2].children[1].sources[0].kind, SourceKind::Streamed);

  std::vector<std::string> names = {"a", "", std::string("b\0c", 3)}, namesBack;
  EXPECT_TRUE(decodeNames(encodeNames(names), namesBack));
  EXPECT_EQ(namesBack, names);

  const std::string located = encodeLocated(locatedEntries());
  LocatedEntries locatedBack;
  ASSERT_TRUE(decodeLocated(located, locatedBack));
  EXPECT_EQ(encodeLocated(locatedBack), located);
  ASSERT_EQ(locatedBack.entries.size(), 2u);
  EXPECT_TRUE(locatedBack.entries[0].named);
  EXPECT_EQ(locatedBack.entries[1].salvageName, "unnamed_at_0x778");
  EXPECT_EQ(locatedBack.lostAt, 0x87D8u);
  EXPECT_EQ(locatedBack.damageAt, 0x4A8u);

  for (const Request &request : everyRequest()) {
    Request back;
    EXPECT_TRUE(decodeRequest(encodeRequest(request), back));
    EXPECT_TRUE(sameRequest(back, request)) << static_cast<int>(request.kind);
  }
  RecoveredVariable found = recoveredVariable(), foundBack;
  ASSERT_TRUE(decodeRecovered(encodeRecovered(found), foundBack));
  EXPECT_EQ(encodeRecovered(foundBack), encodeRecovered(found));
  EXPECT_EQ(foundBack.firstLost, 0x1234u);
  EXPECT_EQ(foundBack.writtenAs, "unnamed_at_0x520");
  EXPECT_TRUE(foundBack.lostBytes && foundBack.recovery.rebuilt);
  EXPECT_EQ(foundBack.recovery.parts[1].part, "imaginary");
  EXPECT_EQ(elementCount(foundBack.recovery.parts[0].recovered), 12u);
  // A finding that only says the variable was copied; every other field must come back at its
  // default.
  RecoveredVariable copied;
  copied.position = 7;
  copied.copied = true;
  ASSERT_TRUE(decodeRecovered(encodeRecovered(copied), foundBack));
  EXPECT_TRUE(foundBack.copied && !foundBack.lostBytes && foundBack.position == 7);
  copied.copied = false;
  copied.notCopied = true;
  ASSERT_TRUE(decodeRecovered(encodeRecovered(copied), foundBack));
  EXPECT_TRUE(foundBack.notCopied && !foundBack.copied);
  // decodeAnswer takes its bytes as an rvalue, so the temporary from encodeAnswer is moved in.
  for (const Answer &answer : everyAnswer()) {
    Answer back;
    EXPECT_TRUE(decodeAnswer(encodeAnswer(answer), back));
    EXPECT_EQ(back.status, answer.status);
    EXPECT_EQ(back.failure, answer.failure);
    EXPECT_EQ(back.payload, answer.payload);
  }
}

TEST(V73Messages, CutAndMadeUpMessagesFail) {
  std::string bytes = encoded(everyPart());
  ArrayPlan plan;
  // Every proper prefix fails, the empty string included, because the plan's last field is needed.
  for (size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(decodes(bytes.substr(0, length), plan)) << "cut at " << length;
  }
  // Counts far beyond the bytes: children, fields, chunks, a text length.
  auto withNumberAt = [&](size_t at, uint64_t value) {
    std::string changed = bytes;
    std::memcpy(&changed[at], &value, sizeof value);
    return changed;
  };
  for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    EXPECT_NO_THROW(decodes(withNumberAt(at, uint64_t(1) << 60), plan)) << "number " << at / 8;
  }
  const std::string located = encodeLocated(locatedEntries());
  LocatedEntries locatedBack;
  for (size_t length = 0; length < located.size(); ++length) {
    EXPECT_FALSE(decodeLocated(located.substr(0, length), locatedBack)) << "cut at " << length;
  }
  // One extra byte after damageAt must fail.
  EXPECT_FALSE(decodeLocated(located + '\0', locatedBack));
  // Nesting deeper than any reader makes.
  ArrayPlan deep = numericPlan(SourceKind::Inline, 0);
  for (unsigned i = 0; i <= kMaxPlanDepth; ++i) {
    ArrayPlan cell;
    cell.kind = ArrayKind::Cell;
    cell.cls = ArrayClass::Cell;
    cell.dims = {1, 1};
    cell.children.push_back(std::move(deep));
    deep = std::move(cell);
  }
  EXPECT_FALSE(decodes(encoded(deep), plan));
  // Requests and answers cut short, with bytes after them, or with a kind, a
  // status or a count no side sends.
  for (const Request &request : everyRequest()) {
    std::string whole = encodeRequest(request);
    Request back;
    for (size_t length = 0; length < whole.size(); ++length) {
      EXPECT_FALSE(decodeRequest(whole.substr(0, length), back)) << "cut at " << length;
    }
    // One trailing byte must fail.
    EXPECT_FALSE(decodeRequest(whole + '\0', back));
    for (size_t at : {size_t(0), size_t(16)}) {  // the kind, the count
      std::string changed = whole;
      // Sets byte 7 of the number. On a little-endian host that is the top byte, making the value
      // at least 2^60. On a big-endian host it is the low byte, turning the kind into 16 and the
      // count of 1024 into 1040. Either way the value is out of range.
      changed[at + 7] = '\x10';
      EXPECT_FALSE(decodeRequest(changed, back)) << "number " << at / 8;
    }
  }
  for (const Answer &answer : everyAnswer()) {
    std::string whole = encodeAnswer(answer);
    Answer back;
    for (size_t length = 0; length < whole.size(); ++length) {
      EXPECT_FALSE(decodeAnswer(whole.substr(0, length), back)) << "cut at " << length;
    }
    EXPECT_FALSE(decodeAnswer(whole + '\0', back));
    // Byte 0 of the status gives 3 as the low byte or 3 << 56 as the top byte, above 2 either way.
    whole[0] = 3;
    EXPECT_FALSE(decodeAnswer(std::move(whole), back));
  }
  // Findings cut short, or with ranges out of order, touching or beyond
  // the part's elements.
  std::string findings = encodeRecovered(recoveredVariable());
  RecoveredVariable found;
  for (size_t length = 0; length < findings.size(); ++length) {
    EXPECT_FALSE(decodeRecovered(findings.substr(0, length), found)) << "cut at " << length;
  }
  // Out of order, touching (10 follows 9), reversed, and running to 100 in a part of 100 elements.
  for (std::vector<ElementRange> ranges : {std::vector<ElementRange>{{5, 9}, {0, 1}},
                                           std::vector<ElementRange>{{0, 9}, {10, 12}},
                                           std::vector<ElementRange>{{3, 2}},
                                           std::vector<ElementRange>{{90, 100}}}) {
    RecoveredVariable changed = recoveredVariable();
    changed.recovery.parts[0].recovered = ranges;
    EXPECT_FALSE(decodeRecovered(encodeRecovered(changed), found));
  }
  // Bytes changed at random decode or fail, never overrun (the sanitizer
  // build watches).
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string changed = bytes;
    for (int flips = 0; flips < 4; ++flips) {
      // Four bytes per round are set to random values at random positions; the result is ignored,
      // and only that decoding returns is required.
      changed[random() % changed.size()] = static_cast<char>(random());
    }
    decodes(changed, plan);
  }
}

}  // namespace
