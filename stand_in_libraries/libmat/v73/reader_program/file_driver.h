// The HDF5 file driver the version 7.3 reader opens files with: read-only,
// over a POSIX descriptor, like libhdf5's default driver, with one addition.
// While a RawDataProbe is alive, a read of raw (dataset) data is recorded
// instead of made, so that asking libhdf5 to read a chunk tells where its
// stored bytes lie in the file without copying them. libhdf5 1.10 has no
// other quick way to say that: its chunk queries walk the whole chunk index
// for every chunk.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_FILE_DRIVER_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_FILE_DRIVER_H

#include <hdf5.h>

#include <cstdint>
#include <vector>

namespace mat_v73 {

// Sets the driver on a file access property list; false if libhdf5 refuses.
// `everyMetadataRead`: libhdf5 keeps no metadata it read in a buffer of its
// own to serve later reads from, so that each object's metadata is read
// through the driver when the object is first read (ReadLog sees it).
bool useFileDriver(hid_t access, bool everyMetadataRead = false);

// The descriptor and size of a file opened with the driver, from any object
// in it; false for a file opened otherwise.
bool openFileOf(hid_t object, int &descriptor, uint64_t &fileSize);

// The end of the file as its superblock gives it, from any object in a
// file opened with the driver (larger than its size when it is cut short).
bool declaredEndOf(hid_t object, uint64_t &end);

// Records raw data reads while alive (one probe at a time; libhdf5 calls
// the driver from the thread that called it).
class RawDataProbe {
 public:
  RawDataProbe();
  RawDataProbe(const RawDataProbe &) = delete;
  RawDataProbe &operator=(const RawDataProbe &) = delete;
  ~RawDataProbe();

  // The one raw read made since the last take: its file offset and length.
  // False if there was none, or more than one.
  bool take(uint64_t &offset, uint64_t &bytes);
};

// Records the ranges of the file libhdf5 reads while alive (one log at a
// time), raw data reads a RawDataProbe records excepted: what an object
// was read from, for a recovery to check against the bytes named lost.
class ReadLog {
 public:
  struct Span {
    uint64_t from = 0;
    uint64_t to = 0;  // one past the last byte read
  };

  ReadLog();
  ReadLog(const ReadLog &) = delete;
  ReadLog &operator=(const ReadLog &) = delete;
  ~ReadLog();

  // The ranges read so far, in the order read; a read that continues the
  // one before it extends it.
  const std::vector<Span> &spans() const;
};

}  // namespace mat_v73

#endif
