#pragma once
// The one way the readers parse an XML file (Quantum ESPRESSO data files, UPF and
// ABINIT PAW data sets) into a property tree. The parser descends one level of
// recursion per nested element, so a file nested deeper than any data file is
// refused before it is parsed, instead of exhausting the stack.

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <string>

//! deepest element nesting a data file may have; real files nest fewer than ten levels
constexpr std::size_t deepestXmlNesting = 256;

//! the deepest element nesting of an XML text; comments, CDATA sections, processing
//! instructions, declarations and quoted attribute values do not count
std::size_t xmlNestingDepth(const std::string& text);

//! the XML file `fileName` as a property tree; throws
//! boost::property_tree::xml_parser_error (naming the file) when it cannot be read, is
//! no XML, or nests elements deeper than deepestXmlNesting
boost::property_tree::ptree readXmlDocument(const std::string& fileName);

//! the number of children of node whose element name begins with name, as the numbered
//! elements "ATOM.1", "ATOM.2", ... all begin with "ATOM."
std::size_t countChildrenNamed(const boost::property_tree::ptree& node, const std::string& name);

//! the element (or attribute, below "<xmlattr>") at path, whose levels are separated by
//! '/' since element names contain dots; each level must be there exactly once, since
//! the readers take these for single values and of two copies the first would be taken
//! in silence. Throws std::runtime_error naming fileName, the level and its count, "where
//! " + once (who writes it once) closing the text, when a level is missing or repeated.
const boost::property_tree::ptree& singleChildAt(const boost::property_tree::ptree& parent, const std::string& path,
                                                 const std::string& fileName, const std::string& once);

//! singleChildAt for a path that may be missing: none then
boost::optional<const boost::property_tree::ptree&> optionalSingleChildAt(const boost::property_tree::ptree& parent,
                                                                         const std::string& path,
                                                                         const std::string& fileName,
                                                                         const std::string& once);
