/*
 * Builds the SVG markup in one string. Each open pushes its tag on a stack, so close and finish
 * end elements innermost first, while element writes one that is complete at once. Attribute
 * values are escaped or formatted when each SvgAttribute is made, so start_tag copies them
 * unchanged.
 */
#include "tools/plot/svg_writer.h"

#include <charconv>

SvgAttribute::SvgAttribute(std::string_view name, std::string_view text)
    : name(name), value(svg_escape(text)) {}

SvgAttribute::SvgAttribute(std::string_view name, double number)
    : name(name), value(svg_number(number)) {}

void SvgWriter::start_tag(std::string_view tag, SvgAttributes attributes) {
  out_ += '<';
  out_ += tag;
  for (const SvgAttribute& attribute : attributes) {
    out_ += ' ';
    out_ += attribute.name;
    out_ += "=\"";
    out_ += attribute.value;
    out_ += '"';
  }
}

void SvgWriter::open(std::string_view tag, SvgAttributes attributes) {
  start_tag(tag, attributes);
  out_ += ">\n";
  open_.emplace_back(tag);
}

void SvgWriter::close() {
  // A close with no element open writes nothing.
  if (open_.empty()) return;
  out_ += "</" + open_.back() + ">\n";
  open_.pop_back();
}

void SvgWriter::element(std::string_view tag, SvgAttributes attributes, std::string_view text) {
  start_tag(tag, attributes);
  // Empty text gives the self-closing form, as in <line x1="0.00"/>.
  if (text.empty()) {
    out_ += "/>\n";
    return;
  }
  out_ += '>';
  out_ += svg_escape(text);
  out_ += "</";
  out_ += tag;
  out_ += ">\n";
}

std::string SvgWriter::finish() {
  while (!open_.empty()) close();
  return std::move(out_);
}

std::string svg_number(double value) {
  // Room for the longest double in fixed notation.
  char text[400];
  // Fixed notation with two decimals: 3.14159 gives "3.14" and 2 gives "2.00". to_chars writes no
  // terminator, so the string ends at result.ptr.
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  return std::string(text, result.ptr);
}

std::string svg_point_list(const std::vector<SvgPoint>& points) {
  std::string list;
  for (const SvgPoint& point : points) {
    if (!list.empty()) list += ' ';
    list += svg_number(point.x) + ',' + svg_number(point.y);
  }
  return list;
}

std::string svg_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
  }
  return out;
}
