// A small writer of SVG elements: attributes are named and their values
// escaped or formatted in one place, so that drawing code says what it draws.
#ifndef RIRAVUVAVU_TOOLS_PLOT_SVG_WRITER_H_
#define RIRAVUVAVU_TOOLS_PLOT_SVG_WRITER_H_

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// A text value is escaped as it is written; a number is a coordinate, written
// with two decimals: far below a pixel, and close enough to the data for a
// reader to take the points back.
struct SvgAttribute {
  SvgAttribute(std::string_view name, std::string_view text);
  SvgAttribute(std::string_view name, const char* text)
      : SvgAttribute(name, std::string_view(text)) {}
  SvgAttribute(std::string_view name, const std::string& text)
      : SvgAttribute(name, std::string_view(text)) {}
  SvgAttribute(std::string_view name, double number);

  std::string_view name;
  std::string value;  // escaped
};

using SvgAttributes = std::initializer_list<SvgAttribute>;

class SvgWriter {
 public:
  // Opens an element that holds others; close() ends the latest one open.
  void open(std::string_view tag, SvgAttributes attributes);
  void close();
  // An element without others inside: empty, or holding the text.
  void element(std::string_view tag, SvgAttributes attributes, std::string_view text = {});
  // The document, with the elements still open closed.
  std::string finish();

 private:
  void start_tag(std::string_view tag, SvgAttributes attributes);

  std::string out_;
  std::vector<std::string> open_;
};

// Points "x,y x,y ..." of a polyline, each coordinate with two decimals.
struct SvgPoint {
  double x;
  double y;
};
std::string svg_point_list(const std::vector<SvgPoint>& points);

// A coordinate's text.
std::string svg_number(double value);

// Text for an attribute or an element: markup characters escaped, and bytes
// outside printable ASCII replaced, since a file name need not be UTF-8.
std::string svg_escape(std::string_view text);

#endif  // RIRAVUVAVU_TOOLS_PLOT_SVG_WRITER_H_
