// Counting the numbered elements of an XML node: only direct children whose name
// begins with the asked name count, whatever stands between them.

#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>

#include <sstream>
#include <string>

#include "IO/xmlDocument.h"

namespace {

struct CountCase {
  std::string xml;
  std::string name;
  std::size_t count;
};

class NumberedChildren : public ::testing::TestWithParam<CountCase> {};

TEST_P(NumberedChildren, AreCountedAmongTheDirectChildrenOnly) {
  std::istringstream text(GetParam().xml);
  boost::property_tree::ptree document;
  boost::property_tree::read_xml(text, document);
  EXPECT_EQ(countChildrenNamed(document.get_child("IONS"), GetParam().name), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(
    XmlDocument, NumberedChildren,
    ::testing::Values(
        CountCase{"<IONS/>", "ATOM.", 0},
        CountCase{"<IONS><ATOM.1/><ATOM.3/><ATOM.2/></IONS>", "ATOM.", 3},
        // attributes, comments, other elements and grandchildren stand between them
        CountCase{"<IONS n=\"2\"><!-- two --><ATOM.2/><NUMBER_OF_ATOMS>2</NUMBER_OF_ATOMS>"
                  "<ATOM.1><ATOM.9/></ATOM.1><ATOMS/></IONS>",
                  "ATOM.", 2},
        // a name without the dot also takes the element that only begins like one
        CountCase{"<IONS><PP_BETA.1/><PP_BETA.2/><PP_BETAX/></IONS>", "PP_BETA", 3},
        CountCase{"<IONS><PP_BETA.1/><PP_BETA.2/><PP_BETAX/></IONS>", "PP_BETA.", 2}));

}  // namespace
