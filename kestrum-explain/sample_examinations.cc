/*
 * Builds example examinations by filling their fields directly, in the shape the examining engine
 * would report them, so the report code can be tested without reading any file. Three helpers set
 * the fields shared by most cases: a located variable, its description and a fault marked found.
 * Each public function starts from a fresh ExaminedFile and fills only what its case needs,
 * leaving every other field at its default. Nothing is shared between calls, so callers may change
 * a returned value freely.
 */
#include "sample_examinations.h"

namespace {

// Only the fields every located variable has; a variable left like this counts as not described.
VariableExamination variable(uint64_t index, uint64_t offset, uint64_t storedBytes, const char *storage) {
  VariableExamination v;
  v.index = index;
  v.offset = offset;
  v.storedBytes = storedBytes;
  v.storage = storage;
  return v;
}

// Marks the variable described, which is what lets the text report fill its class, size and flags
// cells instead of "-".
void describe(VariableExamination &v, const std::string &name, const char *className, std::vector<uint64_t> dims) {
  v.described = true;
  v.name = name;
  v.className = className;
  v.dims = std::move(dims);
}

// Sets found, which every reader checks first; placed false means `at` is ignored and no offset is
// printed.
Fault fault(const char *what, bool placed, uint64_t at) {
  Fault f;
  f.found = true;
  f.what = what;
  f.placed = placed;
  f.at = at;
  return f;
}

FileExamination version5File(bool compressed) {
  FileExamination e;
  e.version = "5";
  e.compressed = compressed;
  e.headerText = "MATLAB 5.0 MAT-file, Platform: GLNXA64, Created on: Tue Dec  8 17:19:46 2026";
  return e;
}

}  // namespace

ExaminedFile damagedVersion5() {
  ExaminedFile x;
  x.file = "archive/run 7.mat";
  x.examination = version5File(true);
  x.examination.fileBytes = 12100;

  // Its inflated size is set, so its storage cell reads "deflate, inflates to 312".
  VariableExamination alpha = variable(0, 0x80, 184, "deflate");
  alpha.inflatedBytes = 312;
  describe(alpha, "alpha", "double", {2, 3, 4});
  alpha.global = alpha.complex = true;
  alpha.verified = true;

  VariableExamination beta = variable(1, 0x138, 400, "plain");
  describe(beta, "beta", "logical", {10, 10});
  beta.logical = beta.sparse = true;
  // Five stored values on a damaged sparse variable are still shown, since the count is not 0:
  // "sparse (5 stored)".
  beta.storedValues = 5;
  beta.fault = fault("column starts not rising at column 7", true, 0x1C0);
  // Assessed with no parts but a reason, so the report prints one "nothing recovered:" line under
  // its fault.
  beta.recovery.assessed = true;
  beta.recovery.why = "its row indices or column starts are not all recovered, and without them no value can be placed";

  // Never described, so its class, size and flags cells all read "-".
  VariableExamination third = variable(2, 0x2C8, 9000, "deflate");
  third.fault = fault("the compressed stream ends early", true, 0x2D0);
  third.fault.inInflated = true;
  third.fault.inflatedAt = 120;
  third.recovery.assessed = true;
  third.recovery.rebuilt = true;
  PartRecovery values;
  values.part = "values";
  values.elements = 3000;
  // The ranges are inclusive and print as "0-1,199, 2,400-2,999": 1,800 of 3,000 elements, "60.0
  // %".
  values.recovered = {{0, 1199}, {2400, 2999}};
  third.recovery.parts = {values};
  third.recovery.notes = {"9600 bytes decoded before the bytes known lost at offset 0x2D0"};

  VariableExamination gamma = variable(3, 0x25F0, 2384, "plain");
  describe(gamma, "gamma", "char", {1, 5});

  // It ends exactly at 0x2F40, where locating stops below.
  VariableExamination again = variable(4, 0x2F40 - 0x10, 0x10, "plain");
  describe(again, "alpha", "double", {1, 1});
  again.repeatsName = true;
  again.firstWithName = 0;

  x.examination.variables = {alpha, beta, third, gamma, again};
  // 0x2F40 is 12096, 4 bytes short of the 12100 set above. The stop lies before the end, so the
  // summary reads "from offset 0x2F40 to the end of the file".
  x.examination.stop = fault(
      "the last 4 bytes, at offset 0x2F40, are too few for an element's tag",
      true, 0x2F40);
  x.salvageAsked = true;
  x.salvage.outPath = "saved.mat";
  x.salvage.written = true;
  x.salvage.salvaged = 2;
  // 0x12D0 - 0x2D0 is 0x1000, which reports as "4,096 bytes in 1 range".
  x.lost = {{0x2D0, 0x12D0}};
  x.lostSource = "rescue.map";
  return x;
}

ExaminedFile intactVersion4() {
  ExaminedFile x;
  x.file = "old.mat";
  // Version "4" leaves the header text line out of the text report.
  x.examination.version = "4";
  x.examination.bigEndian = true;
  x.examination.fileBytes = 100;
  VariableExamination v = variable(0, 0, 100, "plain");
  describe(v, "x", "double", {3, 3});
  x.examination.variables = {v};
  return x;
}

ExaminedFile version73WithFailedSalvage() {
  ExaminedFile x;
  x.file = "big.mat";
  x.examination.version = "7.3";
  x.examination.headerText = "MATLAB 7.3 MAT-file, Platform: GLNXA64, Created on: Mon Jan  5 09:00:00 2026 HDF5 schema 1.00 .";
  x.examination.superblockVersion = 2;
  // 1 << 20 is 1048576, the size the file fault's text gives.
  x.examination.fileBytes = 1 << 20;
  VariableExamination v = variable(0, 0x1000, 40000, "HDF5 chunked 2048x2, deflate");
  v.inflatedBytes = 32768;
  describe(v, "samples", "single", {4096, 2});
  v.verified = true;
  x.examination.variables = {v};
  x.examination.fileFault = fault("cut short: the file has 1048576 bytes where its HDF5 superblock says 1048600", false, 0);
  x.salvageAsked = true;
  x.salvage.outPath = "/read-only/out.mat";
  // written stays false, so the report prints this reason after "not written:".
  x.salvage.why = "cannot create /read-only/out.mat: Permission denied";
  return x;
}

ExaminedFile emptyVersion5() {
  ExaminedFile x;
  x.file = "empty.mat";
  x.examination = version5File(false);
  x.examination.fileBytes = 128;
  x.salvageAsked = true;
  x.salvage.outPath = "nothing.mat";
  // The same words salvageIntactVariables sets when nothing is intact.
  x.salvage.why = "no variable is intact";
  return x;
}

// Variables of 64 bytes each lie end to end from offset 128. For {"a","b"} they sit at 128 and
// 192, and the file is 256 bytes.
ExaminedFile namedVariables(const std::vector<std::string> &names) {
  ExaminedFile x;
  x.file = "names.mat";
  x.examination = version5File(false);
  uint64_t offset = 128;
  for (const std::string &name : names) {
    VariableExamination v = variable(x.examination.variables.size(), offset, 64, "plain");
    describe(v, name, "double", {1, 1});
    offset += v.storedBytes;
    x.examination.variables.push_back(v);
  }
  x.examination.fileBytes = offset;
  return x;
}
