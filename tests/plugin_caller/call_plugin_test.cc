// call_plugin run as a program: what it prints, on which stream, and its
// exit status, for plug-in results, plug-in errors, out of memory, inputs
// from MAT-files and malformed command lines.
#include <gtest/gtest.h>
#include <matio.h>

#include <string>
#include <vector>

#include "run_process.h"

namespace {

// A file under SCRATCH_DIR; the MAT-file test writes its inputs here, and the refusal cases name
// absent files in it.
std::string scratch(const std::string &name) { return std::string(SCRATCH_DIR) + "/" + name; }

// CALL_PLUGIN becomes argv[0], so arguments[0] is argv[1]; an empty vector runs the program with
// no arguments, which the refusal table uses for the no-file case.
ProcessResult callPlugin(const std::vector<std::string> &arguments) {
  std::vector<std::string> argv{CALL_PLUGIN};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProcess(argv);
}

// A plug-in is found by stem in PLUGIN_DIR with the .mexa64 suffix: plugin("quenvor") is
// PLUGIN_DIR/quenvor.mexa64.
std::string plugin(const std::string &name) { return std::string(PLUGIN_DIR) + "/" + name + ".mexa64"; }

// One command line with the exact exit status, stdout and stderr expected; in the refusal table a
// null err means only the load-failure prefix is matched, because the system loader's own text
// follows it.
struct RunCase {
  std::vector<std::string> arguments;
  int status;
  const char *out;
  const char *err;
};

// Status 0 means the gateway returned and each output was printed as outK = literal on stdout;
// status 1 means the plug-in raised an error, printed as identifier: message on stderr. Options
// such as -n may come before the plug-in path, after '--', or among the inputs. The allocation
// case shows that text printed before running out of memory still reaches stdout.
TEST(CallPluginTest, CallsEachPluginAndReportsWhatItDid) {
  const std::string quenvor = plugin("quenvor"), vandrel = plugin("vandrel");
  const RunCase cases[] = {
      {{quenvor, "2", "[1 2 3]"}, 0, "out1 = [2 4 6]\n", ""},
      {{quenvor, "-2.5e3", "[1 -2]"}, 0, "out1 = [-2500 5000]\n", ""},
      {{quenvor, "--nargout=1", "3", "zeros(1,0)"}, 0, "out1 = zeros(1,0)\n", ""},
      {{quenvor, "NaN", "[Inf 1+2i]"}, 0, "out1 = [NaN NaN]\n", ""},
      {{"-n", "1", "--", quenvor, "5", "-Inf"}, 0, "out1 = -Inf\n", ""},
      {{quenvor, "-n", "0", "2", "[1 2]"}, 1, "", "Tessaly:quenvor:nlhs: One output required.\n"},
      {{quenvor, "2"}, 1, "", "Tessaly:quenvor:nrhs: Two inputs required.\n"},
      {{quenvor, "int32(7)", "[1 2]"}, 1, "", "Tessaly:quenvor:notScalar: Input multiplier must be a scalar.\n"},
      {{quenvor, "2", "[1;2]"}, 1, "", "Tessaly:quenvor:notRowVector: Input must be a row vector.\n"},
      {{vandrel, "-n", "0", "3", "4.5"}, 0,
       "\nThe initialized data in object:\nValue1 = 0\nValue2 = 0\n\n"
       "After setting the object's data to your input:\nValue1 = 3\nValue2 = 4.5\n\n",
       ""},
      {{vandrel, "3", "4.5"}, 1, "", "MATLAB:vandrel:nargout: VANDREL requires no output argument.\n"},
      {{vandrel, "-n", "0", "'a'", "1"}, 1, "", "MATLAB:vandrel:notDouble: VANDREL requires inputs of class double.\n"},
      {{plugin("failing_allocation"), "-n", "0"}, 1, "allocating\n", "call_plugin: out of memory\n"},
  };
  // The trace labels any failure with the command line, so a failing row in the table can be told
  // from the others.
  for (const RunCase &c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    ProcessResult run = callPlugin(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// Status 2 covers every refusal that happens instead of a call: malformed literals (with the
// column, counted from 1, where parsing stopped), bad options, unreadable MAT-files and files that
// do not load. Each such message is followed by the same help hint, which the loop appends to
// every expected err.
TEST(CallPluginTest, RefusesAWrongCommandLineWithStatusTwo) {
  const std::string quenvor = plugin("quenvor");
  const RunCase cases[] = {
      {{quenvor, "2", "[1 2"}, 2, "", "call_plugin: malformed literal '[1 2': ']' is missing at column 5\n"},
      {{quenvor, "2", "1 2"}, 2, "", "call_plugin: malformed literal '1 2': unexpected '2' after the value at column 3\n"},
      {{quenvor, "foo(1)", "2"}, 2, "", "call_plugin: malformed literal 'foo(1)': unknown function 'foo'\n"},
      {{quenvor, ""}, 2, "", "call_plugin: malformed literal '': a value is missing at column 1\n"},
      {{}, 2, "", "call_plugin: no plug-in file given\n"},
      {{"--bogus", quenvor}, 2, "", "call_plugin: unknown option --bogus\n"},
      {{quenvor, "-n"}, 2, "", "call_plugin: option -n needs a number\n"},
      {{quenvor, "-n", "x"}, 2, "", "call_plugin: the number of outputs must be a whole number from 0 to 9999, not 'x'\n"},
      {{quenvor, "-m", "nocolon"}, 2, "", "call_plugin: expected FILE:VARIABLE after -m, not 'nocolon'\n"},
      {{quenvor, "-m", scratch("absent.mat") + ":x"}, 2, "",
       "call_plugin: cannot open MAT-file " SCRATCH_DIR "/absent.mat\n"},
      {{scratch("absent.mexa64")}, 2, "", nullptr},
      {{std::string(CALL_PLUGIN)}, 2, "", nullptr},  // a file, but no plug-in
  };
  for (const RunCase &c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    ProcessResult run = callPlugin(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    // A missing file, or a file that is not a plug-in (CALL_PLUGIN itself), gets a message
    // carrying the system loader's text, so only the fixed prefix is checked.
    if (c.err != nullptr) {
      EXPECT_EQ(run.err, std::string(c.err) + "Try 'call_plugin --help'.\n");
    } else {
      EXPECT_NE(run.err.find("call_plugin: cannot load plug-in"), std::string::npos) << run.err;
    }
  }
}

// The refusal must list every missing operation in one message rather than stop at the first: all
// three names the plug-in declares must appear, and none of the operations the host does provide.
TEST(CallPluginTest, APluginNeedingOperationsTheHostLacksIsRefusedNamingThemAll) {
  ProcessResult run = callPlugin({MISSING_OPERATIONS_PLUGIN});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  const std::string opening = "call_plugin: cannot load plug-in " MISSING_OPERATIONS_PLUGIN
                              ": it needs host operations this host does not provide: ";
  // rfind with position 0 can only find a match that starts at 0, so this checks that err begins
  // with the opening.
  EXPECT_EQ(run.err.rfind(opening, 0), 0u) << run.err;
  for (const char *name : {"mxGetData", "mxGetIr", "mexCallMATLAB"}) {
    EXPECT_NE(run.err.find(name), std::string::npos) << name << " not named in: " << run.err;
  }
  // What the host provides is not named as missing.
  for (const char *name : {"mxCreateDoubleMatrix", "mxDestroyArray"}) {
    EXPECT_EQ(run.err.find(name), std::string::npos) << name << " named in: " << run.err;
  }
}

// Help goes to stdout with status 0 and an empty stderr; only key fragments are checked, so
// rewording the rest of the text does not fail the test.
TEST(CallPluginTest, HelpExplainsTheOptionsOutputAndExitStatus) {
  ProcessResult run = callPlugin({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  for (const char *part : {"Usage: call_plugin", "--nargout", "--from-mat=FILE:VAR", "zeros(1,0)",
                           "outK = LITERAL", "Exit status", "IDENTIFIER: MESSAGE", "out of memory",
                           "malformed literal"}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  }
}

// Writes row = [1 2 3] (1 by 3) and k = 4 (1 by 1), uncompressed, in the given format; an ASSERT
// failing here returns from this helper only, not from the calling test.
void writeMatFile(const std::string &path, mat_ft version) {
  mat_t *mat = Mat_CreateVer(path.c_str(), nullptr, version);
  ASSERT_NE(mat, nullptr);
  double row[] = {1, 2, 3}, multiplier[] = {4};
  size_t rowDims[] = {1, 3}, scalarDims[] = {1, 1};
  matvar_t *rowVar = Mat_VarCreate("row", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, rowDims, row, 0);
  matvar_t *kVar = Mat_VarCreate("k", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, scalarDims, multiplier, 0);
  ASSERT_EQ(Mat_VarWrite(mat, rowVar, MAT_COMPRESSION_NONE), 0);
  ASSERT_EQ(Mat_VarWrite(mat, kVar, MAT_COMPRESSION_NONE), 0);
  Mat_VarFree(rowVar);
  Mat_VarFree(kVar);
  Mat_Close(mat);
}

// MAT-file inputs take their place in command-line order among the literals: k and then row give
// quenvor 4 and [1 2 3], so out1 = [4 8 12]. With row first, the 1 by 3 row becomes the
// multiplier, which quenvor refuses as not scalar with status 1. A variable the file lacks is a
// command-line refusal with status 2.
TEST(CallPluginTest, ReadsInputsFromMatFileVariablesInTheirPlace) {
  for (mat_ft version : {MAT_FT_MAT4, MAT_FT_MAT5}) {
    SCOPED_TRACE(version == MAT_FT_MAT4 ? "version 4" : "version 5");
    std::string file = scratch(version == MAT_FT_MAT4 ? "inputs4.mat" : "inputs5.mat");
    writeMatFile(file, version);
    ProcessResult run = callPlugin({plugin("quenvor"), "--from-mat=" + file + ":k", "-m", file + ":row"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "out1 = [4 8 12]\n");
    run = callPlugin({"-m", file + ":row", plugin("quenvor"), "0.5"});  // the file's row comes first
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Tessaly:quenvor:notScalar: Input multiplier must be a scalar.\n");
    run = callPlugin({plugin("quenvor"), "2", "-m", file + ":absent"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "call_plugin: MAT-file " + file +
                           " holds no readable variable named absent\nTry 'call_plugin --help'.\n");
  }
}

}  // namespace
