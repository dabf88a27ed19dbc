// kestrum-explain run as a program: its command line, --help and --version,
// files it cannot examine, and the salvage targets it refuses before
// examining anything (FILE itself by any path, an existing file without
// --force), leaving every file as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "files.h"
#include "project_version.h"
#include "run_process.h"

namespace {

// Runs the built kestrum-explain with `arguments` after the program path; the result holds how it
// exited, its status and both captured streams.
ProcessResult explain(const std::vector<std::string> &arguments) {
  std::vector<std::string> argv{KESTRUM_EXPLAIN};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProcess(argv);
}

// One refused command line together with the exact standard error it must produce.
struct Refusal {
  std::vector<std::string> arguments;
  std::string message;  // standard error, without the "kestrum-explain: " before it
};

// With --json, a file that cannot be examined still gets its document,
// which says why; a wrong command line names no file and gets none.
void expectNoReportOrUnreadable(const std::vector<std::string> &arguments, const ProcessResult &run,
                                bool commandLineWrong) {
  // --json counts only as a whole argument, so {"a.mat", "--", "--json"} sets json even though the
  // argument is a file name there; commandLineWrong then decides that no output is expected.
  const bool json = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
  if (!json || commandLineWrong) {
    EXPECT_EQ(run.out, "");
  } else {
    // The needle fixes the two-space indent and requires "reason" to follow "verdict" directly.
    EXPECT_NE(run.out.find("\n  \"verdict\": \"unreadable\",\n  \"reason\": "), std::string::npos) << run.out;
  }
}

// A refusal must exit normally with status 2, and standard error must be exactly the prefixed
// message and nothing more.
void expectRefused(const Refusal &refusal) {
  SCOPED_TRACE(joined(refusal.arguments));
  const ProcessResult run = explain(refusal.arguments);
  EXPECT_TRUE(run.exited) << describe(run);
  EXPECT_EQ(run.status, 2);
  expectNoReportOrUnreadable(refusal.arguments, run,
                             refusal.message.find("Try 'kestrum-explain --help'") != std::string::npos);
  EXPECT_EQ(run.err, "kestrum-explain: " + refusal.message);
}

TEST(ExplainCommandLineTest, RefusesAWrongCommandLineWithStatusTwo) {
  // The hint starts with a newline, so it is a second line after the message.
  const std::string tryHelp = "\nTry 'kestrum-explain --help'.\n";
  // After "--", "--json" is a second FILE, not an option; the last case shows an escape byte in a
  // name written back as the text \x1b rather than raw.
  const Refusal refusals[] = {
      {{}, "no MAT-file given" + tryHelp},
      {{"--json"}, "no MAT-file given" + tryHelp},
      {{"--bogus", "a.mat"}, "unknown option --bogus" + tryHelp},
      {{"-x", "a.mat"}, "unknown option -x" + tryHelp},
      {{"a.mat", "b.mat"}, "one FILE at a time: 'a.mat' and 'b.mat' given" + tryHelp},
      {{"a.mat", "--", "--json"}, "one FILE at a time: 'a.mat' and '--json' given" + tryHelp},
      {{"a.mat", "--salvage"}, "option --salvage needs a file to write" + tryHelp},
      {{"a.mat", "--salvage="}, "option --salvage needs a file to write, not an empty name" + tryHelp},
      {{"a.mat", "--force"}, "--force applies only with --salvage or --recover" + tryHelp},
      {{"a\x1b[2Jb.mat", "c.mat"}, "one FILE at a time: 'a\\x1b[2Jb.mat' and 'c.mat' given" + tryHelp},
  };
  for (const Refusal &refusal : refusals) expectRefused(refusal);
}

TEST(ExplainCommandLineTest, HelpAndVersion) {
  // --help wins over --json and prints plain text; rfind with position 0 tests for a prefix.
  const ProcessResult help = explain({"--json", "--help"});
  EXPECT_EQ(help.status, 0) << describe(help);
  EXPECT_EQ(help.out.rfind("Usage: kestrum-explain [OPTIONS] FILE\n", 0), 0u) << help.out;
  // Each needle starts with a newline and two spaces, so the option has to begin an indented line
  // of the help.
  for (const char *option : {"\n  --json ", "\n  --salvage=OUT, --salvage OUT\n", "\n  --force ", "\n  -h, --help ",
                             "\n  --version ", "\nExit status:\n  0 "}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const ProcessResult version = explain({"--version"});
  EXPECT_EQ(version.status, 0) << describe(version);
  // The version output is exactly the name, the version text, a newline and the licence text,
  // joined as adjacent string literals.
  EXPECT_EQ(version.out, "kestrum-explain " PROJECT_VERSION_TEXT "\n" PROJECT_LICENCE_TEXT);
  EXPECT_NE(version.out.find("MIT License"), std::string::npos);
}

// Files that are not there or not MAT-files: status 2, the file named.
TEST(ExplainCommandLineTest, AFileThatCannotBeExaminedIsStatusTwo) {
  ScratchDirectory scratch;
  const std::string text = scratch.path() + "/notes.txt";
  // The text runs past 128 bytes, so it is refused for what it says and not for being shorter than
  // a header.
  writeFile(text, "not a MAT-file at all, just some words that run on past the header's length of 128 bytes, "
                  "so that only what they say makes them no MAT-file.\n");
  const std::string out = scratch.path() + "/out.mat";
  // Three files that cannot be examined: a missing one, a text file and a directory.
  for (const std::string &file : {scratch.path() + "/absent.mat", text, scratch.path()}) {
    // Each is tried plain, with --json, and with a forced salvage, so the salvage path also has to
    // refuse.
    const std::vector<std::string> commandLines[] = {{file}, {"--json", file}, {file, "--salvage", out, "--force"}};
    for (const std::vector<std::string> &arguments : commandLines) {
      SCOPED_TRACE(joined(arguments));
      const ProcessResult run = explain(arguments);
      EXPECT_EQ(run.status, 2) << describe(run);
      expectNoReportOrUnreadable(arguments, run, false);
      // Standard error must begin with the program name and then the file exactly as it was given.
      EXPECT_EQ(run.err.rfind("kestrum-explain: " + file + ": ", 0), 0u) << run.err;
    }
  }
  // Even with --force, no salvage file may be created for something that is not a MAT-file.
  EXPECT_FALSE(std::ifstream(out).good()) << "a salvage was written for no MAT-file";
}

// A switch with a value libmat does not take is refused, never taken as its
// default: kestrum-explain says which (status 2, with --json in the
// document too); kestrum cannot open the file, and libmat says why.
TEST(ExplainCommandLineTest, AnUnknownEnvironmentSwitchValueIsRefused) {
  // MAT_V73_READER chose where libhdf5 ran; it runs in a reader process
  // always, and the switch is refused whatever its value.
  for (const char *setting : {"MAT_INFLATER=bogus", "MAT_V73_READER=in-process"}) {
    SCOPED_TRACE(setting);
    ProcessOptions options;
    options.environment = {setting};
    // The switch name is the text before '='; it chooses the expected libmat reason below.
    const std::string name = std::string(setting).substr(0, std::string(setting).find('='));
    const std::string refusal = std::string(setting) + " is refused: ";
    // The refusal must appear both on standard error and as the reason in the JSON document.
    const ProcessResult explained = runProcess({KESTRUM_EXPLAIN, "--json", SAMPLE_MAT}, options);
    EXPECT_EQ(explained.status, 2);
    EXPECT_EQ(explained.err.rfind("kestrum-explain: " + refusal, 0), 0u) << explained.err;
    EXPECT_NE(explained.out.find("\"reason\": \"" + refusal), std::string::npos) << explained.out;
    // The other program, kestrum, reports the same refusal differently: status 1, an opening error
    // on standard output, and libmat's reason on standard error.
    const ProcessResult diagnosed = runProcess({KESTRUM, SAMPLE_MAT}, options);
    EXPECT_EQ(diagnosed.status, 1);
    EXPECT_NE(diagnosed.out.find("Error opening file " SAMPLE_MAT "\n"), std::string::npos) << diagnosed.out;
    EXPECT_EQ(diagnosed.err, "libmat: " + refusal +
                                 (name == "MAT_INFLATER" ? "it takes zlib or isal, or is unset"
                                                         : "libhdf5 always runs in a reader process of its own; unset it") +
                                 "\n");
  }
}

TEST(ExplainCommandLineTest, RefusesToSalvageIntoTheFileItselfOrAnExistingFile) {
  ScratchDirectory scratch;
  const std::string dir = scratch.path();
  const std::string file = dir + "/in.mat", other = dir + "/other.mat";
  const std::string fileBytes(300, 'm'), otherBytes = "keep me";
  writeFile(file, fileBytes);
  writeFile(other, otherBytes);
  // A hard link, a symbolic link to in.mat and a dangling symbolic link give other names for the
  // same file, or for no file.
  ASSERT_EQ(link(file.c_str(), (dir + "/hard.mat").c_str()), 0);
  ASSERT_EQ(symlink("in.mat", (dir + "/soft.mat").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.mat", (dir + "/dangling.mat").c_str()), 0);
  // The directory change is needed so that the relative names below resolve in the scratch
  // directory; it changes the working directory of the whole test process.
  ASSERT_EQ(chdir(dir.c_str()), 0);

  const std::string itself = ": it is the file examined\n";
  const std::string exists = ": it exists (--force writes over it)\n";
  // The same file is refused under every spelling (a /./ path, a hard link, examined through
  // soft.mat), even with --force. Without --force an existing target is refused, a dangling link
  // included. Non-regular targets are refused even with --force. Each message quotes the target as
  // given.
  const Refusal refusals[] = {
      {{file, "--salvage", file}, "will not salvage into " + file + itself},
      {{file, "--salvage=" + file, "--force"}, "will not salvage into " + file + itself},
      {{"in.mat", "--salvage", dir + "/./in.mat", "--force"}, "will not salvage into " + dir + "/./in.mat" + itself},
      {{file, "--salvage", "hard.mat", "--force"}, "will not salvage into hard.mat" + itself},
      {{"soft.mat", "--json", "--salvage", "in.mat", "--force"}, "will not salvage into in.mat" + itself},
      {{file, "--salvage", other}, "will not salvage into " + other + exists},
      {{file, "--json", "--salvage", "dangling.mat"}, "will not salvage into dangling.mat" + exists},
      {{file, "--salvage", "/dev/null", "--force"}, "will not salvage into /dev/null: it is not a regular file\n"},
      {{file, "--salvage", dir, "--force"}, "will not salvage into " + dir + ": it is not a regular file\n"},
  };
  for (const Refusal &refusal : refusals) expectRefused(refusal);
  // After all the refusals, both files still hold their bytes, and the dangling link's target was
  // never created.
  EXPECT_EQ(readFile(file), fileBytes);
  EXPECT_EQ(readFile(other), otherBytes);
  EXPECT_FALSE(std::ifstream(dir + "/nowhere.mat").good());
}

}  // namespace
