#include "v73/reader_program/recovery.h"

#include <hdf5.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "common/checked_arithmetic.h"
#include "common/inflater.h"
#include "common/read_exactly.h"
#include "recovery/sparse_indices.h"
#include "common/text_format.h"
#include "v73/protocol/chunk_grid.h"
#include "v73/reader_program/attributes.h"
#include "v73/reader_program/chunk_list.h"
#include "v73/reader_program/file_driver.h"
#include "v73/reader_program/hdf5_id.h"
#include "v73/reader_program/hdf5_objects.h"
#include "v73/reader_program/located_members.h"
#include "v73/reader_program/new_mat_file.h"

namespace mat_v73 {

namespace {

// Contiguous data is read and written this many bytes at a time, and
// deflated chunks inflate into a window of this size.
constexpr size_t kWindow = size_t(4) << 20;
// A part's recovered elements are given as at most this many ranges; the
// answer that carries them then stays far below what the client takes.
constexpr uint64_t kMostRanges = uint64_t(1) << 20;
// The attributes copied to a rebuilt variable are held in memory: at most
// this many bytes of them.
constexpr uint64_t kMostAttributeBytes = uint64_t(1) << 20;

// The file read, and which of its bytes cannot be trusted.
struct Source {
  hid_t file = H5I_INVALID_HID;
  int descriptor = -1;
  uint64_t fileSize = 0;
  // The larger of the file's size and the end its superblock gives it:
  // what the data of a variable may claim, at most.
  uint64_t declaredSize = 0;
  // The bytes named lost, and every byte past the end of the file.
  LostRanges unreadable;
  // Variables located by hand where libhdf5 cannot list the root group:
  // the object of each, by its name or the name made up for it.
  std::map<std::string, uint64_t> locatedAt;
  bool assumeZeroPagesLost = false;  // as the request asks
};

// The object of the variable `name`.
Id openVariable(const Source &source, const std::string &name) {
  auto located = source.locatedAt.find(name);
  if (located == source.locatedAt.end()) return openMember(source.file, name);
  return openAt(source.file, baseAddress(source.file), located->second);
}

bool openSource(PlanBuilder &builder, const Request &request, Source &source) {
  // A file cut short opens as far as it goes; each object's metadata is
  // read through the driver when the object is first read.
  std::string path = builder.path();
  if (!builder.open(path.c_str(), true, true)) return false;
  source.file = builder.file();
  if (!openFileOf(source.file, source.descriptor, source.fileSize)) return false;
  uint64_t declared = 0;
  source.declaredSize = source.fileSize;
  if (declaredEndOf(source.file, declared)) source.declaredSize = std::max(source.fileSize, declared);
  source.unreadable = LostRanges();
  for (const LostRanges::Range &range : request.lost) source.unreadable.add(range.from, range.to);
  source.unreadable.add(source.fileSize, std::numeric_limits<uint64_t>::max());
  source.assumeZeroPagesLost = request.assumeZeroPagesLost;
  return true;
}

// One past the last byte of the unreadable stretch that `at` lies in.
uint64_t endOfLossAt(const LostRanges &unreadable, uint64_t at) {
  const std::vector<LostRanges::Range> &ranges = unreadable.ranges();
  auto range = std::upper_bound(ranges.begin(), ranges.end(), at,
                                [](uint64_t offset, const LostRanges::Range &r) { return offset < r.to; });
  return range == ranges.end() || range->from > at ? at + 1 : range->to;
}

// For `count` elements of `size` bytes stored one after another from byte
// `at`: calls take(first, end) for each run [first, end) of them whose bytes
// are all readable, in order; false if `take` does.
template <typename Take>
bool forEachReadableRun(const LostRanges &unreadable, uint64_t at, uint64_t size, uint64_t count,
                        Take take) {
  uint64_t end = at + count * size;
  for (uint64_t from = at; from < end;) {
    uint64_t lost = unreadable.firstLostIn(from, end);
    uint64_t first = (from - at + size - 1) / size, last = (lost - at) / size;
    if (last > first && !take(first, last)) return false;
    if (lost >= end) break;
    from = endOfLossAt(unreadable, lost);
  }
  return true;
}

// Ranges of recovered elements, added in rising order and merged where
// they touch; at most kMostRanges.
class RangeList {
 public:
  void add(uint64_t first, uint64_t last) {
    if (!ranges_.empty() && ranges_.back().last + 1 >= first) {
      ranges_.back().last = std::max(ranges_.back().last, last);
    } else if (ranges_.size() < kMostRanges) {
      ranges_.push_back({first, last});
    } else {
      full_ = true;
    }
  }
  bool full() const { return full_; }
  std::vector<ElementRange> &ranges() { return ranges_; }

 private:
  std::vector<ElementRange> ranges_;
  bool full_ = false;
};

// What a rebuilt variable takes from the file read: an attribute, read
// whole into memory before the variable is proven.
struct AttributeCopy {
  AttributeCopy() = default;
  AttributeCopy(const AttributeCopy &) = delete;
  AttributeCopy &operator=(const AttributeCopy &) = delete;
  ~AttributeCopy() {
    if (variableLength) H5Dvlen_reclaim(memoryType.get(), space.get(), H5P_DEFAULT, bytes.data());
  }

  std::string name;
  Id fileType;
  Id memoryType;
  Id space;
  std::vector<unsigned char> bytes;
  bool variableLength = false;  // `bytes` hold strings libhdf5 allocated
};

using Attributes = std::vector<std::unique_ptr<AttributeCopy>>;

bool readAttribute(hid_t object, hsize_t index, uint64_t &bytesLeft, Attributes &attributes) {
  Id attribute(H5Aopen_by_idx(object, ".", H5_INDEX_NAME, H5_ITER_INC, index, H5P_DEFAULT,
                              H5P_DEFAULT));
  if (!attribute.valid()) return false;
  std::unique_ptr<AttributeCopy> copy(new AttributeCopy);
  ssize_t length = H5Aget_name(attribute.get(), 0, nullptr);
  if (length <= 0 || length > 4096) return false;
  copy->name.assign(static_cast<size_t>(length) + 1, '\0');
  if (H5Aget_name(attribute.get(), copy->name.size(), &copy->name[0]) != length) return false;
  copy->name.resize(static_cast<size_t>(length));
  copy->fileType = Id(H5Aget_type(attribute.get()));
  copy->space = Id(H5Aget_space(attribute.get()));
  if (!copy->fileType.valid() || !copy->space.valid() ||
      H5Tget_class(copy->fileType.get()) == H5T_REFERENCE) {
    return false;  // a reference means nothing in another file
  }
  copy->memoryType = Id(H5Tget_native_type(copy->fileType.get(), H5T_DIR_ASCEND));
  hssize_t points = H5Sget_simple_extent_npoints(copy->space.get());
  uint64_t bytes = 0;
  if (!copy->memoryType.valid() || points < 0 ||
      !checked::multiply(static_cast<uint64_t>(points), H5Tget_size(copy->memoryType.get()), bytes) ||
      bytes > bytesLeft) {
    return false;
  }
  bytesLeft -= bytes;
  copy->bytes.assign(static_cast<size_t>(std::max<uint64_t>(bytes, 1)), 0);
  if (H5Aread(attribute.get(), copy->memoryType.get(), copy->bytes.data()) < 0) return false;
  copy->variableLength = H5Tdetect_class(copy->memoryType.get(), H5T_VLEN) > 0 ||
                         H5Tis_variable_str(copy->memoryType.get()) > 0;
  attributes.push_back(std::move(copy));
  return true;
}

bool readAttributes(hid_t object, Attributes &attributes) {
  H5O_info_t info;
  if (H5Oget_info2(object, &info, H5O_INFO_NUM_ATTRS) < 0) return false;
  uint64_t bytesLeft = kMostAttributeBytes;
  for (hsize_t i = 0; i < info.num_attrs; ++i) {
    if (!readAttribute(object, i, bytesLeft, attributes)) return false;
  }
  return true;
}

bool writeAttributes(hid_t object, const Attributes &attributes) {
  for (const std::unique_ptr<AttributeCopy> &copy : attributes) {
    Id type(H5Tcopy(copy->fileType.get()));
    Id attribute(type.valid() ? H5Acreate2(object, copy->name.c_str(), type.get(), copy->space.get(),
                                           H5P_DEFAULT, H5P_DEFAULT)
                              : H5I_INVALID_HID);
    if (!attribute.valid() ||
        H5Awrite(attribute.get(), copy->memoryType.get(), copy->bytes.data()) < 0) {
      return false;
    }
  }
  return true;
}

// What a chunk recovery found of a chunk.
enum class ChunkState : uint8_t {
  Recovered,  // every element of it
  ByElement,  // stored plain, some bytes unreadable: each element whose bytes are all readable
  NotFound,   // the chunk index gives no place for it
  PastEnd,    // deflated, and not wholly inside the file
  Lost,       // deflated, and bytes of it are lost
  Broken,     // its stream does not inflate to the chunk, its checksum right; or its size is wrong
};

// A damaged dataset as the file describes it, to be rebuilt.
struct Dataset {
  ArrayClass cls = ArrayClass::Double;
  bool complex = false;
  Id object;
  Id type;   // a copy of the stored type, bound to no file
  Id space;
  int rank = 0;
  hsize_t dims[H5S_MAX_RANK] = {};
  uint64_t count = 0;  // elements
  uint64_t size = 0;   // bytes of one stored element
  std::vector<unsigned char> fill;  // the fill value as stored
  Attributes attributes;
  bool chunked = false;
  // Compact: its data lies in its object header, read (and logged) with it.
  bool compact = false;
  // Chunked: the grid, its filters and where each chunk is stored.
  ChunkGrid grid;
  bool deflated = false;
  unsigned level = 6;
  uint64_t chunkBytes = 0;
  std::vector<StoredChunk> chunks;
  std::vector<bool> found;
  // Contiguous: where the data starts.
  uint64_t offset = 0;
};

// True if `type` stores values of `cls` as MATLAB stores them: double and
// single as floating point of 8 and 4 bytes, the integer classes as
// integers of their size and sign, char as 16-bit and logical as 8-bit
// unsigned integers (complex: both members). A reader converts other
// types; a rebuilt variable is stored only as its class is.
bool storedAsItsClass(hid_t type, ArrayClass cls, bool complex) {
  struct Stored {
    ArrayClass cls;
    H5T_class_t kind;
    size_t size;
    H5T_sign_t sign;
  };
  const Stored stored[] = {
      {ArrayClass::Double, H5T_FLOAT, 8, H5T_SGN_ERROR},  {ArrayClass::Single, H5T_FLOAT, 4, H5T_SGN_ERROR},
      {ArrayClass::Int8, H5T_INTEGER, 1, H5T_SGN_2},      {ArrayClass::Uint8, H5T_INTEGER, 1, H5T_SGN_NONE},
      {ArrayClass::Int16, H5T_INTEGER, 2, H5T_SGN_2},     {ArrayClass::Uint16, H5T_INTEGER, 2, H5T_SGN_NONE},
      {ArrayClass::Int32, H5T_INTEGER, 4, H5T_SGN_2},     {ArrayClass::Uint32, H5T_INTEGER, 4, H5T_SGN_NONE},
      {ArrayClass::Int64, H5T_INTEGER, 8, H5T_SGN_2},     {ArrayClass::Uint64, H5T_INTEGER, 8, H5T_SGN_NONE},
      {ArrayClass::Char, H5T_INTEGER, 2, H5T_SGN_NONE},   {ArrayClass::Logical, H5T_INTEGER, 1, H5T_SGN_NONE},
  };
  for (const Stored &as : stored) {
    if (as.cls != cls) continue;
    for (unsigned member = 0; member < (complex ? 2u : 1u); ++member) {
      Id number(complex ? H5Tget_member_type(type, member) : H5Tcopy(type));
      if (!number.valid() || H5Tget_class(number.get()) != as.kind || H5Tget_size(number.get()) != as.size ||
          (as.kind == H5T_INTEGER && H5Tget_sign(number.get()) != as.sign)) {
        return false;
      }
    }
    return true;
  }
  return false;
}

// The fill value of `cls` as `type` stores it: NaN for double and single,
// all bytes 0 (0 in every integer and floating-point type) for the others.
bool makeFill(hid_t type, ArrayClass cls, bool complex, std::vector<unsigned char> &fill) {
  fill.assign(H5Tget_size(type), 0);
  if (cls != ArrayClass::Double && cls != ArrayClass::Single) return true;
  for (unsigned member = 0; member < (complex ? 2u : 1u); ++member) {
    Id number(complex ? H5Tget_member_type(type, member) : H5Tcopy(type));
    size_t offset = complex ? H5Tget_member_offset(type, member) : 0;
    if (!number.valid() || H5Tget_class(number.get()) != H5T_FLOAT) return false;
    size_t size = H5Tget_size(number.get());
    double value[2] = {std::numeric_limits<double>::quiet_NaN(), 0};
    if (size > sizeof value || offset + size > fill.size() ||
        H5Tconvert(H5T_NATIVE_DOUBLE, number.get(), 1, value, nullptr, H5P_DEFAULT) < 0) {
      return false;
    }
    std::memcpy(&fill[offset], value, size);
  }
  return true;
}

// Fills `bytes` with copies of the fill value.
void fillWith(const std::vector<unsigned char> &fill, unsigned char *bytes, size_t length) {
  for (size_t at = 0; at + fill.size() <= length; at += fill.size()) {
    std::memcpy(bytes + at, fill.data(), fill.size());
  }
}

std::string describeChunked(const Source &source, Dataset &d, hid_t creation) {
  if (!readGrid(d.object.get(), d.size, d.grid, d.deflated)) {
    return "its chunks pass through filters other than deflate, which a recovery cannot undo";
  }
  if (d.deflated) {
    unsigned flags = 0, level = 6;
    size_t values = 1;
    if (H5Pget_filter_by_id2(creation, H5Z_FILTER_DEFLATE, &flags, &values, &level, 0, nullptr,
                             nullptr) >= 0 && values >= 1 && level <= 9) {
      d.level = level;
    }
  }
  d.chunkBytes = chunkBytesOf(d.grid);
  uint64_t chunks = chunkCountOf(d.grid);
  uint64_t bytes = 0;
  if (d.chunkBytes == 0 || chunks == 0 || !checked::multiply(d.count, d.size, bytes)) {
    return "its chunk grid does not hold together";
  }
  // Every chunk has an entry of some 32 bytes in the chunk index.
  if (chunks > source.declaredSize / 16 + 1 ||
      bytes / (d.deflated ? kMaxInflation : 1) > source.declaredSize) {
    return "it claims more elements or chunks than the file can hold";
  }
  d.chunks.assign(static_cast<size_t>(chunks), StoredChunk());
  d.found.assign(static_cast<size_t>(chunks), false);
  return "";
}

// Where each chunk is stored, as the chunk index says.
void locateChunks(const Source &source, Dataset &d) {
  uint64_t mostBytes = std::min(2 * d.chunkBytes + 1024, source.declaredSize);
  std::vector<unsigned char> scratch;
  for (uint64_t n = 0; n < d.chunks.size(); ++n) {
    uint64_t origin[kMaxChunkRank];
    hsize_t at[H5S_MAX_RANK];
    originOf(d.grid, n, origin);
    std::copy(origin, origin + d.grid.rank, at);
    d.found[n] = locateChunk(d.object.get(), at, mostBytes, scratch, d.chunks[n]);
    d.chunks[n].deflated = d.deflated && d.chunks[n].deflated;
  }
}

std::string describeContiguous(const Source &source, Dataset &d) {
  haddr_t offset = H5Dget_offset(d.object.get());
  uint64_t bytes = 0;
  if (offset == HADDR_UNDEF) return "its data was never written";
  if (!checked::multiply(d.count, d.size, bytes) || offset > source.declaredSize ||
      bytes > source.declaredSize - offset) {
    return "its data would lie past the end the file's superblock gives it";
  }
  d.offset = offset;
  return "";
}

// Describes the stored data of the dataset `object`: its type, shape,
// attributes and where its data lies. Why it cannot be rebuilt, or empty
// when it can.
std::string describeData(const Source &source, Id object, Dataset &d) {
  d.object = std::move(object);
  Id stored(H5Dget_type(d.object.get()));
  d.type = Id(stored.valid() ? H5Tcopy(stored.get()) : H5I_INVALID_HID);
  d.space = Id(H5Dget_space(d.object.get()));
  Id creation(H5Dget_create_plist(d.object.get()));
  if (!d.type.valid() || !d.space.valid() || !creation.valid()) return "libhdf5 cannot describe it again";
  hssize_t count = H5Sget_simple_extent_npoints(d.space.get());
  d.rank = H5Sget_simple_extent_ndims(d.space.get());
  d.size = H5Tget_size(d.type.get());
  if (count <= 0 || d.rank < 0 || d.size == 0 ||
      H5Sget_simple_extent_dims(d.space.get(), d.dims, nullptr) != d.rank) {
    return "its dataspace holds no elements";
  }
  d.count = static_cast<uint64_t>(count);
  if (!readAttributes(d.object.get(), d.attributes)) return "its attributes cannot be read whole";
  switch (H5Pget_layout(creation.get())) {
    case H5D_CHUNKED: d.chunked = true; return describeChunked(source, d, creation.get());
    case H5D_CONTIGUOUS: return describeContiguous(source, d);
    case H5D_COMPACT: d.compact = true; return "";
    default: return "its data is stored in a layout a recovery does not read";
  }
}

// A dataset of numbers, characters or logicals of class `cls`.
std::string describeValues(const Source &source, Id object, ArrayClass cls, bool complex, Dataset &d) {
  d.cls = cls;
  d.complex = complex;
  std::string why = describeData(source, std::move(object), d);
  if (!why.empty()) return why;
  if (!storedAsItsClass(d.type.get(), d.cls, d.complex)) {
    return "its values are stored in another type than its class is stored in, which a rebuild does "
           "not write";
  }
  if (!makeFill(d.type.get(), d.cls, d.complex, d.fill)) return "its fill value cannot be stored";
  return "";
}

// A dataset of object references: the elements of a cell, or a field of
// a struct array.
std::string describeReferences(const Source &source, Id object, Dataset &d) {
  std::string why = describeData(source, std::move(object), d);
  if (!why.empty()) return why;
  if (!holdsReferences(d.object.get()) || d.size != sizeof(hobj_ref_t)) {
    return "its elements are not object references";
  }
  d.fill.assign(d.size, 0);
  return "";
}

bool inflatesToChunk(Inflater &inflater, const std::vector<unsigned char> &stored,
                     uint64_t chunkBytes, std::vector<unsigned char> &window) {
  if (!inflater.start()) return false;
  inflater.giveInput(stored.data(), stored.size());
  window.resize(static_cast<size_t>(std::min<uint64_t>(chunkBytes, kWindow)) + 1);
  uint64_t total = 0;
  for (;;) {
    size_t produced = 0;
    Inflater::Status status = inflater.inflate(window.data(), window.size(), produced);
    total += produced;
    if (total > chunkBytes) return false;
    if (status == Inflater::Status::End) return total == chunkBytes && inflater.inputLeft() == 0;
    if (status != Inflater::Status::Full) return false;
  }
}

// Inflates the zlib stream (or the first bytes of one) `stored` as far as
// it goes: to its end, to where it breaks, or to where the bytes run out,
// at most `limit` bytes. zlib decodes every symbol whose bits are all
// there, so bytes that run out leave exactly what they determine. Writes
// the output to `out` when it is not null (it must hold `limit` bytes);
// the number of bytes decoded. `broke`: the stream is damaged there.
uint64_t inflateAsFar(const std::vector<unsigned char> &stored, uint64_t limit, unsigned char *out,
                      std::vector<unsigned char> &window, bool &broke) {
  broke = true;
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK) return 0;
  window.resize(static_cast<size_t>(std::min<uint64_t>(limit, kWindow)) + 1);
  stream.next_in = const_cast<unsigned char *>(stored.data());
  stream.avail_in = static_cast<uInt>(stored.size());
  uint64_t total = 0;
  int status = Z_OK;
  while (status == Z_OK && total < limit) {
    unsigned char *to = out != nullptr ? out + total : window.data();
    uInt room = static_cast<uInt>(std::min<uint64_t>(limit - total, out != nullptr ? UINT32_MAX : window.size()));
    stream.next_out = to;
    stream.avail_out = room;
    status = inflate(&stream, Z_NO_FLUSH);
    total += room - stream.avail_out;
    if (status == Z_OK && stream.avail_out == room) break;  // no progress: the bytes have run out
  }
  // The bytes ran out (or the output is full) with the stream whole so far.
  broke = status != Z_OK && status != Z_BUF_ERROR && status != Z_STREAM_END;
  inflateEnd(&stream);
  return total;
}

// Reads the first `length` stored bytes of `chunk`.
bool readStoredStart(const Source &source, const StoredChunk &chunk, uint64_t length,
                     std::vector<unsigned char> &bytes) {
  bytes.resize(static_cast<size_t>(length));
  return readExactly(source.descriptor, chunk.offset, bytes.data(), bytes.size());
}

bool readStored(const Source &source, const StoredChunk &chunk, std::vector<unsigned char> &bytes) {
  return readStoredStart(source, chunk, chunk.bytes, bytes);
}

// The first byte of [from, to) of the file that lies in a page-aligned
// 4 KiB page of zeros, or `to` if there is none. Chunks are often smaller
// than a page: a page the system lost can hold the end of one chunk and
// the start of the next.
uint64_t firstZeroPage(const Source &source, uint64_t from, uint64_t to) {
  constexpr uint64_t kPage = 4096;
  std::vector<unsigned char> page(kPage);
  for (uint64_t at = from / kPage * kPage; at < to; at += kPage) {
    if (!readExactly(source.descriptor, at, page.data(), page.size())) break;
    if (std::all_of(page.begin(), page.end(), [](unsigned char b) { return b == 0; })) return std::max(at, from);
  }
  return to;
}

// What each chunk holds of its elements: its state, counted by state, and
// for a deflated chunk not recovered whole, how many bytes its stream
// decodes to from its first `usable` stored bytes. Those are recovered
// where the stream's later bytes are lost or missing (Lost, PastEnd); where
// its checksum fails and no byte of it is known lost (Broken), unverified.
struct ChunkAssessment {
  std::vector<ChunkState> states;
  std::vector<uint64_t> usable, decoded;
  // What the chunk decodes to is unverified: its checksum fails and no
  // byte of it is known lost, or its stream breaks before the first one.
  std::vector<bool> unverified;
  uint64_t counted[6] = {};
  uint64_t assumed = 0;     // chunks whose pages of zeros are assumed lost
  uint64_t partly = 0;      // chunks partly recovered
  uint64_t unverifiedBytes = 0;  // decoded from chunks damaged at an unknown place
};

void assessChunks(const Source &source, const Dataset &d, ChunkAssessment &a) {
  a.states.assign(d.chunks.size(), ChunkState::NotFound);
  a.usable.assign(d.chunks.size(), 0);
  a.decoded.assign(d.chunks.size(), 0);
  a.unverified.assign(d.chunks.size(), false);
  std::unique_ptr<Inflater> inflater = makeInflater();
  std::vector<unsigned char> stored, window;
  for (size_t n = 0; n < d.chunks.size(); ++n) {
    const StoredChunk &chunk = d.chunks[n];
    ChunkState &state = a.states[n];
    bool inside = chunk.offset <= source.fileSize && chunk.bytes <= source.fileSize - chunk.offset;
    const uint64_t end = chunk.offset + chunk.bytes;
    bool whole = false;  // `stored` holds the chunk's stored bytes, all of them
    if (!d.found[n]) {
      state = ChunkState::NotFound;
    } else if (!chunk.deflated) {
      bool whole = chunk.bytes == d.chunkBytes;
      bool readable = whole && !source.unreadable.anyLostIn(chunk.offset, end);
      state = !whole ? ChunkState::Broken : readable ? ChunkState::Recovered : ChunkState::ByElement;
      // Counted by why elements of it are missing.
      if (whole && !readable) ++a.counted[static_cast<int>(inside ? ChunkState::Lost : ChunkState::PastEnd)];
    } else if (!inside) {
      state = ChunkState::PastEnd;
      a.usable[n] = source.unreadable.firstLostIn(chunk.offset, end) - chunk.offset;
    } else if (source.unreadable.anyLostIn(chunk.offset, end)) {
      state = ChunkState::Lost;
      a.usable[n] = source.unreadable.firstLostIn(chunk.offset, end) - chunk.offset;
    } else {
      whole = readStored(source, chunk, stored);
      bool good = inflater && whole && inflatesToChunk(*inflater, stored, d.chunkBytes, window);
      state = good ? ChunkState::Recovered : ChunkState::Broken;
      if (!good) {
        uint64_t page = source.assumeZeroPagesLost ? firstZeroPage(source, chunk.offset, end) : end;
        if (page != end) {
          state = ChunkState::Lost;
          ++a.assumed;
        }
        a.usable[n] = page - chunk.offset;
      }
    }
    if (state != ChunkState::ByElement) ++a.counted[static_cast<int>(state)];
    // The bytes read for the checksum serve again where they were read whole.
    bool usable = whole ? (stored.resize(static_cast<size_t>(a.usable[n])), true)
                        : readStoredStart(source, chunk, a.usable[n], stored);
    if (a.usable[n] > 0 && usable) {
      bool broke = false;
      a.decoded[n] = inflateAsFar(stored, d.chunkBytes, nullptr, window, broke);
      // A stream that breaks before its first lost byte is damaged where
      // nobody named it.
      a.unverified[n] = state == ChunkState::Broken || broke;
      if (a.unverified[n]) {
        a.unverifiedBytes += a.decoded[n];
      } else if (a.decoded[n] >= d.size) {
        ++a.partly;
      }
    }
  }
}

// The recovered elements of a chunked dataset, in the array's order:
// along each line of the last dimension, chunk after chunk.
void chunkRanges(const Source &source, const Dataset &d, const ChunkAssessment &a, RangeList &ranges,
                 RangeList &unverified) {
  const std::vector<ChunkState> &states = a.states;
  const ChunkGrid &grid = d.grid;
  int last = grid.rank - 1;
  uint64_t across[kMaxChunkRank], lines = 1;
  for (int i = 0; i < grid.rank; ++i) across[i] = (grid.dims[i] + grid.chunk[i] - 1) / grid.chunk[i];
  for (int i = 0; i < last; ++i) lines *= grid.dims[i];
  uint64_t index[kMaxChunkRank] = {};  // of the line, over the dimensions before the last
  for (uint64_t line = 0; line < lines && !ranges.full(); ++line) {
    uint64_t chunkBase = 0, row = 0;  // the line's first chunk, and its row in that chunk
    for (int i = 0; i < last; ++i) {
      chunkBase = chunkBase * across[i] + index[i] / grid.chunk[i];
      row = row * grid.chunk[i] + index[i] % grid.chunk[i];
    }
    chunkBase *= across[last];
    for (uint64_t j = 0; j < across[last]; ++j) {
      uint64_t first = line * grid.dims[last] + j * grid.chunk[last];
      uint64_t length = std::min(grid.chunk[last], grid.dims[last] - j * grid.chunk[last]);
      uint64_t n = chunkBase + j;
      if (states[n] == ChunkState::Recovered) {
        ranges.add(first, first + length - 1);
      } else if (states[n] == ChunkState::ByElement) {
        uint64_t at = d.chunks[n].offset + row * grid.chunk[last] * d.size;
        forEachReadableRun(source.unreadable, at, d.size, length, [&](uint64_t from, uint64_t to) {
          ranges.add(first + from, first + to - 1);
          return true;
        });
      } else if (a.decoded[n] / d.size > row * grid.chunk[last]) {
        // The line's elements its stream decodes to, in the chunk's order.
        uint64_t decoded = std::min(length, a.decoded[n] / d.size - row * grid.chunk[last]);
        (a.unverified[n] ? unverified : ranges).add(first, first + decoded - 1);
      }
    }
    for (int i = last - 1; i >= 0 && ++index[i] == grid.dims[i]; --i) index[i] = 0;
  }
}

std::string chunkNotes(const Dataset &d, const ChunkAssessment &a, std::vector<std::string> &notes) {
  const uint64_t *counted = a.counted;
  uint64_t total = d.chunks.size();
  notes.push_back(formatText("%llu of %llu chunks recovered whole",
                             ull(counted[static_cast<int>(ChunkState::Recovered)]), ull(total)));
  struct Why {
    ChunkState state;
    const char *text;
  };
  const Why whys[] = {
      {ChunkState::Broken, d.deflated ? "%llu of %llu chunks failed their checksum or did not inflate "
                                        "to the chunk's size"
                                      : "%llu of %llu chunks are not stored at the chunk's size"},
      {ChunkState::Lost, "%llu of %llu chunks hold bytes named lost"},
      {ChunkState::PastEnd, "%llu of %llu chunks lie wholly or partly past the end of the file"},
      {ChunkState::NotFound, "%llu of %llu chunks are not found in the chunk index"},
  };
  std::string first;
  for (const Why &why : whys) {
    uint64_t count = counted[static_cast<int>(why.state)];
    if (why.state == ChunkState::Lost) count -= a.assumed;  // named apart below
    if (count == 0) continue;
    notes.push_back(formatText(why.text, ull(count), ull(total)));
    if (first.empty()) first = notes.back();
  }
  if (a.assumed > 0) {
    notes.push_back(formatText("%llu of %llu chunks fail their checksum and hold whole 4 KiB pages of zeros, "
                               "assumed lost (an assumption: a crash leaves pages of zeros where data was not "
                               "yet written)", ull(a.assumed), ull(total)));
    if (first.empty()) first = notes.back();
  }
  if (a.partly > 0) {
    notes.push_back(formatText("%llu of %llu chunks recovered in part: what their streams decode to before "
                               "their first lost or missing byte", ull(a.partly), ull(total)));
  }
  if (a.unverifiedBytes > 0) {
    notes.push_back(formatText("chunks damaged at an unknown place (their checksum fails, or their stream "
                               "breaks, where no byte is known lost) decode to %llu bytes, none of them verified",
                               ull(a.unverifiedBytes)));
  }
  return first;
}

// Calls take(start, count, first, elements) for pieces of an array of
// `rank` dimensions `dims` in order: hyperslabs of at most `most` elements
// (at least one), the first at element `first` in the array's order.
template <typename Take>
bool forEachPiece(int rank, const hsize_t *dims, uint64_t most, Take take) {
  if (rank == 0) return take(nullptr, nullptr, 0, 1);
  int split = rank - 1;  // pieces take a stretch along this dimension, all of those after it
  uint64_t inner = 1;
  while (split > 0 && inner * dims[split] <= most) inner *= dims[split--];
  uint64_t step = std::max<uint64_t>(1, most / inner);
  hsize_t start[H5S_MAX_RANK] = {}, count[H5S_MAX_RANK];
  for (int i = 0; i < rank; ++i) count[i] = i > split ? dims[i] : 1;
  uint64_t first = 0;
  for (;;) {
    for (start[split] = 0; start[split] < dims[split]; start[split] += step) {
      count[split] = std::min<uint64_t>(step, dims[split] - start[split]);
      uint64_t elements = count[split] * inner;
      if (!take(start, count, first, elements)) return false;
      first += elements;
    }
    start[split] = 0;
    int i = split - 1;
    while (i >= 0 && ++start[i] == dims[i]) start[i--] = 0;
    if (i < 0) return true;
  }
}

// Writes the deflate stream of a chunk that holds only the fill value,
// compressed a window at a time.
bool compressFill(const Dataset &d, std::vector<unsigned char> &out) {
  std::vector<unsigned char> pattern(kWindow - kWindow % d.fill.size());
  fillWith(d.fill, pattern.data(), pattern.size());
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (deflateInit(&stream, static_cast<int>(d.level)) != Z_OK) return false;
  out.assign(4096, 0);
  uint64_t left = d.chunkBytes;
  int status = Z_OK;
  size_t used = 0;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0 && left > 0) {
      uInt length = static_cast<uInt>(std::min<uint64_t>(left, pattern.size()));
      stream.next_in = pattern.data();
      stream.avail_in = length;
      left -= length;
    }
    if (used == out.size()) out.resize(out.size() * 2);
    stream.next_out = out.data() + used;
    stream.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - used, UINT32_MAX));
    uInt room = stream.avail_out;
    status = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    used += room - stream.avail_out;
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) break;
  }
  deflateEnd(&stream);
  out.resize(used);
  return status == Z_STREAM_END;
}

Id createDataset(hid_t into, const std::string &name, const Dataset &d) {
  Id creation(H5Pcreate(H5P_DATASET_CREATE));
  if (!creation.valid() || H5Pset_fill_value(creation.get(), d.type.get(), d.fill.data()) < 0) {
    return Id();
  }
  if (d.chunked) {
    hsize_t chunk[H5S_MAX_RANK];
    std::copy(d.grid.chunk, d.grid.chunk + d.grid.rank, chunk);
    if (H5Pset_chunk(creation.get(), d.grid.rank, chunk) < 0 ||
        (d.deflated && H5Pset_deflate(creation.get(), d.level) < 0)) {
      return Id();
    }
  } else if (H5Pset_layout(creation.get(), H5D_CONTIGUOUS) < 0) {
    return Id();
  }
  Id dataset(H5Dcreate2(into, name.c_str(), d.type.get(), d.space.get(), H5P_DEFAULT,
                        creation.get(), H5P_DEFAULT));
  if (dataset.valid() && !writeAttributes(dataset.get(), d.attributes)) return Id();
  return dataset;
}

// Reads the elements of `count` stored from byte `at` whose bytes are all
// readable into `bytes`, which holds the fill value for the others.
bool readReadable(const Source &source, const Dataset &d, uint64_t at, uint64_t count,
                  unsigned char *bytes) {
  fillWith(d.fill, bytes, static_cast<size_t>(count * d.size));
  return forEachReadableRun(source.unreadable, at, d.size, count, [&](uint64_t first, uint64_t end) {
    return readExactly(source.descriptor, at + first * d.size, bytes + first * d.size,
                       static_cast<size_t>((end - first) * d.size));
  });
}

// Writes the chunks of `d`: recovered ones as stored, those recovered in
// part (or unverified, with `unverified`) with the elements they decode to
// and the fill value after them, the others filled.
bool writeChunks(const Source &source, const Dataset &d, const ChunkAssessment &a, bool unverified, hid_t out) {
  const std::vector<ChunkState> &states = a.states;
  std::vector<unsigned char> bytes, stored, window, compressedFill, plainFill;
  if (d.deflated && !compressFill(d, compressedFill)) return false;
  uint32_t plain = d.deflated ? 1 : 0;  // the filter mask of a chunk stored without deflate
  for (size_t n = 0; n < d.chunks.size(); ++n) {
    uint64_t origin[kMaxChunkRank];
    hsize_t at[H5S_MAX_RANK];
    originOf(d.grid, n, origin);
    std::copy(origin, origin + d.grid.rank, at);
    const StoredChunk &chunk = d.chunks[n];
    uint32_t mask = 0;
    const std::vector<unsigned char> *data = &bytes;
    switch (states[n]) {
      case ChunkState::Recovered:
        if (!readStored(source, chunk, bytes)) return false;
        mask = chunk.deflated ? 0 : plain;
        break;
      case ChunkState::ByElement:
        bytes.resize(static_cast<size_t>(d.chunkBytes));
        if (!readReadable(source, d, chunk.offset, d.chunkBytes / d.size, bytes.data())) return false;
        mask = plain;
        break;
      case ChunkState::Lost:
      case ChunkState::PastEnd:
      case ChunkState::Broken:
        if (a.decoded[n] >= d.size && (!a.unverified[n] || unverified)) {
          bytes.assign(static_cast<size_t>(d.chunkBytes), 0);
          bool broke = false;
          if (!readStoredStart(source, chunk, a.usable[n], stored) ||
              inflateAsFar(stored, d.chunkBytes, bytes.data(), window, broke) != a.decoded[n]) {
            return false;
          }
          uint64_t kept = a.decoded[n] / d.size * d.size;
          fillWith(d.fill, bytes.data() + kept, bytes.size() - static_cast<size_t>(kept));
          mask = plain;
          break;
        }
        // Nothing of it is written: filled.
        [[fallthrough]];
      default:
        if (d.deflated) {
          data = &compressedFill;
        } else {
          if (plainFill.empty()) {
            plainFill.resize(static_cast<size_t>(d.chunkBytes));
            fillWith(d.fill, plainFill.data(), plainFill.size());
          }
          data = &plainFill;
        }
        break;
    }
    if (H5Dwrite_chunk(out, H5P_DEFAULT, mask, at, data->size(), data->data()) < 0) return false;
  }
  return true;
}

bool writeContiguous(const Source &source, const Dataset &d, hid_t out) {
  std::vector<unsigned char> bytes;
  uint64_t most = std::max<uint64_t>(1, kWindow / d.size);
  return forEachPiece(d.rank, d.dims, most, [&](const hsize_t *start, const hsize_t *count,
                                                uint64_t first, uint64_t elements) {
    bytes.resize(static_cast<size_t>(elements * d.size));
    if (!readReadable(source, d, d.offset + first * d.size, elements, bytes.data())) return false;
    hsize_t length = elements;
    Id memory(H5Screate_simple(1, &length, nullptr));
    Id selected(H5Scopy(d.space.get()));
    return memory.valid() && selected.valid() &&
           (d.rank == 0 || H5Sselect_hyperslab(selected.get(), H5S_SELECT_SET, start, nullptr, count,
                                               nullptr) >= 0) &&
           H5Dwrite(out, d.type.get(), memory.get(), selected.get(), H5P_DEFAULT, bytes.data()) >= 0;
  });
}

// The first byte of metadata libhdf5 read in `span` that may have misled
// it, or span.to if none: a byte named lost, or one past the end of the
// file in a read that starts inside it. A read wholly past the end yields
// zeros alone, which libhdf5 takes for no structure (each starts with a
// signature or a version number that is not zero): it fails, and misleads
// nothing.
uint64_t firstMisleading(const Source &source, const ReadLog::Span &span) {
  if (span.from >= source.fileSize) return span.to;
  return source.unreadable.firstLostIn(span.from, span.to);
}

// Says so when a read in `log` may have misled libhdf5, reading `what`.
std::string misleadingRead(const Source &source, const ReadLog &log, const char *what) {
  for (const ReadLog::Span &span : log.spans()) {
    uint64_t misleading = firstMisleading(source, span);
    if (misleading != span.to) {
      return formatText("%s holds bytes named lost or past the end of the file (at offset 0x%llX)",
                        what, ull(misleading));
    }
  }
  return "";
}

// The elements of a described dataset that are recovered, and why the
// others are not.
struct Recovered {
  RangeList ranges;
  RangeList unverified;  // decoded from chunks damaged at an unknown place
  ChunkAssessment chunks;
  std::string firstNote;  // the first reason elements are missing
};

// Finds the recovered elements of `d`: chunk by chunk where it is chunked,
// element by element otherwise. Adds to `notes` why the others are not.
void findRecovered(const Source &source, Dataset &d, Recovered &found, std::vector<std::string> &notes) {
  if (d.compact) {
    // Its data is part of the metadata proven as it was read.
    found.ranges.add(0, d.count - 1);
    return;
  }
  std::string misled;
  if (d.chunked) {
    ReadLog log;
    locateChunks(source, d);
    misled = misleadingRead(source, log, "the chunk index libhdf5 reads to find its chunks");
    // No chunk is placed by an index that may be misread.
    if (!misled.empty()) std::fill(d.found.begin(), d.found.end(), false);
  }
  if (d.chunked) {
    assessChunks(source, d, found.chunks);
    chunkRanges(source, d, found.chunks, found.ranges, found.unverified);
  } else {
    forEachReadableRun(source.unreadable, d.offset, d.size, d.count, [&](uint64_t first, uint64_t end) {
      found.ranges.add(first, end - 1);
      return true;
    });
  }
  if (found.ranges.full() || found.unverified.full()) {
    // Written filled whole, so that the new file holds no value the report
    // does not call recovered.
    found.ranges.ranges().clear();
    found.unverified.ranges().clear();
    std::fill(found.chunks.states.begin(), found.chunks.states.end(), ChunkState::NotFound);
    std::fill(found.chunks.decoded.begin(), found.chunks.decoded.end(), 0);
    notes.push_back(formatText("its recovered elements form more than %llu ranges, more than "
                               "a report gives: none is given, and it is written filled",
                               ull(kMostRanges)));
  }
  if (!misled.empty()) notes.push_back(misled + ": no chunk of it is placed");
  found.firstNote = !misled.empty() ? notes.back()
                    : d.chunked     ? chunkNotes(d, found.chunks, notes)
                                    : "its bytes are named lost or lie past the end of the file";
}

// How deep cells and structs nest in a rebuilt variable, at most: 63
// levels, as deep as a reader of the new file goes.
constexpr int kMostDepth = 62;
// Notes given for the members of one cell or struct, at most; the rest are
// counted in one more.
constexpr uint64_t kMostMemberNotes = 100;
// References are read and written this many at a time.
constexpr uint64_t kReferenceBatch = 65536;

// True if every element of every part of what `r` rebuilt is recovered.
bool recoveredWhole(const VariableRecovery &r) {
  if (!r.rebuilt) return false;
  for (const PartRecovery &part : r.parts) {
    if (elementCount(part.recovered) != part.elements) return false;
  }
  return true;
}

// What became of the members of one cell or struct: which are recovered
// whole, and a note for each other one.
class MemberTally {
 public:
  explicit MemberTally(uint64_t members) : whole_(static_cast<size_t>(members), false) {}

  void add(uint64_t index, const VariableRecovery &member, VariableRecovery &r) {
    if (recoveredWhole(member)) {
      whole_[static_cast<size_t>(index)] = true;
      return;
    }
    if (noted_++ >= kMostMemberNotes) return;
    if (!member.rebuilt) {
      r.notes.push_back(formatText("member %llu written empty: %s", ull(index), member.why.c_str()));
      return;
    }
    uint64_t recovered = 0, elements = 0, unverified = 0;
    for (const PartRecovery &part : member.parts) {
      recovered += elementCount(part.recovered);
      unverified += elementCount(part.unverified);
      elements += part.elements;
    }
    r.notes.push_back(formatText("member %llu rebuilt: %llu of its %llu elements recovered", ull(index),
                                 ull(recovered), ull(elements)));
    if (unverified > 0) r.notes.back() += formatText(", %llu more unverified", ull(unverified));
    // How they were found, an assumption made among them.
    for (const std::string &note : member.notes) r.notes.push_back(formatText("member %llu: ", ull(index)) + note);
  }

  // Ends `r` with the members' part.
  void finish(VariableRecovery &r) {
    if (noted_ > kMostMemberNotes) {
      r.notes.push_back(formatText("%llu more members rebuilt in part or written empty",
                                   ull(noted_ - kMostMemberNotes)));
    }
    RangeList ranges;
    for (uint64_t i = 0; i < whole_.size(); ++i) {
      if (whole_[static_cast<size_t>(i)]) ranges.add(i, i);
    }
    r.parts.push_back({"members", whole_.size(), std::move(ranges.ranges()), {}});
  }

 private:
  std::vector<bool> whole_;
  uint64_t noted_ = 0;
};

// The coordinates, in HDF5's order, of element `index` (in the array's
// order) of an array of `rank` dimensions `dims`.
void coordinatesOf(int rank, const hsize_t *dims, uint64_t index, hsize_t *at) {
  for (int i = rank - 1; i >= 0; --i) {
    at[i] = index % dims[i];
    index /= dims[i];
  }
}

// A selection of the elements `indices` of the dataspace `space`, in that
// order; invalid on failure.
Id selectElements(hid_t space, int rank, const hsize_t *dims, const std::vector<uint64_t> &indices) {
  Id selected(H5Scopy(space));
  if (!selected.valid() || indices.empty()) return selected;
  std::vector<hsize_t> coordinates(indices.size() * static_cast<size_t>(std::max(rank, 1)), 0);
  for (size_t n = 0; rank > 0 && n < indices.size(); ++n) {
    coordinatesOf(rank, dims, indices[n], &coordinates[n * static_cast<size_t>(rank)]);
  }
  if (H5Sselect_elements(selected.get(), H5S_SELECT_SET, indices.size(), coordinates.data()) < 0) return Id();
  return selected;
}

// A group without a MATLAB_class attribute: every struct MATLAB writes has
// one, and the writer's own groups ("#refs#", "#subsystem#") have none.
// Where names are not proven, that is how such a group is told apart.
bool isWritersGroup(hid_t object) {
  return H5Iget_type(object) == H5I_GROUP && H5Aexists(object, "MATLAB_class") == 0;
}

const char *const kWritersGroup =
    "a group without a MATLAB class, its name not proven: the writer's own group of what cells and "
    "structs refer to, not a variable";

// Writes an empty double array, 0x0, as `name` in `into`.
bool writeEmpty(hid_t into, const std::string &name) {
  hsize_t length = 2;
  const uint64_t dims[2] = {0, 0};
  Id space(H5Screate_simple(1, &length, nullptr));
  Id dataset(space.valid() ? H5Dcreate2(into, name.c_str(), H5T_STD_U64LE, space.get(), H5P_DEFAULT,
                                        H5P_DEFAULT, H5P_DEFAULT)
                           : H5I_INVALID_HID);
  return dataset.valid() && H5Dwrite(dataset.get(), H5T_NATIVE_UINT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, dims) >= 0 &&
         writeStringAttribute(dataset.get(), "MATLAB_class", "double") &&
         writeCountAttribute(dataset.get(), "MATLAB_empty", 1);
}

// Rebuilds damaged variables, numeric arrays and the cells, structs and
// sparse arrays made of them, into the new file (when there is one).
class Rebuilder {
 public:
  Rebuilder(const Source &source, NewMatFile *out, bool writeUnverified, const std::function<void()> &reading)
      : source_(source), out_(out), writeUnverified_(writeUnverified), reading_(reading) {}

  // Rebuilds the variable `name` and says in `recovery` what of it was
  // recovered, writing it as `outName`. False only if the new file cannot
  // go on.
  bool variable(const std::string &name, const std::string &outName, VariableRecovery &recovery,
                std::string &why) {
    // Under a made-up name, its own is not proven: it may be the writer's group.
    nameProven_ = outName == name;
    // Each member is an object of at least some 40 bytes; a variable whose
    // references lead round in circles stops here.
    objectsLeft_ = std::max<uint64_t>(4096, source_.declaredSize / 32);
    hid_t into = out_ != nullptr ? out_->id() : H5I_INVALID_HID;
    if (object([&] { return openVariable(source_, name); }, into, outName, 0, recovery)) {
      return out_ == nullptr || !out_->writeFailed(why);
    }
    if (out_ != nullptr && out_->writeFailed(why)) return false;
    // A description damaged in ways libhdf5 reads but will not write (chunks
    // larger than the array, say): the new file goes on without it. A new
    // file that cannot be written at all fails when it is finished.
    htri_t linked = H5Lexists(into, outName.c_str(), H5P_DEFAULT);
    if (linked > 0 && H5Ldelete(into, outName.c_str(), H5P_DEFAULT) < 0) {
      why = "libhdf5 cannot remove the rebuilt variable " + outName + " it failed to write";
      return false;
    }
    recovery = VariableRecovery();
    recovery.assessed = true;
    recovery.why = "libhdf5 cannot write it into the new file as the file describes it";
    return true;
  }

 private:
  using Opener = std::function<Id()>;

  // Rebuilds the object `open` opens: a variable, or a member of one. Its
  // metadata is read inside one log, and nothing of it is proven if that
  // holds an unreadable byte. Writes it into `into` as `name` when `into`
  // is valid; `r` says what was recovered. False if writing fails.
  bool object(const Opener &open, hid_t into, const std::string &name, int depth, VariableRecovery &r) {
    r.assessed = true;
    if (objectsLeft_ == 0 || depth > kMostDepth) {
      r.why = "it lies deeper in cells and structs, or among more of them, than a rebuild follows";
      return true;
    }
    --objectsLeft_;
    reading_();
    Id object;
    VariableObject v;
    Dataset d;
    Attributes attributes;
    std::string misled;
    {
      ReadLog log;
      r.why = describe(open(), depth, v, d, attributes, object);
      misled = misleadingRead(source_, log, "the metadata libhdf5 reads to describe it");
    }
    if (r.why.empty() && !misled.empty()) r.why = misled + ": nothing of it is proven";
    if (!r.why.empty()) return true;
    H5O_info_t info;
    hid_t opened = object.valid() ? object.get() : d.object.get();
    if (H5Oget_info2(opened, &info, H5O_INFO_BASIC) < 0) {
      r.why = "libhdf5 cannot say where its object lies";
      return true;
    }
    if (std::find(holding_.begin(), holding_.end(), info.addr) != holding_.end()) {
      r.why = "it refers back to a cell or struct that holds it";
      return true;
    }
    // A cell, struct or sparse array holds what is read while it is rebuilt.
    holding_.push_back(info.addr);
    bool written = rebuildAs(v, d, object.get(), attributes, into, name, depth, r);
    holding_.pop_back();
    return written;
  }

  bool rebuildAs(const VariableObject &v, Dataset &d, hid_t object, const Attributes &attributes, hid_t into,
                 const std::string &name, int depth, VariableRecovery &r) {
    switch (v.layout) {
      case Layout::Numeric: return values(d, into, name, r);
      case Layout::Cell: return cell(d, into, name, depth, r);
      case Layout::ScalarStruct: return scalarStruct(object, v, attributes, into, name, depth, r);
      case Layout::StructArray: return structArray(object, v, attributes, into, name, depth, r);
      case Layout::Sparse: return sparse(object, v, attributes, into, name, depth, r);
      case Layout::Empty:
        // A member that holds no elements, its metadata proven: copied.
        r.rebuilt = true;
        return into < 0 || H5Ocopy(object, ".", into, name.c_str(), H5P_DEFAULT, H5P_DEFAULT) >= 0;
      case Layout::NoData: return true;
    }
    return true;
  }

  // Reads what the opened object is; why it cannot be rebuilt, or empty.
  // A dataset's description goes into `d`, a group stays in `group`.
  std::string describe(Id opened, int depth, VariableObject &v, Dataset &d, Attributes &attributes, Id &group) {
    if (!opened.valid()) return "libhdf5 cannot open its object again";
    if (depth == 0 && !nameProven_ && isWritersGroup(opened.get())) return kWritersGroup;
    if (!readVariableObject(opened.get(), v)) return "its MATLAB attributes and shape no longer describe an array";
    // Written as described, it would not read back. (A sparse array's row
    // indices, column starts and values are vectors of one dimension.)
    if (!inSparse_ && (v.dims.size() < 2 || v.dims.size() > kMostDimensions)) {
      return formatText("its shape has %zu dimensions, where an array has 2 to %zu", v.dims.size(), kMostDimensions);
    }
    // Counted in 64 bits on every platform, so that a 32-bit reader judges
    // a shape as a 64-bit one does; the checks against the file's size
    // that follow bound what is read.
    uint64_t elements = 0;
    if (!checked::product(v.dims, elements)) {
      return "its shape claims more elements than an array can hold";
    }
    switch (v.layout) {
      case Layout::Numeric: return describeValues(source_, std::move(opened), v.cls, v.complex, d);
      case Layout::Cell: return describeReferences(source_, std::move(opened), d);
      case Layout::ScalarStruct:
      case Layout::StructArray:
      case Layout::Sparse:
        if (!readAttributes(opened.get(), attributes)) return "its attributes cannot be read whole";
        group = std::move(opened);
        return "";
      case Layout::Empty:
        group = std::move(opened);
        return depth == 0 ? "an empty array: it holds no elements to recover" : "";
      case Layout::NoData:
        return "an object or function handle: only numeric, character and logical arrays, and the cells, "
               "structs and sparse arrays made of them, are rebuilt";
    }
    return "it is of no kind a rebuild knows";
  }

  // A dataset of numbers, characters or logicals.
  bool values(Dataset &d, hid_t into, const std::string &name, VariableRecovery &r) {
    r.rebuilt = true;
    Recovered found;
    findRecovered(source_, d, found, r.notes);
    if (elementCount(found.ranges.ranges()) == 0) {
      r.why = "no element of it can be recovered" + (found.firstNote.empty() ? "" : ": " + found.firstNote);
    }
    const char *part = d.complex ? "real" : d.cls == ArrayClass::Char ? "characters" : "values";
    r.parts.push_back({part, d.count, found.ranges.ranges(), found.unverified.ranges()});
    if (d.complex) {
      PartRecovery imaginary = r.parts.back();
      imaginary.part = "imaginary";
      r.parts.push_back(std::move(imaginary));
    }
    if (into < 0) return true;
    if (d.compact) return H5Ocopy(d.object.get(), ".", into, name.c_str(), H5P_DEFAULT, H5P_DEFAULT) >= 0;
    Id dataset = createDataset(into, name, d);
    return dataset.valid() && (d.chunked ? writeChunks(source_, d, found.chunks, writeUnverified_, dataset.get())
                                         : writeContiguous(source_, d, dataset.get()));
  }

  bool cell(Dataset &d, hid_t into, const std::string &name, int depth, VariableRecovery &r) {
    if (d.count > mostMembers()) {
      r.why = tooManyMembers();
      return true;
    }
    r.rebuilt = true;
    MemberTally tally(d.count);
    if (!references(&d, d.space.get(), &d.attributes, into, name, depth, 0, 1, tally, r)) return false;
    tally.finish(r);
    return true;
  }

  // A struct of one element: a group with a member for each field.
  bool scalarStruct(hid_t group, const VariableObject &v, const Attributes &attributes, hid_t into,
                    const std::string &name, int depth, VariableRecovery &r) {
    r.rebuilt = true;
    Id rebuilt;
    if (into >= 0 && !createGroup(into, name, attributes, rebuilt)) return false;
    hid_t inside = rebuilt.valid() ? rebuilt.get() : H5I_INVALID_HID;
    MemberTally tally(v.fields.size());
    for (uint64_t f = 0; f < v.fields.size(); ++f) {
      const std::string &field = v.fields[static_cast<size_t>(f)];
      VariableRecovery member;
      if (!object([&] { return openMember(group, field); }, inside, field, depth + 1, member)) return false;
      if (!member.rebuilt && inside >= 0 && !writeEmpty(inside, field)) return false;
      tally.add(f, member, r);
    }
    tally.finish(r);
    return true;
  }

  // A struct array: a group with a dataset of references for each field,
  // shaped as the struct. Member i * fields + f is field f of element i.
  bool structArray(hid_t group, const VariableObject &v, const Attributes &attributes, hid_t into,
                   const std::string &name, int depth, VariableRecovery &r) {
    uint64_t elements = 0, members = 0;
    const uint64_t fields = v.fields.size();
    if (!checked::product(v.dims, elements) || !checked::multiply(elements, fields, members) ||
        members > mostMembers()) {
      r.why = tooManyMembers();
      return true;
    }
    r.rebuilt = true;
    Id rebuilt;
    if (into >= 0 && !createGroup(into, name, attributes, rebuilt)) return false;
    hid_t inside = rebuilt.valid() ? rebuilt.get() : H5I_INVALID_HID;
    // The struct's shape in HDF5's order, for a field that must be written anew.
    std::vector<hsize_t> shape(v.dims.rbegin(), v.dims.rend());
    Id structSpace(H5Screate_simple(static_cast<int>(shape.size()), shape.data(), nullptr));
    if (!structSpace.valid()) return false;
    MemberTally tally(members);
    for (uint64_t f = 0; f < fields; ++f) {
      const std::string &field = v.fields[static_cast<size_t>(f)];
      Dataset d;
      std::string why, misled;
      {
        ReadLog log;
        Id opened = openMember(group, field);
        why = opened.valid() ? describeReferences(source_, std::move(opened), d) : "libhdf5 cannot open it";
        misled = misleadingRead(source_, log, "the metadata libhdf5 reads to describe it");
      }
      if (why.empty() && !misled.empty()) why = misled;
      if (why.empty() && d.count != elements) why = "it is not shaped as the struct is";
      bool located = why.empty();
      if (!located) r.notes.push_back("the references of field " + field + " are not recovered: " + why);
      if (!references(located ? &d : nullptr, located ? d.space.get() : structSpace.get(),
                      located ? &d.attributes : nullptr, inside, field, depth, f, fields, tally, r)) {
        return false;
      }
    }
    tally.finish(r);
    return true;
  }

  // A sparse array: a group of its row indices ("ir"), column starts
  // ("jc") and values ("data"). It is rebuilt only if every row index and
  // column start is recovered, and they make a sparse array as a read of a
  // sound file checks: without them no value can be placed.
  bool sparse(hid_t group, const VariableObject &v, const Attributes &attributes, hid_t into,
              const std::string &name, int depth, VariableRecovery &r) {
    const char *const stored[3] = {"ir", "jc", "data"};
    for (const char *member : stored) {
      if (H5Lexists(group, member, H5P_DEFAULT) <= 0) {
        r.why = std::string("its ") + member + " dataset is missing";
        return true;
      }
    }
    // Assessed first, without writing.
    SparseParts marking(inSparse_);
    VariableRecovery assessed[3];
    for (int i = 0; i < 2; ++i) {
      object([&] { return openMember(group, stored[i]); }, H5I_INVALID_HID, stored[i], depth + 1, assessed[i]);
    }
    std::string why;
    SparseIndexCheck check;
    if (!recoveredWhole(assessed[0]) || assessed[0].parts.size() != 1 || !recoveredWhole(assessed[1]) ||
        assessed[1].parts.size() != 1) {
      why = "its row indices or column starts are not all recovered, and without them no value can be placed";
    } else {
      const uint64_t rowIndexCount = assessed[0].parts[0].elements;
      Id rows = openMember(group, stored[0]), starts = openMember(group, stored[1]);
      Id values = openMember(group, stored[2]);
      Id space(values.valid() ? H5Dget_space(values.get()) : H5I_INVALID_HID);
      const hssize_t valueCount = space.valid() ? H5Sget_simple_extent_npoints(space.get()) : -1;
      // As a read takes them: as many row indices and values as the last column start says.
      SparseCounts counts{v.dims[0], v.dims[1], rowIndexCount, static_cast<uint64_t>(std::max<hssize_t>(valueCount, 0)),
                          true};
      check = checkSparseIndices(counts, indexReader(rows.get()), indexReader(starts.get()));
      if (valueCount < 0) check.readable = false;
      if (!check.consistent()) why = inconsistentSparseWhy(check);
    }
    if (!why.empty()) {
      // Reported with what of each part is recovered, less the indices found wrong.
      object([&] { return openMember(group, stored[2]); }, H5I_INVALID_HID, stored[2], depth + 1, assessed[2]);
      if (!assessed[0].parts.empty()) {
        assessed[0].parts[0].recovered = withoutElements(assessed[0].parts[0].recovered, check.rowIndices);
      }
      if (!assessed[1].parts.empty()) {
        assessed[1].parts[0].recovered = withoutElements(assessed[1].parts[0].recovered, check.columnStarts);
      }
      reportParts(assessed, r);
      r.why = why;
      return true;
    }
    r.rebuilt = true;
    Id rebuilt;
    if (into >= 0 && !createGroup(into, name, attributes, rebuilt)) return false;
    hid_t inside = rebuilt.valid() ? rebuilt.get() : H5I_INVALID_HID;
    VariableRecovery parts[3];
    for (int i = 0; i < 3; ++i) {
      if (!object([&] { return openMember(group, stored[i]); }, inside, stored[i], depth + 1, parts[i])) {
        return false;
      }
    }
    if (!parts[0].rebuilt || !parts[1].rebuilt || !parts[2].rebuilt) {
      // Proven a moment ago; libhdf5 has changed its mind.
      r = VariableRecovery();
      r.assessed = true;
      r.why = "its row indices, column starts or values cannot be read again";
      return into < 0;
    }
    reportParts(parts, r);
    if (elementCount(r.parts[2].recovered) == 0 && r.parts[2].elements > 0) {
      r.why = "no value of it can be recovered: " + parts[2].why;
    }
    return true;
  }

  // A sparse array's parts, each as its dataset was recovered, named as a
  // sparse array's are.
  static void reportParts(VariableRecovery (&parts)[3], VariableRecovery &r) {
    const bool complex = parts[2].parts.size() == 2;
    const char *names[4] = {"row indices", "column starts", complex ? "real" : "values", "imaginary"};
    for (int i = 0; i < 3; ++i) {
      for (size_t p = 0; p < parts[i].parts.size() && i + p < 4; ++p) {
        parts[i].parts[p].part = names[i + p];
        r.parts.push_back(std::move(parts[i].parts[p]));
      }
      for (std::string &note : parts[i].notes) r.notes.push_back(std::string(names[i]) + ": " + note);
    }
  }

  // Reads indices of the integer dataset `indices` in the array's order,
  // a negative one as the largest index (which no check lets by). Reads
  // nothing where it is no dataset of integers.
  static ReadIndices indexReader(hid_t indices) {
    Id type(H5Dget_type(indices));
    auto space = std::make_shared<Id>(H5Dget_space(indices));
    const int rank = space->valid() ? H5Sget_simple_extent_ndims(space->get()) : -1;
    std::vector<hsize_t> dims(H5S_MAX_RANK, 0);
    if (!type.valid() || H5Tget_class(type.get()) != H5T_INTEGER || rank < 0 ||
        H5Sget_simple_extent_dims(space->get(), dims.data(), nullptr) != rank) {
      return [](uint64_t, size_t, uint64_t *) { return false; };
    }
    // Stored as a vector (any dimensions of one but one): a slab of it;
    // otherwise element by element.
    int along = -1, longer = 0;
    for (int d = 0; d < rank; ++d) {
      if (dims[d] > 1) {
        along = d;
        ++longer;
      }
    }
    return [indices, space, rank, dims, along, longer](uint64_t first, size_t count, uint64_t *out) {
      Id selected;
      if (rank == 0) {
        selected = Id(H5Scopy(space->get()));
      } else if (longer <= 1) {
        hsize_t start[H5S_MAX_RANK] = {}, extent[H5S_MAX_RANK];
        std::fill(extent, extent + rank, hsize_t(1));
        if (along >= 0) {
          start[along] = first;
          extent[along] = count;
        }
        selected = Id(H5Scopy(space->get()));
        if (selected.valid() &&
            H5Sselect_hyperslab(selected.get(), H5S_SELECT_SET, start, nullptr, extent, nullptr) < 0) {
          return false;
        }
      } else {
        std::vector<uint64_t> wanted(count);
        for (size_t n = 0; n < count; ++n) wanted[n] = first + n;
        selected = selectElements(space->get(), rank, dims.data(), wanted);
      }
      hsize_t length = count;
      Id memory(H5Screate_simple(1, &length, nullptr));
      std::vector<int64_t> values(count);
      if (!selected.valid() || !memory.valid() ||
          H5Dread(indices, H5T_NATIVE_INT64, memory.get(), selected.get(), H5P_DEFAULT, values.data()) < 0) {
        return false;
      }
      for (size_t n = 0; n < count; ++n) {
        out[n] = values[n] < 0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(values[n]);
      }
      return true;
    };
  }

  // A dataset of references: a cell's elements, or a struct array's
  // field. Each member it refers to is rebuilt into "#refs#"; a member whose
  // reference is not recovered, or that cannot be rebuilt, is written as
  // an empty array. Element n is member first + n * step; `d` is null when
  // the references themselves are not located, and then every member is
  // empty. The dataset written takes the dataspace `space` and `attributes`.
  bool references(Dataset *d, hid_t space, const Attributes *attributes, hid_t into, const std::string &name,
                  int depth, uint64_t first, uint64_t step, MemberTally &tally, VariableRecovery &r) {
    hssize_t points = H5Sget_simple_extent_npoints(space);
    int rank = H5Sget_simple_extent_ndims(space);
    hsize_t dims[H5S_MAX_RANK] = {};
    if (points < 0 || rank < 0 || H5Sget_simple_extent_dims(space, dims, nullptr) != rank) return false;
    const uint64_t count = static_cast<uint64_t>(points);
    Recovered found;
    std::vector<std::string> notes;
    if (d != nullptr) findRecovered(source_, *d, found, notes);
    for (std::string &note : notes) r.notes.push_back("references: " + note);
    Id written;
    hid_t refs = H5I_INVALID_HID;
    if (into >= 0) {
      written = Id(H5Dcreate2(into, name.c_str(), H5T_STD_REF_OBJ, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
      std::string why;
      refs = out_->referenced(why);
      if (!written.valid() || refs < 0 || (attributes != nullptr && !writeAttributes(written.get(), *attributes))) {
        return false;
      }
    }
    const std::vector<ElementRange> &ranges = found.ranges.ranges();
    size_t range = 0;
    std::vector<uint64_t> batch, readable;
    std::vector<hobj_ref_t> stored, rebuilt;
    for (uint64_t from = 0; from < count; from += kReferenceBatch) {
      const uint64_t to = std::min(count, from + kReferenceBatch);
      batch.clear();
      readable.clear();
      for (uint64_t n = from; n < to; ++n) {
        batch.push_back(n);
        while (range < ranges.size() && ranges[range].last < n) ++range;
        if (range < ranges.size() && ranges[range].first <= n) readable.push_back(n);
      }
      stored.assign(readable.size(), 0);
      if (!readable.empty() && !readReferences(*d, rank, dims, readable, stored)) {
        r.notes.push_back("references: libhdf5 cannot read those recovered");
        readable.clear();
      }
      rebuilt.assign(batch.size(), 0);
      size_t next = 0;
      for (uint64_t n = from; n < to; ++n) {
        VariableRecovery member;
        hobj_ref_t &reference = rebuilt[static_cast<size_t>(n - from)];
        std::string memberName;
        if (next < readable.size() && readable[next] == n) {
          hobj_ref_t address = stored[next++];
          auto seen = referred_.find(address);
          if (seen != referred_.end()) {
            memberName = seen->second.name;
            member = seen->second.recovery;
          } else {
            if (refs >= 0) memberName = out_->newReferencedName();
            if (!object([&] { return Id(H5Rdereference2(d->object.get(), H5P_DEFAULT, H5R_OBJECT, &address)); },
                        refs, memberName, depth + 1, member)) {
              return false;
            }
            // Referred to again, it is the same member. (One rebuilt where a
            // member of it referred back to what held it is kept all the
            // same: that member stays empty, which is never a wrong value.)
            referred_[address] = {memberName, member};
          }
        } else {
          member.assessed = true;
          member.why = "its reference is not recovered";
        }
        tally.add(first + n * step, member, r);
        if (refs < 0) continue;
        if (member.rebuilt ? H5Rcreate(&reference, refs, memberName.c_str(), H5R_OBJECT, -1) < 0
                           : !emptyReference(reference)) {
          return false;
        }
      }
      if (written.valid()) {
        Id selected = selectElements(space, rank, dims, batch);
        hsize_t length = batch.size();
        Id memory(H5Screate_simple(1, &length, nullptr));
        if (!selected.valid() || !memory.valid() ||
            H5Dwrite(written.get(), H5T_STD_REF_OBJ, memory.get(), selected.get(), H5P_DEFAULT,
                     rebuilt.data()) < 0) {
          return false;
        }
      }
    }
    return true;
  }

  // Reads the references `indices` of `d`, which are recovered.
  bool readReferences(const Dataset &d, int rank, const hsize_t *dims, const std::vector<uint64_t> &indices,
                      std::vector<hobj_ref_t> &stored) {
    Id selected = selectElements(d.space.get(), rank, dims, indices);
    hsize_t length = indices.size();
    Id memory(H5Screate_simple(1, &length, nullptr));
    return selected.valid() && memory.valid() &&
           H5Dread(d.object.get(), H5T_STD_REF_OBJ, memory.get(), selected.get(), H5P_DEFAULT, stored.data()) >= 0;
  }

  // A damaged shape can claim members by the billion: a rebuild writes a
  // reference of 8 bytes for each, at most 16 times the file's size or
  // 1 GiB of them.
  uint64_t mostMembers() const { return std::max<uint64_t>(2 * source_.fileSize, uint64_t(1) << 27); }
  std::string tooManyMembers() const {
    return formatText("it claims more members than a rebuild writes (%llu at most)", ull(mostMembers()));
  }

  bool createGroup(hid_t into, const std::string &name, const Attributes &attributes, Id &group) {
    group = Id(H5Gcreate2(into, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    return group.valid() && writeAttributes(group.get(), attributes);
  }

  // A reference to the empty array every member that is not rebuilt
  // refers to, written into "#refs#" the first time it is needed.
  bool emptyReference(hobj_ref_t &reference) {
    std::string why;
    hid_t refs = out_->referenced(why);
    if (refs < 0) return false;
    if (emptyName_.empty()) {
      std::string name = out_->newReferencedName();
      if (!writeEmpty(refs, name)) return false;
      emptyName_ = name;
    }
    return H5Rcreate(&reference, refs, emptyName_.c_str(), H5R_OBJECT, -1) >= 0;
  }

  const Source &source_;
  NewMatFile *out_;
  bool writeUnverified_;
  const std::function<void()> &reading_;
  bool nameProven_ = true;  // of the variable being rebuilt
  bool inSparse_ = false;   // the parts of a sparse array are being read
  // Marks the parts of a sparse array as such while alive.
  struct SparseParts {
    explicit SparseParts(bool &in) : in_(in) { in_ = true; }
    ~SparseParts() { in_ = false; }
    bool &in_;
  };
  uint64_t objectsLeft_ = 0;
  // The objects being rebuilt, outermost first: a member that is one of
  // them would nest without end.
  std::vector<haddr_t> holding_;
  // What references led to: the member each object became, rebuilt once
  // however often, and from however many variables, it is referred to.
  struct Referred {
    std::string name;  // in "#refs#" of the new file
    VariableRecovery recovery;
  };
  std::map<hobj_ref_t, Referred> referred_;
  std::string emptyName_;
};


void gatherSpans(const ArrayPlan &plan, std::vector<ReadLog::Span> &spans) {
  for (const DataSource &source : plan.sources) {
    uint64_t bytes = 0;
    if (source.kind == SourceKind::Extent && checked::multiply(source.elements, source.elementSize, bytes)) {
      spans.push_back({source.offset, source.offset + bytes});
    }
    if (source.kind == SourceKind::Chunks) {
      for (const StoredChunk &chunk : source.chunks.chunks) {
        spans.push_back({chunk.offset, chunk.offset + chunk.bytes});
      }
    }
  }
  for (const ArrayPlan &child : plan.children) gatherSpans(child, spans);
}

// Reads the streamed sources of a whole plan through, for the log to see
// their bytes.
bool readStreams(PlanBuilder &builder, const ArrayPlan &plan) {
  for (const DataSource &source : plan.sources) {
    uint64_t bytes = 0;
    if (source.kind == SourceKind::Streamed &&
        (!checked::multiply(source.elements, source.elementSize, bytes) ||
         !builder.readStream(source.offset, bytes, [](const void *, size_t) { return true; }))) {
      return false;
    }
  }
  for (const ArrayPlan &child : plan.children) {
    if (!readStreams(builder, child)) return false;
  }
  return true;
}

// The first unreadable byte the intact variable `index` is read from:
// its metadata and its data; or, where checksums proved its data, the
// metadata that describes it (its chunk index is proven with its chunks:
// each was found in its place, once, and inflated whole). False if it
// cannot be read again.
bool firstUnreadable(PlanBuilder &builder, const Source &source, uint64_t index,
                     const std::string &name, bool dataProven, uint64_t &first) {
  ReadLog log;
  if (dataProven) {
    VariableObject described;
    Id object = openMember(source.file, name);
    if (!object.valid() || !readVariableObject(object.get(), described)) return false;
  }
  ArrayPlan plan;
  if (!dataProven && (!builder.plan(index, true, plan) || !readStreams(builder, plan))) return false;
  std::vector<ReadLog::Span> spans = log.spans();
  gatherSpans(plan, spans);
  first = std::numeric_limits<uint64_t>::max();
  for (const ReadLog::Span &span : spans) {
    uint64_t lost = source.unreadable.firstLostIn(span.from, span.to);
    if (lost != span.to) first = std::min(first, lost);
  }
  return true;
}

}  // namespace

bool recoverVariables(PlanBuilder &builder, const Request &request,
                      const std::function<bool(const RecoveredVariable &)> &each,
                      const std::function<void()> &reading, std::string &why) {
  const std::vector<std::string> &names = request.names;
  Source source;
  if (request.handling.size() != names.size() || !openSource(builder, request, source)) {
    why = "libhdf5 cannot open the file again";
    return false;
  }
  std::vector<std::string> listed;
  std::map<std::string, uint64_t> indexOf;
  bool listedWhole = false;
  // What libhdf5 reads to list the names (the root group's B-tree and its
  // heap of names) holds bytes named lost: no name read there is proven.
  // (The end of a file cut short is not counted: names read by hand past
  // it are not read at all.)
  bool namesLost = false;
  {
    LostRanges named;
    for (const LostRanges::Range &range : request.lost) named.add(range.from, range.to);
    ReadLog log;
    listedWhole = builder.directory(listed);
    for (const ReadLog::Span &span : log.spans()) namesLost = namesLost || named.anyLostIn(span.from, span.to);
  }
  if (listedWhole) {
    for (uint64_t i = 0; i < listed.size(); ++i) indexOf.emplace(listed[i], i);
  } else {
    LocatedEntries located;
    std::string unlocated;
    if (builder.locate(located, unlocated)) {
      for (const LocatedEntry &entry : located.entries) {
        source.locatedAt[entry.named ? entry.name : entry.salvageName] = entry.address;
      }
    }
    // Opened again: locating reads some objects, and what libhdf5 keeps of
    // them would hide their metadata from the logs of the rebuild.
    if (!openSource(builder, request, source)) {
      why = "libhdf5 cannot open the file again";
      return false;
    }
  }
  // The name each variable is written under: its own, or, where its name
  // is not proven, one made up from where its object lies.
  std::vector<std::string> writtenAs(names.size());
  for (uint64_t i = 0; namesLost && i < names.size(); ++i) {
    const std::string &name = names[i];
    auto located = source.locatedAt.find(name);
    H5L_info_t link;
    if (located != source.locatedAt.end()) {
      writtenAs[i] = formatText("unnamed_at_0x%llX", ull(located->second));
    } else if (!name.empty() && name.find('/') == std::string::npos && name != "." &&
               H5Lget_info(source.file, name.c_str(), &link, H5P_DEFAULT) >= 0 && link.type == H5L_TYPE_HARD) {
      writtenAs[i] = formatText("unnamed_at_0x%llX", ull(link.u.address + baseAddress(source.file)));
    }
    if (writtenAs[i] == name) writtenAs[i].clear();  // made up already
  }
  NewMatFile file;
  NewMatFile *out = request.path.empty() ? nullptr : &file;
  if (out != nullptr && !out->create(request.path.c_str(), why)) return false;
  Rebuilder rebuilder(source, out, request.writeUnverified, reading);
  auto outName = [&](uint64_t i) { return writtenAs[i].empty() ? names[i] : writtenAs[i]; };
  auto hand = [&](const RecoveredVariable &found) {
    if (each(found)) return true;
    why = "the recovery's findings cannot be sent";
    return false;
  };
  // Damaged variables first, each read for the first time since the file
  // was opened again, so that every byte of metadata it needs is logged.
  std::vector<bool> copied(names.size(), false);
  for (uint64_t i = 0; i < names.size(); ++i) {
    copied[i] = request.handling[i] == Handling::Copy;
    if (request.handling[i] != Handling::Rebuild) continue;
    RecoveredVariable found;
    found.position = i;
    found.writtenAs = writtenAs[i];
    if (!rebuilder.variable(names[i], outName(i), found.recovery, why) || !hand(found)) return false;
  }
  for (uint64_t i = 0; i < names.size(); ++i) {
    if (!isChecked(request.handling[i])) continue;
    reading();
    RecoveredVariable found;
    found.position = i;
    found.writtenAs = writtenAs[i];
    auto index = indexOf.find(names[i]);
    uint64_t first = 0;
    bool proven = request.handling[i] == Handling::CheckMetadata;
    bool checked = index != indexOf.end() &&
                   firstUnreadable(builder, source, index->second, names[i], proven, first);
    if (checked && first == std::numeric_limits<uint64_t>::max()) {
      copied[i] = true;
    } else {
      found.lostBytes = true;
      found.firstLost = checked ? first : std::numeric_limits<uint64_t>::max();
      // Read again from a fresh start, for its metadata to be logged.
      if (!openSource(builder, request, source)) {
        why = "libhdf5 cannot open the file again";
        return false;
      }
      if (!rebuilder.variable(names[i], outName(i), found.recovery, why)) return false;
    }
    if (!hand(found)) return false;
  }
  if (out == nullptr) return true;
  // Each copy said as it is made, so that a reader process that ends on one
  // is known to have ended there. One that libhdf5 fails to make (what a
  // variable of a file cut short refers to may be gone) leaves the others.
  for (uint64_t i = 0; i < names.size(); ++i) {
    if (!copied[i]) continue;
    reading();
    RecoveredVariable found;
    found.position = i;
    found.writtenAs = writtenAs[i];
    bool byName = source.locatedAt.count(names[i]) == 0 && writtenAs[i].empty();
    Id object = byName ? Id() : openVariable(source, names[i]);
    if (!writtenAs[i].empty() && object.valid() && isWritersGroup(object.get())) {
      found.recovery.why = kWritersGroup;
    } else {
      found.copied = byName ? out->copy(source.file, names[i], found.recovery.why)
                            : out->copyObject(object.get(), outName(i), found.recovery.why);
    }
    found.notCopied = !found.copied;
    if (out->writeFailed(why) || !hand(found)) return false;
  }
  return out->finish(builder.path(), why);
}

}  // namespace mat_v73
