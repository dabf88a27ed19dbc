/*
 * Lists the fixture MAT-files the kestrum tests read, each with the variables it should report:
 * matio files from the catalog in versions 4, 6 and 7, and Octave files from a fixed table of
 * groups and formats. A fixture's id is its file name without the extension, and its path lies
 * under MAT_FIXTURE_DIR. Each expected variable carries its name, the dimension count the host
 * reports, and its global flag. missingWriter explains why one writer's fixtures are absent and
 * returns an empty string when they were built.
 */
#include "fixture_files.h"

#include <gtest/gtest.h>

#include "matio_fixture_catalog.h"

namespace {

using fixtures::Version;

// Dimension count as the host reports it: trailing singletons beyond the
// second are not counted.
int reportedDimensions(const std::vector<size_t> &dims) {
  // {3, 4, 1, 1} gives 2 and {2, 1, 3} gives 3; {1, 1} stays 2 because the loop stops at two.
  size_t count = dims.size();
  while (count > 2 && dims[count - 1] == 1) --count;
  return static_cast<int>(count);
}

std::string fixturePath(const std::string &fileName) {
  return std::string(MAT_FIXTURE_DIR) + "/" + fileName;
}

std::string stem(const std::string &fileName) {
  // Cuts at the last dot, so "a.b.mat" gives "a.b"; a name with no dot is kept whole, since npos
  // as the length takes the rest.
  return fileName.substr(0, fileName.rfind('.'));
}

Fixture matioFixture(Version version, const fixtures::FileFixture &file) {
  std::string name = fixtures::fixtureFileName(version, file);
  // The id is the stem and the writer is tagged "matio"; the variables are appended below.
  Fixture fixture{stem(name), "matio", fixturePath(name), {}};
  for (const fixtures::VariableFixture &variable : file.variables) {
    // Version 4 has neither a global flag nor more than two dimensions.
    bool v4 = version == Version::V4;
    fixture.variables.push_back(
        {variable.name, v4 ? 2 : reportedDimensions(variable.dims), !v4 && variable.global});
  }
  return fixture;
}

struct OctaveGroup {
  std::string group;
  std::vector<std::string> formats;
  std::vector<ReportVariable> variables;
};

// Shorthand for a variable that is two-dimensional and not global.
ReportVariable local2(const char *name) { return {name, 2, false}; }

// What write_octave_fixtures.m saves. Octave keeps only the first page of an
// N-d array in version 4, hence "cube" with 2 dimensions there.
std::vector<OctaveGroup> octaveGroups() {
  // The expectations are written out by hand: u16 and u64 report 3 dimensions, and globals appear
  // only in v6 and v7.
  return {
      {"two_variables", {"v4", "v6", "v7"}, {local2("a"), local2("b")}},
      {"three_variables", {"v4", "v6", "v7"}, {local2("first"), local2("second"), local2("third")}},
      {"globals", {"v6", "v7"}, {{"g1", 2, true}, local2("l1"), {"g2", 3, true}}},
      {"dimensions",
       {"v6", "v7"},
       {{"cube", 3, false}, {"four_d", 4, false}, {"five_d", 5, false}, local2("trailing_one")}},
      {"version4_classes",
       {"v4"},
       {local2("dbl"), local2("sgl"), local2("txt"), local2("cplx"), local2("sprs"),
        local2("empty"), local2("cube")}},
      {"every_class",
       {"v6", "v7"},
       {local2("dbl"), local2("sgl"), local2("i8"), local2("u8"), local2("i16"),
        {"u16", 3, false}, local2("i32"), local2("u32"), local2("i64"), {"u64", 3, false},
        local2("flags"), local2("txt"), local2("cplx"), local2("scplx"), local2("sprs"),
        local2("sbool"), local2("cells"), local2("record"), local2("empty"),
        local2("empty_text")}},
  };
}

}  // namespace

std::string missingWriter(const std::string &writer) {
  // The HAVE_* flags come from the build configuration.
  if (writer == "matio" && !HAVE_MATIO_FIXTURES) {
    return "matio (pkg-config matio) was not found when the build was configured";
  }
  if (writer == "octave" && !HAVE_OCTAVE_FIXTURES) {
    return "octave-cli was not found or did not run here when the build was configured";
  }
  return "";
}

std::vector<Fixture> matioFixtures() {
  std::vector<Fixture> list;
  for (const fixtures::FileFixture &file : fixtures::matioCatalog()) {
    for (Version version : {Version::V4, Version::V6, Version::V7}) {
      // Every catalog file gives v6 and v7 fixtures; a v4 fixture is added only where the catalog
      // marks it inVersion4.
      if (version != Version::V4 || file.inVersion4) list.push_back(matioFixture(version, file));
    }
  }
  return list;
}

std::vector<Fixture> octaveFixtures() {
  std::vector<Fixture> list;
  for (const OctaveGroup &group : octaveGroups()) {
    for (const std::string &format : group.formats) {
      // Group "globals" in format "v6" gives octave_v6_globals.mat, with the id octave_v6_globals.
      std::string name = "octave_" + format + "_" + group.group + ".mat";
      list.push_back({stem(name), "octave", fixturePath(name), group.variables});
    }
  }
  return list;
}

Fixture fixtureById(const std::string &id) {
  // Both lists are rebuilt on every call, and the matio list is searched first, so the first match
  // wins.
  for (const std::vector<Fixture> &list : {matioFixtures(), octaveFixtures()}) {
    for (const Fixture &fixture : list) {
      if (fixture.id == id) return fixture;
    }
  }
  // An unknown id records a non-fatal failure and returns an empty Fixture, so the caller keeps
  // running.
  ADD_FAILURE() << "no fixture " << id;
  return {};
}

std::string kestrumPath() { return KESTRUM_PATH; }
