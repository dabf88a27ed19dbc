// The JSON report of kestrum-explain (--json): the facts of the text report
// as one JSON document, described by docs/kestrum-explain.schema.json.
// Strings are written through jsonString.
#ifndef KESTRUM_EXPLAIN_JSON_REPORT_H
#define KESTRUM_EXPLAIN_JSON_REPORT_H

#include <string>

#include "examined_file.h"

// The version of the documents' layout, which each document carries:
// raised whenever a member is added, removed or changes its meaning.
constexpr int kJsonSchemaVersion = 5;

// The document, ending with a newline.
std::string jsonReport(const ExaminedFile &examined);

// The document for a file that could not be examined at all (exit status
// 2), with the reason, so that a scan gets one document for every file.
std::string unreadableJsonReport(const std::string &file, const std::string &reason);

#endif
