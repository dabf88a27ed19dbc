/*
 * Renders one examined file as a plain-text report. File facts come first as label-aligned lines,
 * then a table of variables with each one's fault, recovery and repeat lines beneath its row.
 * After that come notes on unparsed bytes, the file's fault and where locating stopped. The report
 * ends with the salvage, named-lost and recovery outcomes and the summary. textReport calls the
 * section builders in that fixed order and computes the summary once, for both the salvage line
 * and the closing facts. hexOffset and faultText are also exported for use elsewhere.
 */
#include "text_report.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "escaping.h"

namespace {

// The labels of the file's facts, padded so that the values line up.
const size_t kLabelWidth = 22;

// A cell longer than this widens only its own row, not the whole column.
const size_t kWidestColumn = 28;

// The padding counts the colon. "file" gets 22 - 4 - 1 = 17 spaces, so every value starts at
// column 23. A label must stay under 22 characters; the longest here, "compressed elements", has
// 19.
void addFact(std::string &report, const std::string &label, const std::string &value) {
  report += label + ":";
  report.append(kLabelWidth - label.size() - 1, ' ');
  report += value + "\n";
}

// Appends "s" for every count but 1: "1 byte", "0 bytes".
std::string plural(uint64_t count, const char *noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// "12,288": thousands set apart, as the lines on unparsed bytes give sizes.
std::string groupedNumber(uint64_t value) {
  std::string digits = std::to_string(value);
  // Commas are inserted from the right. For "1234567", at = 7 gives "1234,567", at = 4 gives
  // "1,234,567", and at = 1 ends the loop.
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string bytesText(uint64_t count) { return groupedNumber(count) + (count == 1 ? " byte" : " bytes"); }

std::string versionText(const std::string &version) {
  if (version == "5") return "5 (versions 5, 6 and 7 share this layout)";
  return escapedText(version);
}

void addFileFacts(std::string &report, const ExaminedFile &examined) {
  const FileExamination &examination = examined.examination;
  addFact(report, "file", escapedText(examined.file));
  addFact(report, "version", versionText(examination.version));
  // The compressed flag, the superblock line and the header text are each shown only for the
  // versions whose layout has them.
  if (examination.version == "5") addFact(report, "compressed elements", examination.compressed ? "yes" : "no");
  if (examination.version == "7.3") {
    const int superblock = examination.superblockVersion;
    // A negative superblock version means it was not read.
    addFact(report, "HDF5 superblock", superblock >= 0 ? "version " + std::to_string(superblock) : "version not known");
  }
  addFact(report, "byte order", examination.bigEndian ? "big-endian" : "little-endian");
  if (examination.version != "4") {
    addFact(report, "header text", examination.headerText.empty() ? "(empty)" : escapedText(examination.headerText));
  }
  addFact(report, "file size", plural(examination.fileBytes, "byte"));
}

std::string storageText(const VariableExamination &variable) {
  std::string text = escapedText(variable.storage);
  // 0 means the variable was not inflated, and no size is shown.
  if (variable.inflatedBytes != 0) text += ", inflates to " + std::to_string(variable.inflatedBytes);
  return text;
}

std::string sizeText(const std::vector<uint64_t> &dims) {
  std::string text;
  // {2, 3, 4} gives "2x3x4"; no dims give "-".
  for (uint64_t dim : dims) text += (text.empty() ? "" : "x") + std::to_string(dim);
  return text.empty() ? "-" : text;
}

std::string flagsText(const VariableExamination &variable) {
  std::vector<std::string> flags;
  if (variable.global) flags.push_back("global");
  if (variable.complex) flags.push_back("complex");
  if (variable.logical) flags.push_back("logical");
  // A damaged variable's stored count is known only where its examination
  // counted any: 0 there says nothing.
  if (variable.sparse) {
    const bool known = !variable.fault.found || variable.storedValues != 0;
    flags.push_back("sparse (" + (known ? std::to_string(variable.storedValues) : std::string("-")) + " stored)");
  }
  std::string text;
  // The flags are joined by commas; none gives "-".
  for (const std::string &flag : flags) text += (text.empty() ? "" : ", ") + flag;
  return text.empty() ? "-" : text;
}

// The table of variables: its cells by column, and how each lines up.
enum Column { kIndex, kOffset, kStored, kStorage, kName, kClass, kSize, kFlags, kVerdict, kColumns };
const char *const kHeadings[kColumns] = {"index", "offset", "stored bytes", "storage", "name",
                                         "class", "size",   "flags",        "verdict"};
// Only the index and stored-bytes numbers are right-aligned.
const bool kRightAligned[kColumns] = {true, false, true, false, false, false, false, false, false};

using Row = std::vector<std::string>;

// The characters of an escaped cell: its bytes but UTF-8 continuation bytes.
size_t width(const std::string &cell) {
  size_t characters = 0;
  // A byte of the form 10xxxxxx continues a character, so "é", two bytes, counts as 1.
  for (char c : cell) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return characters;
}

Row variableRow(const VariableExamination &variable) {
  Row row(kColumns);
  row[kIndex] = std::to_string(variable.index);
  row[kOffset] = hexOffset(variable.offset);
  row[kStored] = std::to_string(variable.storedBytes);
  row[kStorage] = storageText(variable);
  // The cell reads "(not read)" when no name could be read, and "(empty)" when the name read is
  // empty.
  row[kName] = !nameRead(variable) ? "(not read)" : variable.name.empty() ? "(empty)" : escapedText(variable.name);
  if (variable.described) {
    row[kClass] = variable.className.empty() ? "-" : escapedText(variable.className);
    row[kSize] = sizeText(variable.dims);
    row[kFlags] = flagsText(variable);
  } else {
    row[kClass] = row[kSize] = row[kFlags] = "-";
  }
  row[kVerdict] = verdictText(variable);
  return row;
}

void addRow(std::string &report, const Row &row, const std::vector<size_t> &widths) {
  std::string line;
  for (size_t column = 0; column < kColumns; ++column) {
    const std::string &cell = row[column];
    // A cell wider than its column, possible past kWidestColumn, gets no padding and pushes only
    // the rest of its own row right.
    const size_t padding = width(cell) < widths[column] ? widths[column] - width(cell) : 0;
    if (column != 0) line += "  ";
    if (kRightAligned[column]) line.append(padding, ' ');
    line += cell;
    // The last column is never padded on the right.
    if (!kRightAligned[column] && column + 1 != kColumns) line.append(padding, ' ');
  }
  // Strips the padding left after the last non-empty cell.
  line.erase(line.find_last_not_of(' ') + 1);
  report += line + "\n";
}

// Ranges listed in full up to this many; the JSON report lists them all.
const size_t kRangesListed = 12;

std::string rangesText(const std::vector<ElementRange> &ranges) {
  std::string text;
  // With 15 ranges, 12 are listed, then " and 3 more ranges". A range of one element prints as one
  // number.
  for (size_t i = 0; i < ranges.size() && i < kRangesListed; ++i) {
    const ElementRange &r = ranges[i];
    text += (i == 0 ? "" : ", ") + groupedNumber(r.first) + (r.last == r.first ? "" : "-" + groupedNumber(r.last));
  }
  if (ranges.size() > kRangesListed) text += " and " + plural(ranges.size() - kRangesListed, "more range");
  return text;
}

// "98.8 %", rounded down: never 100 % unless all.
std::string shareText(uint64_t part, uint64_t whole) {
  if (whole == 0) return "0.0 %";
  // part * 1000 is computed in long double so that large counts don't overflow 64 bits. Truncation
  // rounds down: 2999 of 3000 gives 999 tenths, "99.9 %".
  const uint64_t tenths = static_cast<uint64_t>(static_cast<long double>(part) * 1000 / whole);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " %";
}

// What survives of a damaged variable, in lines below its fault.
void addRecovery(std::string &report, const std::string &indent, const VariableRecovery &recovery) {
  // An unassessed recovery adds no lines.
  if (!recovery.assessed) return;
  for (const PartRecovery &part : recovery.parts) {
    const uint64_t recovered = elementCount(part.recovered);
    // The part's name is given only when there are several parts or it is "members". Real and
    // imaginary parts read as "real part:".
    const bool named = recovery.parts.size() > 1 || part.part == "members";
    const bool ofComplex = part.part == "real" || part.part == "imaginary";
    std::string line = (named ? part.part + (ofComplex ? " part: " : ": ") : std::string()) + "recovered " +
                       groupedNumber(recovered) + " of " + groupedNumber(part.elements) + " elements (" +
                       shareText(recovered, part.elements) + ")";
    if (!part.recovered.empty()) line += ": " + rangesText(part.recovered);
    report += indent + line + "\n";
    if (!part.unverified.empty()) {
      report += indent + "  unverified, not recovered: " + groupedNumber(elementCount(part.unverified)) +
                " elements: " + rangesText(part.unverified) + "\n";
    }
  }
  if (!recovery.why.empty()) {
    // Rebuilt with nothing recovered: written, every element filled.
    const char *what = recovery.parts.empty() ? "nothing recovered: "
                       : recovery.rebuilt     ? "written filled: "
                                              : "not rebuilt: ";
    // The reason printed here is the one from the shown recovery.
    report += indent + what + escapedText(recovery.why) + "\n";
  }
  // Notes sit two spaces deeper than the part lines above them.
  for (const std::string &note : recovery.notes) report += indent + "  " + escapedText(note) + "\n";
}

void addVariables(std::string &report, const std::vector<VariableExamination> &variables) {
  Row headings(kHeadings, kHeadings + kColumns);
  std::vector<Row> rows;
  std::vector<size_t> widths;
  // Widths start at the headings' own widths.
  for (const std::string &heading : headings) widths.push_back(width(heading));
  for (const VariableExamination &variable : variables) {
    rows.push_back(variableRow(variable));
    for (size_t column = 0; column < kColumns; ++column) {
      // Every row is built and measured before any is written, so all rows line up. A cell counts
      // for at most kWidestColumn.
      widths[column] = std::max(widths[column], std::min(width(rows.back()[column]), kWidestColumn));
    }
  }
  addRow(report, headings, widths);
  for (size_t i = 0; i < rows.size(); ++i) {
    addRow(report, rows[i], widths);
    // The reason, below the row, from its offset on.
    const std::string indent(widths[kIndex] + 2, ' ');
    if (variables[i].fault.found) report += indent + faultText(variables[i].fault) + "\n";
    if (variables[i].fault.found) addRecovery(report, indent, variables[i].recovery);
    if (variables[i].repeatsName) report += indent + repeatText(variables[i]) + "\n";
    if (!variables[i].salvageName.empty()) report += indent + madeUpNameText(variables[i]) + "\n";
  }
}

// "at offset 0x1C0, at inflated byte 120", as far as the place is known.
std::string placeText(const Fault &fault) {
  std::string text;
  // With neither placed nor inInflated set, the text is empty and faultText omits the place.
  if (fault.placed) text += "at offset " + hexOffset(fault.at);
  if (fault.inInflated) text += (text.empty() ? "" : ", ") + std::string("at inflated byte ") + std::to_string(fault.inflatedAt);
  return text;
}

std::string reasonText(const Fault &fault) {
  return fault.what.empty() ? "no reason given" : escapedText(fault.what);
}

// Where locating went on past bytes it could not parse, and the bytes
// after the last variable in which nothing could be located.
void addUnparsed(std::string &report, const FileExamination &examination) {
  // With nothing skipped and no trailing bytes, the section, its blank line included, is left out.
  if (examination.skipped.empty() && !examination.trailing.found) return;
  report += "\n";
  for (const FileExamination::Skipped &skipped : examination.skipped) {
    // Locating resumed at from + bytes. For from 0x100 and 16 bytes, the line reads "located again
    // at offset 0x110 after 16 bytes … from offset 0x100".
    report += "located again at offset " + hexOffset(skipped.from + skipped.bytes) + " after " +
              bytesText(skipped.bytes) + " that could not be parsed, from offset " +
              hexOffset(skipped.from) + "\n";
  }
  const FileExamination::Trailing &trailing = examination.trailing;
  if (trailing.found) {
    // Zeros are named apart from bytes that simply failed to parse. With no variables, the bytes
    // follow the header.
    report += bytesText(trailing.bytes) +
              (trailing.zeros ? " of zeros after the " : " that could not be parsed after the ") +
              (examination.variables.empty() ? "header" : "last variable") + ", from offset " +
              hexOffset(trailing.at) + "\n";
  }
}

// The examination's words say why and what could not be located; the
// summary's "not located" line gives the offset.
std::string stopText(const Fault &stop) { return "locating stopped: " + reasonText(stop); }

std::string salvageText(const SalvageOutcome &salvage, const ExaminationSummary &summary) {
  const std::string out = escapedText(salvage.outPath);
  // A written salvage gives the count against all variables and how many got made-up names. A
  // failed one gives only the path and the reason.
  if (salvage.written) {
    return "salvaged " + std::to_string(salvage.salvaged) + " of " + plural(summary.variables, "variable") +
           " into " + out +
           (summary.madeUpNames == 0 ? "" : ", " + std::to_string(summary.madeUpNames) + " under made-up names");
  }
  return out + " not written: " + escapedText(salvage.why);
}

void addSummary(std::string &report, const ExaminationSummary &summary, const Fault &stop, uint64_t fileBytes) {
  addFact(report, "summary", plural(summary.variables, "variable") + ", " + std::to_string(summary.intact) + " intact");
  if (summary.intact != 0) {
    // Intact variables that are not verified are counted as having no checksum: "carries none" for
    // one, "carry none" for several.
    const uint64_t unverifiable = summary.intact - summary.verified;
    addFact(report, "checksums", std::to_string(summary.verified) + " of " + std::to_string(summary.intact) +
                                     " intact verified" +
                                     (unverifiable == 0 ? ""
                                      : ", " + std::to_string(unverifiable) +
                                            (unverifiable == 1 ? " carries none" : " carry none")));
  }
  if (!summary.damaged.empty()) {
    std::string names;
    for (const std::string &label : summary.damaged) names += (names.empty() ? "" : ", ") + escapedText(label);
    addFact(report, "damaged", names);
  }
  if (!summary.repeated.empty()) {
    std::string names;
    for (const std::string &label : summary.repeated) names += (names.empty() ? "" : ", ") + escapedText(label);
    addFact(report, "repeated names", names + " (a salvage keeps the first of each name)");
  }
  if (summary.fileDamaged) addFact(report, "whole file", "damaged");
  if (summary.unparsedBytes != 0) addFact(report, "not parsed", bytesText(summary.unparsedBytes));
  if (stop.found) {
    std::string where = "the rest of the file";
    // A stop at or past the file's size means the file ends before what the stop looked for.
    if (stop.placed && stop.at >= fileBytes) {
      where = "what followed the end of the file, at offset " + hexOffset(stop.at);  // a file cut short
    } else if (stop.placed) {
      where = "from offset " + hexOffset(stop.at) + " to the end of the file";
    }
    addFact(report, "not located", where);
  }
}

}  // namespace

std::string hexOffset(uint64_t offset) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  // do/while makes 0 give "0x0". Digits are uppercase and unpadded: 448 gives "0x1C0".
  do {
    digits.insert(digits.begin(), kDigits[offset & 0xF]);
    offset >>= 4;
  } while (offset != 0);
  return "0x" + digits;
}

std::string faultText(const Fault &fault) {
  const std::string place = placeText(fault);
  // Gives "damaged at offset 0x1C0: …" or, with no place known, "damaged: …".
  return "damaged" + (place.empty() ? "" : " " + place) + ": " + reasonText(fault);
}

std::string textReport(const ExaminedFile &examined) {
  const FileExamination &examination = examined.examination;
  // Computed once; both the salvage line and the closing summary read it.
  const ExaminationSummary summary = summarize(examination);
  std::string report;
  addFileFacts(report, examined);
  report += "\n";
  if (examination.variables.empty()) {
    report += "no variables located\n";
  } else {
    addVariables(report, examination.variables);
  }
  addUnparsed(report, examination);
  // The file-wide fault and the stop each get a blank line before them.
  if (examination.fileFault.found) report += "\nthe file is damaged: " + reasonText(examination.fileFault) + "\n";
  if (examination.stop.found) report += "\n" + stopText(examination.stop) + "\n";
  report += "\n";
  if (examined.salvageAsked) addFact(report, "salvage", salvageText(examined.salvage, summary));
  if (!examined.lost.empty()) {
    uint64_t bytes = 0;
    // Ranges are summed as to - from: {0x2D0, 0x12D0} gives 4,096 bytes.
    for (const LostRanges::Range &range : examined.lost) bytes += range.to - range.from;
    addFact(report, "named lost", bytesText(bytes) + " in " + plural(examined.lost.size(), "range") + ", from " +
                                      escapedText(examined.lostSource));
  }
  if (examined.recoverAsked) {
    const RecoveryOutcome &r = examined.recovery;
    // Either what was written and counted, or the path and the reason it was not written.
    addFact(report, "recovery", r.written ? "wrote " + escapedText(r.outPath) + ": " + plural(r.copied, "variable") +
                                                " copied whole, " + std::to_string(r.rebuilt) + " damaged rebuilt"
                                          : escapedText(r.outPath) + " not written: " + escapedText(r.why));
  }
  // The summary always ends the report, after every optional line.
  addSummary(report, summary, examination.stop, examination.fileBytes);
  return report;
}
