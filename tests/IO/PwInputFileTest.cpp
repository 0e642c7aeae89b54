// The pw.x input as pw.x reads it: the last assignment of a namelist variable, cards with
// their unit bare, in braces or in parentheses, and card lines without blanks or comments.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <string>

#include "IO/PwInputFile.h"

namespace {
// Writes the text to a file of that name in the system's temporary folder, replacing any earlier
// one, and returns its path.
std::string written(const std::string& name, const std::string& text) {
  const std::string path = (boost::filesystem::temp_directory_path() / name).string();
  std::ofstream(path) << text;
  return path;
}

// Holds the cases the tests rely on: a commented-out second prefix, ecutwfc assigned twice, a
// blank line inside ATOMIC_SPECIES, and comment lines starting with ! and # inside
// ATOMIC_POSITIONS. Each of the three cards gives its unit a different way: bare, in braces and in
// parentheses.
const std::string input =
    "&control\n  calculation = 'scf', prefix = \"si\" ! prefix = 'not'\n  outdir='./' /\n"
    "&system\n  ibrav = 2, celldm(1) = 10.26, nat = 2, ntyp = 1\n  ecutwfc = 30.0\n  ecutwfc = 3.2d1\n/\n"
    "ATOMIC_SPECIES\n\n  Si 28.0855 Si.pbe-paw.UPF\n"
    "ATOMIC_POSITIONS{crystal}\n! first\nSi 0.00 0.00 0.00\n# second\nSi 0.25 0.25 0.25 0 0 0\n"
    "K_POINTS (automatic)\n4 4 4 0 0 0\n";
}  // namespace

TEST(PwInputFile, NamelistVariablesTakeTheirLastAssignmentOutsideComments) {
  const PwInputFile file(written("tervane-pw-input-namelist.in", input));
  struct Case {
    const char* keyword;
    const char* value;
  };
  // OUTDIR finds outdir whatever its case, ecutwfc keeps its second assignment as written, and
  // prefix keeps si despite the comment after it.
  for (const Case& c : {Case{"prefix", "si"}, Case{"OUTDIR", "./"}, Case{"ecutwfc", "3.2d1"},
                        Case{"celldm(1)", "10.26"}, Case{"ntyp", "1"}, Case{"calculation", "scf"}}) {
    SCOPED_TRACE(c.keyword);
    ASSERT_TRUE(file.value(c.keyword));
    EXPECT_EQ(*file.value(c.keyword), c.value);
  }
  EXPECT_FALSE(file.value("nspin"));
  // celldm(1) is a keyword of its own, so the bare name matches nothing.
  EXPECT_FALSE(file.value("celldm"));
}

TEST(PwInputFile, CardsGiveTheirUnitAndTheirLinesWithoutBlankOrCommentLines) {
  const PwInputFile file(written("tervane-pw-input-cards.in", input));
  struct Case {
    const char* name;
    const char* option;
    std::size_t lines;
    const char* last;
  };
  // Lines keep their leading blanks, and the lower-case card name still finds ATOMIC_POSITIONS.
  for (const Case& c : {Case{"ATOMIC_SPECIES", "", 1, "  Si 28.0855 Si.pbe-paw.UPF"},
                        Case{"atomic_positions", "crystal", 2, "Si 0.25 0.25 0.25 0 0 0"},
                        Case{"K_POINTS", "automatic", 1, "4 4 4 0 0 0"}}) {
    SCOPED_TRACE(c.name);
    const auto card = file.card(c.name);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->option, c.option);
    ASSERT_EQ(card->lines.size(), c.lines);
    EXPECT_EQ(card->lines.back(), c.last);
  }
  EXPECT_FALSE(file.card("CELL_PARAMETERS"));
}
