// Finding, with libhdf5, where the stored chunks of a chunked dataset lie in
// the file, so that whoever builds the array can read and inflate them
// without libhdf5.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_CHUNK_LIST_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_CHUNK_LIST_H

#include <hdf5.h>

#include <cstdint>
#include <vector>

#include "v73/protocol/chunk_grid.h"

namespace mat_v73 {

// The chunk grid of `dataset`, whose stored elements take `elementSize`
// bytes each, if it is chunked and filtered with deflate alone (`deflated`)
// or not at all; false otherwise.
bool readGrid(hid_t dataset, uint64_t elementSize, ChunkGrid &grid, bool &deflated);

// Where the stored bytes of the chunk at `origin` (element coordinates)
// lie, as the chunk index gives them, and whether deflate was applied to
// them; false if libhdf5 cannot find the chunk, it was never written or it
// takes more than `mostBytes`. The file must be read through this reader's
// file driver. `scratch` takes what libhdf5 would write if the read were
// made after all.
bool locateChunk(hid_t dataset, const hsize_t *origin, uint64_t mostBytes,
                 std::vector<unsigned char> &scratch, StoredChunk &stored);

// Lists the chunks of `dataset`, whose stored elements take `elementSize`
// bytes each and `datasetBytes` in all, if it is chunked, compressed with
// deflate or not filtered at all, every chunk is stored, libhdf5 reads the
// file through this reader's file driver, and the list is sound
// (isSoundChunkList) for the file's size. False otherwise: the dataset is
// then read with libhdf5.
bool listChunks(hid_t dataset, uint64_t elementSize, uint64_t datasetBytes, ChunkList &list);

// True if the chunk index of the chunked `dataset` names each of its stored
// chunks once: as many index entries as grid places where libhdf5 finds a
// stored chunk. An entry twice, outside the grid or of no bytes breaks that;
// libhdf5 then reads one entry or the other, and copies one it cannot read.
bool chunkIndexFitsGrid(hid_t dataset);

// True if the chunk index of `dataset` has exactly `entries` entries: what
// is left to check when a stored chunk was found at each of `entries`
// places of the grid.
bool chunkIndexHolds(hid_t dataset, uint64_t entries);

}  // namespace mat_v73

#endif
