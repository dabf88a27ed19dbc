/*
 * Condenses a FileExamination into the counts and labels both reports end with, and supplies the
 * wording shared by both reports for a variable's verdict, its label and the notes on a repeated
 * or made-up name. summarize walks the variables once in file order, so damaged and repeated keep
 * that order. Each label comes from variableLabel, which rests on nameRead.
 */
#include "examined_file.h"

ExaminationSummary summarize(const FileExamination &examination) {
  ExaminationSummary summary;
  summary.variables = examination.variables.size();
  for (const VariableExamination &variable : examination.variables) {
    // A damaged variable counts toward neither intact nor verified, and verified is summed only
    // over intact ones, so verified never exceeds intact.
    if (variable.fault.found) {
      summary.damaged.push_back(variableLabel(variable));
    } else {
      ++summary.intact;
      summary.verified += variable.verified;
    }
    if (variable.repeatsName) summary.repeated.push_back(variableLabel(variable));
    // Each bool is added as 0 or 1; madeUpNames counts only salvageable variables that carry a
    // salvageName.
    summary.salvageable += isSalvageable(variable);
    summary.madeUpNames += isSalvageable(variable) && !variable.salvageName.empty();
  }
  summary.locatedToEnd = !examination.stop.found;
  summary.fileDamaged = examination.fileFault.found;
  // Every skipped stretch and the trailing bytes add up: stretches of 10 and 6 bytes with 4
  // trailing give 20, and any non-zero total makes allIntact false.
  for (const FileExamination::Skipped &skipped : examination.skipped) summary.unparsedBytes += skipped.bytes;
  if (examination.trailing.found) summary.unparsedBytes += examination.trailing.bytes;
  return summary;
}

std::string verdictText(const VariableExamination &variable) {
  if (variable.fault.found) return "damaged";
  return variable.verified ? "intact, verified by checksum" : "intact (no checksum: data not verifiable)";
}

std::string repeatText(const VariableExamination &variable) {
  return "its name repeats that of variable " + std::to_string(variable.firstWithName) +
         "; a salvage keeps only the first";
}

bool nameRead(const VariableExamination &variable) {
  // An undescribed variable with an empty name counts as not read, and so does any variable marked
  // unnamed.
  return !variable.unnamed && (variable.described || !variable.name.empty());
}

std::string variableLabel(const VariableExamination &variable) {
  if (nameRead(variable) && !variable.name.empty()) return variable.name;
  std::string label = "variable " + std::to_string(variable.index);
  return label + (nameRead(variable) ? " (empty name)" : " (no name read)");
}

std::string madeUpNameText(const VariableExamination &variable) {
  return "it reads whole but for its name: a salvage copies it under the made-up name " + variable.salvageName;
}
