// Offsets past 2 GiB on 32-bit targets (MinGW's fstat): off_t and the file
// calls become 64-bit. It must come before any system header.
#define _FILE_OFFSET_BITS 64

#include "v73/reader_program/file_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/open_flags.h"
#include "common/read_exactly.h"
#include "v73/reader_program/hdf5_id.h"

namespace mat_v73 {

namespace {

struct DriverFile {
  H5FD_t base;  // first: libhdf5 sees the file as this
  int descriptor;
  haddr_t endOfAllocation;
  haddr_t endOfFile;
  bool everyMetadataRead;
};

// What a file access list set up by useFileDriver asks of the driver.
struct DriverOptions {
  bool everyMetadataRead;
};

DriverFile *fileOf(H5FD_t *file) { return reinterpret_cast<DriverFile *>(file); }
const DriverFile *fileOf(const H5FD_t *file) { return reinterpret_cast<const DriverFile *>(file); }

struct Probe {
  bool armed = false;
  unsigned reads = 0;
  uint64_t offset = 0;
  uint64_t bytes = 0;
};

Probe probe;

struct Log {
  bool armed = false;
  std::vector<ReadLog::Span> spans;
};

Log readLog;

H5FD_t *openFile(const char *name, unsigned flags, hid_t access, haddr_t) {
  if ((flags & (H5F_ACC_RDWR | H5F_ACC_TRUNC | H5F_ACC_CREAT)) != 0) return nullptr;
  int descriptor = open(name, O_RDONLY | O_BINARY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat status;
  auto *file = static_cast<DriverFile *>(std::calloc(1, sizeof(DriverFile)));
  if (file == nullptr || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    std::free(file);
    close(descriptor);
    return nullptr;
  }
  file->descriptor = descriptor;
  file->endOfFile = static_cast<haddr_t>(status.st_size);
  const void *options = H5Pget_driver_info(access);
  file->everyMetadataRead =
      options != nullptr && static_cast<const DriverOptions *>(options)->everyMetadataRead;
  return &file->base;
}

herr_t closeFile(H5FD_t *file) {
  int closed = close(fileOf(file)->descriptor);
  std::free(fileOf(file));
  return closed == 0 ? 0 : -1;
}

herr_t queryFeatures(const H5FD_t *file, unsigned long *flags) {
  *flags = H5FD_FEAT_DATA_SIEVE | H5FD_FEAT_POSIX_COMPAT_HANDLE;
  // libhdf5 asks before it has opened any file, too.
  if (file == nullptr || !fileOf(file)->everyMetadataRead) *flags |= H5FD_FEAT_ACCUMULATE_METADATA;
  return 0;
}

haddr_t endOfAllocation(const H5FD_t *file, H5FD_mem_t) { return fileOf(file)->endOfAllocation; }

herr_t setEndOfAllocation(H5FD_t *file, H5FD_mem_t, haddr_t address) {
  fileOf(file)->endOfAllocation = address;
  return 0;
}

haddr_t endOfFile(const H5FD_t *file, H5FD_mem_t) { return fileOf(file)->endOfFile; }

herr_t handleOf(H5FD_t *file, hid_t, void **handle) {
  *handle = &fileOf(file)->descriptor;
  return 0;
}

// What the bytes past the end of a file cut short read as (an examination
// opens such a file as far as it goes). libhdf5's own driver reads them as
// zeros, and zeros pass for empty structures: a continuation of an object
// header read as zeros holds no messages, and its attributes are silently
// gone. Bytes of 0xFF pass for none: they fail every signature and checksum,
// and give a message of an object header a size that is not a multiple of 8.
constexpr unsigned char kPastTheEnd = 0xFF;

// Reads `size` bytes at `address`. Data past the end of the file is not
// read; other bytes there read as kPastTheEnd.
herr_t readBytes(H5FD_t *file, H5FD_mem_t type, hid_t, haddr_t address, size_t size, void *into) {
  if (address == HADDR_UNDEF || address > fileOf(file)->endOfAllocation ||
      size > fileOf(file)->endOfAllocation - address) {
    return -1;
  }
  if (probe.armed && type == H5FD_MEM_DRAW) {
    ++probe.reads;
    probe.offset = address;
    probe.bytes = size;
    return 0;
  }
  if (readLog.armed && size > 0) {
    std::vector<ReadLog::Span> &spans = readLog.spans;
    if (!spans.empty() && spans.back().to == address) {
      spans.back().to = address + size;
    } else {
      try {
        spans.push_back({address, address + size});
      } catch (const std::bad_alloc &) {
        return -1;  // a read that cannot be logged is not made
      }
    }
  }
  // The bytes inside the file are read; any beyond its end read as kPastTheEnd.
  auto *out = static_cast<unsigned char *>(into);
  haddr_t end = fileOf(file)->endOfFile;
  if (type == H5FD_MEM_DRAW && (address > end || size > end - address)) return -1;
  size_t inside = address >= end ? 0 : static_cast<size_t>(std::min<haddr_t>(size, end - address));
  if (inside < size && type == H5FD_MEM_DRAW) return -1;
  if (inside > 0 && !readExactly(fileOf(file)->descriptor, address, out, inside)) return -1;
  std::memset(out + inside, kPastTheEnd, size - inside);
  return 0;
}

herr_t refuseWrite(H5FD_t *, H5FD_mem_t, hid_t, haddr_t, size_t, const void *) { return -1; }

H5FD_class_t driverClass() {
  H5FD_class_t driver;
  std::memset(&driver, 0, sizeof driver);
  driver.name = "mat_v73_reader";
  driver.maxaddr = (haddr_t(1) << 63) - 1;
  driver.fc_degree = H5F_CLOSE_WEAK;
  driver.fapl_size = sizeof(DriverOptions);
  driver.open = openFile;
  driver.close = closeFile;
  driver.query = queryFeatures;
  driver.get_eoa = endOfAllocation;
  driver.set_eoa = setEndOfAllocation;
  driver.get_eof = endOfFile;
  driver.get_handle = handleOf;
  driver.read = readBytes;
  driver.write = refuseWrite;
  const H5FD_mem_t map[] = H5FD_FLMAP_DICHOTOMY;
  std::memcpy(driver.fl_map, map, sizeof map);
  return driver;
}

hid_t driverId() {
  static const H5FD_class_t driver = driverClass();
  static const hid_t id = H5FDregister(&driver);
  return id;
}

}  // namespace

bool useFileDriver(hid_t access, bool everyMetadataRead) {
  hid_t driver = driverId();
  DriverOptions options{everyMetadataRead};
  return driver >= 0 && H5Pset_driver(access, driver, &options) >= 0;
}

bool openFileOf(hid_t object, int &descriptor, uint64_t &fileSize) {
  Id file(H5Iget_file_id(object));
  Id access(file.valid() ? H5Fget_access_plist(file.get()) : H5I_INVALID_HID);
  void *handle = nullptr;
  struct stat status;
  if (!access.valid() || H5Pget_driver(access.get()) != driverId() ||
      H5Fget_vfd_handle(file.get(), access.get(), &handle) < 0 || handle == nullptr ||
      fstat(*static_cast<int *>(handle), &status) != 0) {
    return false;
  }
  descriptor = *static_cast<int *>(handle);
  fileSize = static_cast<uint64_t>(status.st_size);
  return true;
}

bool declaredEndOf(hid_t object, uint64_t &end) {
  int descriptor = -1;
  uint64_t size = 0;
  Id file(H5Iget_file_id(object));
  Id access(file.valid() ? H5Fget_access_plist(file.get()) : H5I_INVALID_HID);
  void *handle = nullptr;
  if (!openFileOf(object, descriptor, size) ||
      H5Fget_vfd_handle(file.get(), access.get(), &handle) < 0 || handle == nullptr) {
    return false;
  }
  // The handle is the descriptor inside the driver's file.
  const DriverFile *driverFile = reinterpret_cast<const DriverFile *>(
      static_cast<const char *>(handle) - offsetof(DriverFile, descriptor));
  end = driverFile->endOfAllocation;
  return true;
}

RawDataProbe::RawDataProbe() { probe = Probe{true, 0, 0, 0}; }

RawDataProbe::~RawDataProbe() { probe = Probe(); }

bool RawDataProbe::take(uint64_t &offset, uint64_t &bytes) {
  bool one = probe.reads == 1;
  offset = probe.offset;
  bytes = probe.bytes;
  probe.reads = 0;
  return one;
}

ReadLog::ReadLog() {
  readLog.spans.clear();
  readLog.armed = true;
}

ReadLog::~ReadLog() {
  readLog.armed = false;
  readLog.spans.clear();
}

const std::vector<ReadLog::Span> &ReadLog::spans() const { return readLog.spans; }

}  // namespace mat_v73
