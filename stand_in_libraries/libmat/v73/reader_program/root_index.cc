#include "v73/reader_program/root_index.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "common/text_format.h"

namespace mat_v73 {

namespace {

// HDF5 numbers are little-endian, addresses and lengths of the sizes the
// superblock gives.
uint64_t littleEndian(const unsigned char *bytes, unsigned size) {
  uint64_t value = 0;
  for (unsigned i = size; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

constexpr uint16_t kSymbolTableMessage = 0x11;
constexpr uint16_t kContinuationMessage = 0x10;
constexpr uint16_t kLinkMessage = 0x06;
constexpr uint16_t kLinkInfoMessage = 0x02;

// A symbol table entry caches a group's B-tree and heap (type 1), or holds
// a soft link's value (type 2).
constexpr uint32_t kCachesGroup = 1;
constexpr uint32_t kSoftLink = 2;

// The deepest B-tree followed: a node's level is one byte.
constexpr unsigned kMaxLevel = 255;

// The bytes of one structure, read as far as the file holds them.
struct Block {
  std::vector<unsigned char> bytes;
  uint64_t at = 0;     // from the start of the file
  bool whole = false;  // all the bytes asked for were there
};

class IndexReader {
 public:
  IndexReader(const FileBytes &file, uint64_t base, LocatedEntries &located)
      : file_(file), base_(base), located_(located),
        nodesAllowed_(file.size() / 8 + 1024), entriesLeft_(file.size() / 16 + 1024) {}

  bool read(std::string &why) {
    uint64_t tree = 0, heap = 0;
    if (!readSuperblock(tree, heap, why)) return false;
    readHeap(heap);
    walkTree(tree, kMaxLevel + 1);
    describeLost();
    return true;
  }

 private:
  // An address as the file gives it (from its base) as an offset from the
  // start of the file; false for the undefined address, or one that wraps.
  bool place(uint64_t address, uint64_t &at) const {
    if (address == undefined_) return false;
    at = base_ + address;
    return at >= base_;
  }

  // Reads `length` bytes at `address`, as far as the file holds them.
  bool readBlock(uint64_t address, uint64_t length, Block &block) const {
    if (!place(address, block.at)) return false;
    uint64_t inside = block.at >= file_.size() ? 0 : std::min(length, file_.size() - block.at);
    block.bytes.resize(static_cast<size_t>(inside));
    block.whole = inside == length;
    return inside == 0 || file_.readAt(block.at, block.bytes.data(), block.bytes.size());
  }

  uint64_t number(const unsigned char *bytes, unsigned size) const { return littleEndian(bytes, size); }

  // Versions 0 and 1 hold the root group's symbol table entry, which caches
  // its B-tree and heap; otherwise they are in its object header.
  bool readSuperblock(uint64_t &tree, uint64_t &heap, std::string &why) {
    unsigned char head[24];
    if (!file_.readAt(base_, head, sizeof head) || std::memcmp(head, "\x89HDF\r\n\x1a\n", 8) != 0) {
      why = "its HDF5 superblock cannot be read";
      return false;
    }
    unsigned version = head[8];
    unsigned sizesAt = version <= 1 ? 13 : 9;
    if (version > 3) {
      why = formatText("its HDF5 superblock is of version %u, which is not known", version);
      return false;
    }
    offsetSize_ = head[sizesAt];
    lengthSize_ = head[sizesAt + 1];
    if ((offsetSize_ != 4 && offsetSize_ != 8) || (lengthSize_ != 4 && lengthSize_ != 8)) {
      why = "its HDF5 superblock gives addresses or lengths of a size other than 4 or 8 bytes";
      return false;
    }
    undefined_ = offsetSize_ == 8 ? UINT64_MAX : UINT32_MAX;
    // The end-of-file address, the third from the base address on, counts
    // from the start of the file.
    unsigned char end[8];
    uint64_t endAt = base_ + (version == 0 ? 24 : version == 1 ? 28 : 12) + 2 * offsetSize_;
    cutShort_ = file_.readAt(endAt, end, offsetSize_) && number(end, offsetSize_) > file_.size();
    if (version <= 1) {
      leafK_ = static_cast<unsigned>(head[16] | head[17] << 8);
      // The base address and three more, then the root group's entry.
      uint64_t entryAt = base_ + (version == 0 ? 24 : 28) + 4 * offsetSize_;
      unsigned char entry[40];
      if (!file_.readAt(entryAt, entry, 2 * offsetSize_ + 24)) {
        why = "its HDF5 superblock cannot be read";
        return false;
      }
      const unsigned char *scratch = entry + 2 * offsetSize_ + 8;
      if (number(entry + 2 * offsetSize_, 4) == kCachesGroup) {
        tree = number(scratch, offsetSize_);
        heap = number(scratch + offsetSize_, offsetSize_);
        return true;
      }
      return readRootHeader(number(entry + offsetSize_, offsetSize_), tree, heap, why);
    }
    unsigned char addresses[32];
    if (!file_.readAt(base_ + 12, addresses, 4 * offsetSize_)) {
      why = "its HDF5 superblock cannot be read";
      return false;
    }
    return readRootHeader(number(addresses + 3 * offsetSize_, offsetSize_), tree, heap, why);
  }

  // The root group's object header: its symbol table message gives the
  // B-tree and heap. A group of the newer kind keeps its links elsewhere.
  bool readRootHeader(uint64_t address, uint64_t &tree, uint64_t &heap, std::string &why) {
    std::vector<uint16_t> types;
    std::vector<unsigned char> table;
    if (!readHeaderMessages(address, kSymbolTableMessage, types, table)) {
      why = "the root group's object header cannot be read";
      return false;
    }
    if (table.size() >= 2u * offsetSize_) {
      tree = number(table.data(), offsetSize_);
      heap = number(table.data() + offsetSize_, offsetSize_);
      return true;
    }
    bool links = std::count(types.begin(), types.end(), kLinkMessage) != 0 ||
                 std::count(types.begin(), types.end(), kLinkInfoMessage) != 0;
    why = links ? "the root group keeps its links in the newer way (link messages, or a fractal "
                  "heap), not in a symbol table that can be read by hand"
                : "the root group's object header holds no symbol table";
    return false;
  }

  // The types of the messages of the object header at `address`, following
  // its continuations, and the body of the first message of type `wanted`.
  // Both versions of object headers: version 1 (no signature) and version 2
  // (OHDR, continued in OCHK chunks).
  bool readHeaderMessages(uint64_t address, uint16_t wanted, std::vector<uint16_t> &types,
                          std::vector<unsigned char> &body) {
    Block prefix;
    if (!readBlock(address, 16, prefix) || !prefix.whole) return false;
    const unsigned char *p = prefix.bytes.data();
    bool second = std::memcmp(p, "OHDR", 4) == 0;
    uint64_t chunkAddress = 0, chunkLength = 0;
    unsigned flags = 0;
    if (second) {
      if (p[4] != 2) return false;
      flags = p[5];
      unsigned at = 6 + ((flags & 0x20) != 0 ? 16 : 0) + ((flags & 0x10) != 0 ? 4 : 0);
      unsigned sizeBytes = 1u << (flags & 3);
      Block sized;
      if (!readBlock(address, at + sizeBytes, sized) || !sized.whole) return false;
      chunkAddress = address + at + sizeBytes;
      chunkLength = number(sized.bytes.data() + at, sizeBytes);
    } else {
      if (p[0] != 1) return false;
      chunkAddress = address + 16;
      chunkLength = number(p + 8, 4);
    }
    // Each chunk may continue the header in others; a chunk reached twice,
    // or more chunks than any header has, ends the walk.
    std::vector<std::pair<uint64_t, uint64_t>> chunks = {{chunkAddress, chunkLength}};
    std::set<uint64_t> seen;
    for (size_t next = 0; next < chunks.size() && body.empty(); ++next) {
      const bool firstChunk = next == 0;
      Block chunk;
      if (!seen.insert(chunks[next].first).second || seen.size() > 4096 ||
          chunks[next].second > file_.size() ||
          !readBlock(chunks[next].first, chunks[next].second, chunk) || !chunk.whole) {
        return false;
      }
      size_t start = 0, end = chunk.bytes.size();
      if (second && !firstChunk) {
        // Version 2 continuations start with OCHK and end in a checksum (the
        // first chunk's follows the length given).
        if (end < 8 || std::memcmp(chunk.bytes.data(), "OCHK", 4) != 0) return false;
        start = 4;
        end -= 4;
      }
      const unsigned headerBytes = second ? 4 + ((flags & 0x04) != 0 ? 2 : 0) : 8;
      for (size_t at = start; at + headerBytes <= end;) {
        const unsigned char *m = chunk.bytes.data() + at;
        uint16_t type = second ? m[0] : static_cast<uint16_t>(number(m, 2));
        uint64_t size = number(m + (second ? 1 : 2), 2);
        if (size > end - at - headerBytes) return false;
        const unsigned char *data = m + headerBytes;
        types.push_back(type);
        if (type == wanted && body.empty()) body.assign(data, data + size);
        if (type == kContinuationMessage && size >= uint64_t(offsetSize_) + lengthSize_) {
          chunks.emplace_back(number(data, offsetSize_), number(data + offsetSize_, lengthSize_));
        }
        at += headerBytes + size;
      }
    }
    return true;
  }

  // The heap header gives where its data segment lies and how long it is;
  // the part of the segment inside the file is read.
  void readHeap(uint64_t address) {
    Block header;
    uint64_t headerBytes = 8 + 2 * lengthSize_ + offsetSize_;
    if (!readBlock(address, headerBytes, header)) {
      heapLost_ = "the root group's heap of names has no address";
      return;
    }
    heapAt_ = header.at;
    if (header.bytes.empty()) {
      heapLost_ = "the root group's heap of names lies past the end of the file";
      return;
    }
    if (!header.whole) {
      heapLost_ = "the root group's heap of names runs past the end of the file";
      return;
    }
    const unsigned char *h = header.bytes.data();
    if (std::memcmp(h, "HEAP", 4) != 0 || h[4] != 0) {
      heapLost_ = "the root group's heap of names is damaged: it does not start as a heap";
      return;
    }
    uint64_t size = number(h + 8, lengthSize_);
    uint64_t dataAddress = number(h + 8 + 2 * lengthSize_, offsetSize_);
    if (!readBlock(dataAddress, size, heapData_)) {
      heapLost_ = "the root group's heap of names is damaged: its data lies outside the file";
      return;
    }
    // Cut by the end of a file that is not cut short: the heap claims more
    // than was written. The names in the bytes that are there are read.
    if (!heapData_.whole && !cutShort_) {
      located_.damage = formatText("the root group's heap of names gives its names %llu bytes from "
                                   "offset 0x%llX, past the end of the file",
                                   ull(size), ull(heapData_.at));
      located_.damageAt = header.at;
    }
    heapAt_ = heapData_.at;
    heapSize_ = size;
    heapRead_ = true;
  }

  // The name at `offset` in the heap, or why it cannot be read.
  void readName(uint64_t offset, LocatedEntry &entry) const {
    entry.nameLostAt = heapAt_;
    if (!heapRead_) {
      entry.nameLost = heapLost_;
      return;
    }
    if (offset >= heapSize_) {
      entry.nameLost = formatText("its entry places it at byte %llu of the root group's heap of names, "
                                  "which has %llu bytes", ull(offset), ull(heapSize_));
      return;
    }
    entry.nameLostAt = heapData_.at + offset;
    const unsigned char *begin = heapData_.bytes.data();
    const unsigned char *end = begin + heapData_.bytes.size();
    const unsigned char *name = offset < heapData_.bytes.size() ? begin + offset : end;
    const unsigned char *nul = std::find(name, end, 0);
    if (nul == end) {
      entry.nameLost = heapData_.whole
                           ? "it starts there, in the root group's heap of names, and does not end inside the heap"
                           : "it starts there, in the root group's heap of names, and runs past the end of the file";
      return;
    }
    if (nul == name) {
      entry.nameLost = "the root group's heap of names holds an empty one there";
      return;
    }
    entry.named = true;
    entry.name.assign(name, nul);
    entry.nameLost.clear();
    entry.nameLostAt = 0;
  }

  // A node that could not be read, or read only in part.
  void lose(const char *what, uint64_t address, const char *why) {
    lostNodes_.insert(address);
    if (!firstLost_.empty()) return;
    if (!place(address, firstLostAt_)) {
      firstLost_ = formatText("a %s of it has no address", what);
      firstLostAt_ = 0;
      return;
    }
    firstLost_ = formatText("its %s at offset 0x%llX %s", what, ull(firstLostAt_), why);
  }

  // False once the walk has visited `address` before, or as many nodes as
  // a file of this size could hold.
  bool firstVisit(const char *what, uint64_t address) {
    if (visited_.size() >= nodesAllowed_) {
      lose(what, address, "is one node more than the file could hold");
      return false;
    }
    if (visited_.insert(address).second) return true;
    lose(what, address, "is reached twice");
    return false;
  }

  // Why a block holds no node: past the end, cut by it, or not a node.
  const char *missing(const Block &block) const {
    if (block.bytes.empty()) return "lies past the end of the file";
    return block.whole ? "is damaged" : "runs past the end of the file";
  }

  // A node of the group's B-tree at `address`, one level above `levelBelow`
  // (the root: any level). Level 0 nodes point to symbol table nodes.
  void walkTree(uint64_t address, unsigned levelBelow) {
    Block node;
    const uint64_t headBytes = 8 + 2 * offsetSize_;
    if (!firstVisit("B-tree node", address)) return;
    if (!readBlock(address, headBytes, node) || !node.whole) {
      lose("B-tree node", address, missing(node));
      return;
    }
    const unsigned char *n = node.bytes.data();
    unsigned level = n[5];
    unsigned used = static_cast<unsigned>(number(n + 6, 2));
    if (std::memcmp(n, "TREE", 4) != 0 || n[4] != 0 ||
        (levelBelow <= kMaxLevel && level + 1 != levelBelow)) {
      lose("B-tree node", address, "is damaged: it is not a node of a group's B-tree");
      return;
    }
    // The keys and the children between them, a key first: each child
    // whose address the file holds whole is followed.
    const uint64_t step = lengthSize_ + offsetSize_;
    Block body;
    if (!readBlock(address + headBytes, lengthSize_ + used * step, body)) return;
    uint64_t children = std::min<uint64_t>(used, body.bytes.size() / step);
    if (children < used) lose("B-tree node", address, "runs past the end of the file");
    for (uint64_t i = 0; i < children; ++i) {
      uint64_t child = number(body.bytes.data() + lengthSize_ + i * step, offsetSize_);
      if (level == 0) {
        readSymbolNode(child);
      } else {
        walkTree(child, level);
      }
    }
  }

  // A symbol table node: its entries, each a member's object header and the
  // offset of its name; as many as the file holds whole.
  void readSymbolNode(uint64_t address) {
    Block node;
    if (!firstVisit("symbol table node", address)) return;
    const uint64_t entryBytes = 2 * offsetSize_ + 24;
    if (!readBlock(address, 8, node) || !node.whole) {
      lose("symbol table node", address, missing(node));
      return;
    }
    const unsigned char *n = node.bytes.data();
    unsigned count = static_cast<unsigned>(number(n + 6, 2));
    if (std::memcmp(n, "SNOD", 4) != 0 || n[4] != 1 || (leafK_ != 0 && count > 2 * leafK_)) {
      lose("symbol table node", address, "is damaged: it is not a symbol table node");
      return;
    }
    Block entries;
    if (!readBlock(address + 8, count * entryBytes, entries)) return;
    uint64_t whole = entries.bytes.size() / entryBytes;
    if (whole < count) lose("symbol table node", address, "runs past the end of the file");
    for (uint64_t i = 0; i < whole; ++i) {
      if (entriesLeft_-- == 0) {
        lose("symbol table node", address, "lists more entries than the file could hold");
        entriesLeft_ = 0;
        return;
      }
      const unsigned char *e = entries.bytes.data() + i * entryBytes;
      uint64_t nameOffset = number(e, offsetSize_);
      uint64_t header = number(e + offsetSize_, offsetSize_);
      uint32_t cache = static_cast<uint32_t>(number(e + 2 * offsetSize_, 4));
      LocatedEntry entry;
      if (cache == kSoftLink) continue;
      if (cache > kSoftLink || !place(header, entry.address)) {
        lose("symbol table node", address, "is damaged: an entry in it is not a valid one");
        continue;
      }
      readName(nameOffset, entry);
      located_.entries.push_back(std::move(entry));
    }
  }

  void describeLost() {
    if (firstLost_.empty()) return;
    located_.lost = "the root group cannot be listed whole: " + firstLost_;
    if (lostNodes_.size() > 1) {
      located_.lost += formatText(", and %llu more of its nodes cannot be read whole",
                                  ull(lostNodes_.size() - 1));
    }
    located_.lost += "; the variables they list cannot be located";
    located_.lostAt = firstLostAt_;
  }

  const FileBytes &file_;
  uint64_t base_;
  LocatedEntries &located_;
  unsigned offsetSize_ = 8;
  unsigned lengthSize_ = 8;
  uint64_t undefined_ = UINT64_MAX;
  unsigned leafK_ = 0;  // 0: not known
  bool cutShort_ = false;  // the superblock gives the file more bytes than it has
  // Nodes and entries read in all: a damaged index cannot make more than a
  // file of this size could hold.
  uint64_t nodesAllowed_;
  uint64_t entriesLeft_;
  std::set<uint64_t> visited_;
  // The heap of names: its data segment as far as the file holds it.
  bool heapRead_ = false;
  Block heapData_;
  uint64_t heapAt_ = 0;
  uint64_t heapSize_ = 0;
  std::string heapLost_;
  // The nodes not read whole, and the first in words.
  std::set<uint64_t> lostNodes_;
  std::string firstLost_;
  uint64_t firstLostAt_ = 0;
};

}  // namespace

bool readRootIndex(const FileBytes &file, uint64_t base, LocatedEntries &located, std::string &why) {
  located = LocatedEntries();
  return IndexReader(file, base, located).read(why);
}

}  // namespace mat_v73
