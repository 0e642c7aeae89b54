/*
 * Reads an XML file into a Boost property tree, with checks before the parser sees the text.
 * readXmlDocument opens the file, reads it whole with wholeFile, refuses a NUL byte and any
 * nesting deeper than deepestXmlNesting (measured by xmlNestingDepth), then parses the text from
 * memory. countChildrenNamed, optionalSingleChildAt and singleChildAt then look values up in the
 * finished tree by prefix or by a '/'-separated path. Lookup throws when a level of the path is
 * repeated, and singleChildAt also throws when one is missing.
 */
#include <algorithm>
#include "IO/xmlDocument.h"

#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "IO/inputFiles.h"

namespace {

//! position just after the first occurrence of `closing` in text at or after from;
//! the text's end when there is none
std::size_t after(const std::string& text, std::size_t from, const char* closing) {
  // If `closing` is absent, the returned end of text stops the caller's scan instead of restarting
  // it at npos.
  const std::size_t found = text.find(closing, from);
  return found == std::string::npos ? text.size() : found + std::strlen(closing);
}

// compare clips the length to what remains of text, so a prefix that runs past the end never
// matches.
bool startsWith(const std::string& text, std::size_t at, const char* prefix) {
  return text.compare(at, std::strlen(prefix), prefix) == 0;
}

//! the rest of an open file; read in one piece where its length is known, since data sets run
//! to megabytes and a growing copy of them costs more than parsing them
std::string wholeFile(std::ifstream& file) {
  // The fast path needs a seekable stream: tellg and seekg both succeed and the end lies after the
  // start.
  std::string text;
  const std::ifstream::pos_type start = file.tellg();
  if (start != std::ifstream::pos_type(-1) && file.seekg(0, std::ios::end)) {
    const std::ifstream::pos_type end = file.tellg();
    file.seekg(start);
    if (end != std::ifstream::pos_type(-1) && end > start && file) {
      text.resize(static_cast<std::size_t>(end - start));
      file.read(&text[0], static_cast<std::streamsize>(text.size()));
      // gcount trims the string when fewer bytes arrive than the size promised, so no zero padding
      // is left behind.
      text.resize(static_cast<std::size_t>(file.gcount()));
    }
  }
  // The eof and fail flags from a short read are dropped so that peek can still look for more,
  // while badbit survives for readXmlDocument to report.
  file.clear(file.rdstate() & std::ios::badbit);
  // what a file that has grown since holds beyond, or all of one whose length is unknown
  if (!file.bad() && file.peek() != std::ifstream::traits_type::eof()) {
    std::ostringstream rest;
    rest << file.rdbuf();
    text += rest.str();
  }
  return text;
}

}  // namespace

// Counts with a running depth; each start tag not closed with "/>" raises it, and each end tag
// lowers it. For example "<a><b/><c></c></a>" reaches depth 2 (a, then c), so the result is 2.
std::size_t xmlNestingDepth(const std::string& text) {
  std::size_t depth = 0, deepest = 0;
  std::size_t p = text.find('<');
  while (p != std::string::npos && p < text.size()) {
    if (startsWith(text, p, "<!--")) {
      p = after(text, p + 4, "-->");
    } else if (startsWith(text, p, "<![CDATA[")) {
      p = after(text, p + 9, "]]>");
    } else if (startsWith(text, p, "<?")) {
      p = after(text, p + 2, "?>");
    } else if (startsWith(text, p, "<!")) {
      p = after(text, p + 2, ">");
    } else if (startsWith(text, p, "</")) {
      // A stray end tag at depth 0 leaves the depth at 0 instead of wrapping the unsigned counter.
      if (depth > 0) --depth;
      p = after(text, p + 2, ">");
    } else {
      // a start tag: its end is the first '>' outside quoted attribute values
      char quote = 0;
      std::size_t q = p + 1;
      for (; q < text.size(); ++q) {
        const char c = text[q];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      // q is the '>' that ends the tag, so text[q - 1] == '/' marks "<b/>". An unterminated tag (q
      // at the end) still counts as one level.
      const bool empty = q < text.size() && text[q - 1] == '/';
      if (!empty && ++depth > deepest) deepest = depth;
      p = q + 1;
    }
    // Once p lies beyond the text, no search is made and the loop ends.
    if (p < text.size()) p = text.find('<', p);
  }
  return deepest;
}

boost::property_tree::ptree readXmlDocument(const std::string& fileName) {
  namespace xml = boost::property_tree::xml_parser;
  std::ifstream file = openInputFile(fileName, std::ios::binary);
  if (!file) throw xml::xml_parser_error("cannot open file", fileName, 0);
  const std::string text = wholeFile(file);
  if (file.bad()) throw xml::xml_parser_error("cannot read file", fileName, 0);
  // No XML document holds a NUL byte; one saved as UTF-16 holds one beside each letter, and its
  // tags, read byte by byte, would be taken for others.
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) {
    const auto line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n')) + 1;
    throw xml::xml_parser_error("line " + std::to_string(line) + " holds a NUL byte, which no XML text holds (a file "
                                "saved as UTF-16, or a damaged one); save it as plain text (ASCII or UTF-8)",
                                fileName, line);
  }
  const std::size_t depth = xmlNestingDepth(text);
  if (depth > deepestXmlNesting) {
    throw xml::xml_parser_error("elements nested " + std::to_string(depth) + " levels deep, more than the " +
                                    std::to_string(deepestXmlNesting) + " any data file has",
                                fileName, 0);
  }
  // The parser reads the text already in memory, so the file is read only once.
  boost::iostreams::stream<boost::iostreams::array_source> stream(text.data(), text.size());
  boost::property_tree::ptree document;
  try {
    xml::read_xml(stream, document);
  } catch (const xml::xml_parser_error& error) {
    // The parser's message and line are kept, and fileName is attached so that the error names the
    // file.
    throw xml::xml_parser_error(error.message(), fileName, error.line());
  }
  return document;
}

std::size_t countChildrenNamed(const boost::property_tree::ptree& node, const std::string& name) {
  std::size_t count = 0;
  for (const auto& child : node) {
    // Only the start of the key is compared, so with name "ATOM." the keys "ATOM.1" and "ATOM.12"
    // both count, and so does "ATOM." itself.
    if (child.first.compare(0, name.size(), name) == 0) ++count;
  }
  return count;
}

boost::optional<const boost::property_tree::ptree&> optionalSingleChildAt(const boost::property_tree::ptree& parent,
                                                                         const std::string& path,
                                                                         const std::string& fileName,
                                                                         const std::string& once) {
  const boost::property_tree::ptree* level = &parent;
  // This is true while the current level is "<xmlattr>", so that the next name is reported as an
  // attribute. For "pp_header/<xmlattr>/z_valence", a repeated z_valence is called "attribute
  // z_valence".
  bool attribute = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Each level is counted before it is entered, so a duplicate is caught at the shallowest level
    // where it occurs.
    const std::size_t copies = level->count(name);
    if (copies == 0) return boost::none;
    if (copies > 1) {
      throw std::runtime_error(fileName + ": " + (attribute ? "attribute " : "element ") + name + " (of " + path +
                               ") is given " + std::to_string(copies) + " times, where " + once);
    }
    attribute = name == "<xmlattr>";
    level = &level->find(name)->second;
    if (slash == std::string::npos) return *level;
    start = slash + 1;
  }
}

const boost::property_tree::ptree& singleChildAt(const boost::property_tree::ptree& parent, const std::string& path,
                                                 const std::string& fileName, const std::string& once) {
  const boost::optional<const boost::property_tree::ptree&> child = optionalSingleChildAt(parent, path, fileName, once);
  if (!child) throw std::runtime_error(fileName + ": element " + path + " is missing");
  return *child;
}
