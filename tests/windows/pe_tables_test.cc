// The export and import tables of the Windows build: each plug-in exports
// its gateway alone under its exact name, every host operation crosses a DLL
// boundary by its C name, and nothing needs a DLL beyond the stand-in host's
// and the system's (the GCC runtime and the C++ library are linked in).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pe_tables.h"
#include "windows_build.h"

namespace {

using Names = std::set<std::string>;

// The DLLs any file may import from besides its listed host DLLs; the import test starts its
// allowed set from these two.
const Names &systemDlls() {
  static const Names dlls{"kernel32.dll", "msvcrt.dll"};
  return dlls;
}

// The host operations each stand-in DLL offers, by the names in host/.
const Names &libmxOperations() {
  static const Names names{"mxGetPr", "mxGetM", "mxGetN", "mxGetNumberOfElements", "mxIsDouble",
                           "mxIsComplex", "mxIsSparse", "mxGetScalar", "mxCreateDoubleMatrix_700",
                           "mxGetNumberOfDimensions_700", "mxIsFromGlobalWS", "mxDestroyArray",
                           "mxFree"};
  return names;
}
const Names &libmexOperations() {
  static const Names names{"mexErrMsgIdAndTxt", "mexPrintf"};
  return names;
}
const Names &libmatOperations() {
  static const Names names{"matOpen", "matClose", "matGetDir", "matGetNextVariableInfo",
                           "matGetNextVariable"};
  return names;
}

// One file's expected headers and tables. With `exportsExactly` the export list must equal
// `exports` in order and count; otherwise each name of `exports` must merely appear, and other
// exports are allowed.
struct PeExpectation {
  std::string file;
  bool isDll;
  std::vector<std::string> exports;  // exactly these, when `exportsExactly`
  bool exportsExactly;
  // Host DLL -> names that must be imported from it.
  std::vector<std::pair<std::string, Names>> hostImports;
  // A deliverable imports nothing but host operations; the stand-in's own
  // DLLs and programs share its array builders, too.
  bool hostOperationsOnly;
};

// Lets gtest name a failing parameter by its file instead of dumping the struct's bytes.
void PrintTo(const PeExpectation &expectation, std::ostream *out) { *out << expectation.file; }

std::vector<PeExpectation> expectations() {
  std::vector<std::string> mx(libmxOperations().begin(), libmxOperations().end());
  std::vector<std::string> mex(libmexOperations().begin(), libmexOperations().end());
  std::vector<std::string> mat(libmatOperations().begin(), libmatOperations().end());
  // An empty name set, as in libmex.dll's entry for libmx.dll, requires only that something be
  // imported from that DLL. Entries with `hostOperationsOnly` false may import any names from
  // their listed DLLs. The two plug-ins differ in the gateway name they export, "mexFunction"
  // against "_mexFunction".
  return {
      {"libmx.dll", true, mx, false, {}, false},
      {"libmex.dll", true, mex, false, {{"libmx.dll", {}}}, false},
      {"libmat.dll", true, mat, false, {{"libmx.dll", {}}}, false},
      {"kestrum.exe", false, {}, true,
       {{"libmat.dll", libmatOperations()},
        {"libmx.dll", {"mxFree", "mxDestroyArray", "mxGetNumberOfDimensions_700", "mxIsFromGlobalWS"}}},
       true},
      {"vandrel" + pluginSuffix(), true, {"mexFunction"}, true,
       {{"libmex.dll", {"mexErrMsgIdAndTxt", "mexPrintf"}}, {"libmx.dll", {"mxGetPr"}}},
       true},
      {"quenvor" + pluginSuffix(), true, {"_mexFunction"}, true,
       {{"libmex.dll", {"mexErrMsgIdAndTxt"}},
        {"libmx.dll", {"mxGetPr", "mxGetM", "mxGetN", "mxGetNumberOfElements", "mxIsDouble",
                       "mxIsComplex", "mxGetScalar", "mxCreateDoubleMatrix_700"}}},
       true},
      {"call_plugin.exe", false, {}, true,
       {{"libmx.dll", {}}, {"libmex.dll", {}}, {"libmat.dll", {}}}, false},
  };
}

// Any DLL other than the three host DLLs gets the empty set, so any name imported from it would
// fail the host-operations check; only keys of `hostImports` are passed in.
const Names &operationsOf(const std::string &dll) {
  static const Names none;
  if (dll == "libmx.dll") return libmxOperations();
  if (dll == "libmex.dll") return libmexOperations();
  if (dll == "libmat.dll") return libmatOperations();
  return none;
}

class PeFile : public ::testing::TestWithParam<PeExpectation> {
 protected:
  // A failed ASSERT in SetUp ends the test before its body runs, so no test reads an unfilled
  // `tables_`.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(readPeTables(windowsBinary(GetParam().file), tables_, error)) << error;
  }
  PeTables tables_;
};

TEST_P(PeFile, IsOfItsMachineAndKind) {
  EXPECT_EQ(tables_.magic, peMagic()) << "not an image for the build's machine";
  EXPECT_EQ(tables_.isDll, GetParam().isDll);
  // The subsystem is checked for programs only; DLLs are not held to "Windows CUI".
  if (!GetParam().isDll) {
    EXPECT_EQ(tables_.subsystem, "Windows CUI");
  }
}

TEST_P(PeFile, ExportsItsOperationsByName) {
  const PeExpectation &expected = GetParam();
  // Exact comparison: a second export beside "mexFunction", or a decorated name, fails here.
  if (expected.exportsExactly) {
    EXPECT_EQ(tables_.exports, expected.exports);
    return;
  }
  Names exported(tables_.exports.begin(), tables_.exports.end());
  for (const std::string &name : expected.exports) {
    EXPECT_EQ(exported.count(name), 1u) << name << " is not exported under its C name";
  }
}

TEST_P(PeFile, ImportsOnlyHostOperationsAndSystemDlls) {
  // Starts from the system DLLs and adds every DLL of `hostImports`; any imported DLL outside this
  // set fails in the last loop.
  Names allowedDlls = systemDlls();
  for (const auto &[dll, required] : GetParam().hostImports) {
    allowedDlls.insert(dll);
    auto imported = tables_.imports.find(dll);
    // ASSERT ends the whole test at the first DLL imported from not at all, so later DLLs of the
    // list go unchecked.
    ASSERT_NE(imported, tables_.imports.end()) << "nothing imported from " << dll;
    for (const std::string &name : required) {
      EXPECT_EQ(imported->second.count(name), 1u) << name << " not imported by name from " << dll;
    }
    for (const std::string &name : imported->second) {
      // Without `hostOperationsOnly` the loop checks nothing and leaves at its first name.
      if (!GetParam().hostOperationsOnly) break;
      EXPECT_EQ(operationsOf(dll).count(name), 1u)
          << "imports " << name << " from " << dll << ", which is no host operation of it";
    }
  }
  // Names imported from the system DLLs are not restricted; only which DLLs appear is.
  for (const auto &[dll, names] : tables_.imports) {
    EXPECT_EQ(allowedDlls.count(dll), 1u) << "needs " << dll;
  }
}

// gtest parameter names allow only letters, digits and underscores, so dots become underscores:
// "libmx.dll" is shown as "libmx_dll", and "vandrel.mexw64" as "vandrel_mexw64".
INSTANTIATE_TEST_SUITE_P(WindowsBuild, PeFile, ::testing::ValuesIn(expectations()),
                         [](const ::testing::TestParamInfo<PeExpectation> &info) {
                           std::string name = info.param.file;
                           for (char &c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

}  // namespace
