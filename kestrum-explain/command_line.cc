/*
 * Turns the examiner's argument list into an ExaminationRequest and keeps the usage text that
 * describes it. parseCommandLine walks the arguments once, setting flags and paths as it meets
 * each option; optionValue takes an option's value either after '=' or from the next argument,
 * advancing the loop's shared index. After the walk, the combinations of options are checked. Any
 * error comes back as a message with a false result, and help or version skips the later checks.
 */
#include "command_line.h"

const char kUsageText[] =
    "Usage: kestrum-explain [OPTIONS] FILE\n"
    "\n"
    "Examines the MAT-file FILE (version 4, 5, 6, 7 or 7.3) closely and says where it\n"
    "is damaged and what survives: the file's version, byte order and header text;\n"
    "for each variable where it lies, how it is stored, its name, class, size and\n"
    "flags, and whether it is intact or damaged, with the reason and the byte offset\n"
    "of the first fault; where locating variables stopped, if it did; and a summary.\n"
    "It goes on past a damaged variable wherever the format lets it find the next.\n"
    "Intact data is \"verified by checksum\" only where the format carries one (compressed\n"
    "version 7 elements, deflated version 7.3 chunks); other intact data reads whole\n"
    "but is \"not verifiable\".\n"
    "\n"
    "Options:\n"
    "  --json                 print the report as one JSON document instead of text\n"
    "  --salvage=OUT, --salvage OUT\n"
    "                         after examining, copy every intact variable into the\n"
    "                         new MAT-file OUT, of the same version (of a repeated\n"
    "                         name, only the first; a version 7.3 variable whole but\n"
    "                         for its lost name, under a name made up from where it\n"
    "                         lies, which the report gives); OUT must not be FILE, nor\n"
    "                         exist already\n"
    "  --recover=OUT, --recover OUT\n"
    "                         after examining, write the new MAT-file OUT: what\n"
    "                         --salvage writes, and each damaged variable whose\n"
    "                         header survives rebuilt from every element that is\n"
    "                         recovered, with NaN (double, single) or 0 (integer,\n"
    "                         char, logical) for each other one\n"
    "  --force                with --salvage or --recover: write over an existing\n"
    "                         OUT (never over FILE)\n"
    "  --bad-ranges=MAPFILE, --bad-ranges MAPFILE\n"
    "                         the bytes of FILE that are known lost: a GNU ddrescue\n"
    "                         mapfile of the rescue FILE came from (every block not\n"
    "                         marked '+'), or a list of \"OFFSET LENGTH\" lines\n"
    "  --assume-zero-pages-lost\n"
    "                         take whole 4 KiB pages of zeros inside a compressed\n"
    "                         variable whose checksum fails as lost (a crash leaves\n"
    "                         them); the report names the assumption\n"
    "  --unverified           with --recover: also write the values decoded from a\n"
    "                         stream damaged at an unknown place (named unverified,\n"
    "                         never recovered)\n"
    "  -h, --help             show this text\n"
    "  --version              show the version and licence\n"
    "  --                     ends the options\n"
    "\n"
    "Recovery:\n"
    "  A value is recovered only if it is decoded from stored bytes that are all\n"
    "  present and known good, and it depends on no lost byte. Under each damaged\n"
    "  variable the report gives the elements recovered, as ranges counted from 0 in\n"
    "  storage order, also without --recover.\n"
    "\n"
    "Report:\n"
    "  Text from the file (names, header text) is printed as data: a control\n"
    "  character or a byte that is not UTF-8 is shown as \\xHH (--json gives the\n"
    "  exact text). Byte offsets are hexadecimal (0x1C0), counted from the start of\n"
    "  the file; a fault inside a compressed variable is also placed by its byte in\n"
    "  the inflated data. Variables are numbered from 0 in file order.\n"
    "\n"
    "Exit status:\n"
    "  0  every variable is intact, no name repeats, and the file is whole and was\n"
    "     located to its end\n"
    "  1  damage was found: a damaged variable, a repeated name, a file cut short, or\n"
    "     bytes of the file that could not be located or parsed (the report is\n"
    "     complete all the same)\n"
    "  2  the command line was wrong; FILE cannot be opened, is not a MAT-file or\n"
    "     cannot be read by this installation; OUT was refused or could not be\n"
    "     written (a message on standard error)\n";

namespace {

// rfind with a start position of 0 can only match at index 0, so this tests the prefix without
// searching the rest of the text; an empty prefix always matches.
bool startsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// "--name" or "--name=VALUE".
bool takesValue(const std::string &argument, const std::string &name) {
  // Only the exact name or the name followed by '=' matches, so "--salvaged" is not taken for
  // "--salvage" and ends as an unknown option.
  return argument == name || startsWith(argument, (name + "=").c_str());
}

// The value of an option that takes one, from "--name=VALUE" or the next
// argument.
bool optionValue(int argc, const char *const argv[], int &i, const std::string &name, std::string &value,
                 std::string &error, const char *what = "a file to write") {
  const std::string argument = argv[i];
  // In the separate form the value is the following argument, whatever it looks like: "--salvage
  // --json" takes "--json" as the path.
  if (argument == name) {
    if (i + 1 >= argc) {
      error = "option " + name + " needs " + what;
      return false;
    }
    // Advancing the caller's index makes its loop skip the consumed value, so "--recover out.mat"
    // uses two arguments.
    value = argv[++i];
  } else {
    // For "--recover=x.mat", skipping name.size() + 1 characters drops "--recover=" and leaves
    // "x.mat".
    value = argument.substr(name.size() + 1);
  }
  // Both "--salvage=" and an empty next argument are refused here.
  if (value.empty()) {
    error = "option " + name + " needs " + what + ", not an empty name";
    return false;
  }
  return true;
}

}  // namespace

bool parseCommandLine(int argc, const char *const argv[], ExaminationRequest &request, std::string &error) {
  // Once "--" is seen, each later argument is taken as FILE, even one beginning with '-'.
  bool optionsEnded = false;
  bool fileGiven = false;
  // Counting starts at 0, so argv[0] is parsed like any argument; the caller passes the arguments
  // without the program's name.
  for (int i = 0; i < argc; ++i) {
    const std::string argument = argv[i];
    // A lone "-" is taken as FILE rather than as an option.
    if (optionsEnded || argument == "-" || !startsWith(argument, "-")) {
      // A second FILE fails, and the message names both the first and the second.
      if (fileGiven) {
        error = "one FILE at a time: '" + request.file + "' and '" + argument + "' given";
        return false;
      }
      request.file = argument;
      fileGiven = true;
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      request.help = true;
    } else if (argument == "--version") {
      request.version = true;
    } else if (argument == "--json") {
      request.json = true;
    } else if (argument == "--force") {
      request.force = true;
    } else if (takesValue(argument, "--salvage")) {
      // A repeated --salvage keeps the last path given; the same holds for --recover and
      // --bad-ranges.
      if (!optionValue(argc, argv, i, "--salvage", request.salvagePath, error)) return false;
      request.salvage = true;
    } else if (argument == "--assume-zero-pages-lost") {
      request.assumeZeroPagesLost = true;
    } else if (argument == "--unverified") {
      request.writeUnverified = true;
    } else if (takesValue(argument, "--recover")) {
      if (!optionValue(argc, argv, i, "--recover", request.recoverPath, error)) return false;
      request.recover = true;
    } else if (takesValue(argument, "--bad-ranges")) {
      // Only the path is stored here, with no flag; the default "a file to write" wording is
      // swapped for "a file to read".
      if (!optionValue(argc, argv, i, "--bad-ranges", request.badRangesPath, error, "a file to read")) return false;
    } else {
      error = "unknown option " + argument;
      return false;
    }
  }
  // Help or version returns success before any later check, so "--help" alone, or with two
  // conflicting options, is accepted; errors met during the walk have already returned false.
  if (request.help || request.version) return true;
  if (!fileGiven) {
    error = "no MAT-file given";
    return false;
  }
  // The checks run in this order, so when several apply, the error reported is the first one
  // failing here.
  if (request.salvage && request.recover) {
    error = "--salvage and --recover write different files: give one";
    return false;
  }
  // --force only changes how OUT is written, so it needs one of the two writing options.
  if (request.force && !request.salvage && !request.recover) {
    error = "--force applies only with --salvage or --recover";
    return false;
  }
  // --unverified only changes what --recover writes, so --salvage alone does not take it.
  if (request.writeUnverified && !request.recover) {
    error = "--unverified applies only with --recover";
    return false;
  }
  return true;
}
