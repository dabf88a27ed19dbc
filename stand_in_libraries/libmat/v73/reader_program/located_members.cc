/*
 * Lists the root group's variables from its index, read by hand, and opens them by header address.
 * locateVariables reopens the file's bytes and reads the index past the user block. It then drops
 * the writer's groups and nameless groups without a class, and gives each remaining nameless entry
 * a made-up name unlike any other. openAt turns a file offset into a libhdf5 address by
 * subtracting the base.
 */
#include "v73/reader_program/located_members.h"

#include <algorithm>
#include <set>

#include "common/file_bytes.h"
#include "common/text_format.h"
#include "v73/reader_program/root_index.h"

namespace mat_v73 {

namespace {

// Names MATLAB gives no variable: the writer's own groups.
bool isWritersGroup(const std::string &name) { return name == "#refs#" || name == "#subsystem#"; }

bool isGroupWithoutClass(hid_t file, uint64_t base, uint64_t address) {
  // An entry is dropped only when its object opens as a group whose MATLAB_class is known to be
  // absent. A failed open or a failed H5Aexists keeps the entry.
  Id object = openAt(file, base, address);
  return object.valid() && H5Iget_type(object.get()) == H5I_GROUP &&
         H5Aexists(object.get(), "MATLAB_class") == 0;
}

}  // namespace

uint64_t baseAddress(hid_t file) {
  Id creation(H5Fget_create_plist(file));
  hsize_t userBlock = 0;
  // Returns 0 when the user block cannot be read, so addresses are then taken as file offsets.
  if (!creation.valid() || H5Pget_userblock(creation.get(), &userBlock) < 0) return 0;
  return userBlock;
}

bool locateVariables(hid_t file, const char *path, LocatedEntries &located, std::string &why) {
  FileBytes bytes;
  if (!bytes.open(path)) {
    why = "the file cannot be opened again";
    return false;
  }
  const uint64_t base = baseAddress(file);
  if (!readRootIndex(bytes, base, located, why)) return false;
  std::vector<LocatedEntry> &entries = located.entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const LocatedEntry &entry) {
                                 return entry.named ? isWritersGroup(entry.name)
                                                    : isGroupWithoutClass(file, base, entry.address);
                               }),
                entries.end());
  // Every read name is collected first, so the made-up names avoid later read names as well as
  // earlier ones.
  std::set<std::string> taken;
  for (const LocatedEntry &entry : entries) {
    if (entry.named) taken.insert(entry.name);
  }
  for (LocatedEntry &entry : entries) {
    if (entry.named) continue;
    std::string name = formatText("unnamed_at_0x%llX", ull(entry.address));
    // Address 0x1A00 gives "unnamed_at_0x1A00". If that is taken, "_2", "_3" and so on are tried
    // until one is free.
    for (unsigned again = 2; taken.count(name) != 0; ++again) {
      name = formatText("unnamed_at_0x%llX_%u", ull(entry.address), again);
    }
    taken.insert(name);
    entry.salvageName = name;
  }
  return true;
}

Id openAt(hid_t file, uint64_t base, uint64_t address) {
  // An address inside the user block has no libhdf5 address. With base 512, offset 0x1200 opens
  // libhdf5 address 0x1000.
  if (address < base) return Id();
  return Id(H5Oopen_by_addr(file, static_cast<haddr_t>(address - base)));
}

}  // namespace mat_v73
