#include "examined_file.h"

ExaminationSummary summarize(const FileExamination &examination) {
  ExaminationSummary summary;
  summary.variables = examination.variables.size();
  for (const VariableExamination &variable : examination.variables) {
    if (variable.fault.found) {
      summary.damaged.push_back(variableLabel(variable));
    } else {
      ++summary.intact;
      summary.verified += variable.verified;
    }
    if (variable.repeatsName) summary.repeated.push_back(variableLabel(variable));
    summary.salvageable += isSalvageable(variable);
  }
  summary.locatedToEnd = !examination.stop.found;
  summary.fileDamaged = examination.fileFault.found;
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

std::string variableLabel(const VariableExamination &variable) {
  if (variable.described && !variable.name.empty()) return variable.name;
  std::string label = "variable " + std::to_string(variable.index);
  return label + (variable.described ? " (empty name)" : " (no name read)");
}
