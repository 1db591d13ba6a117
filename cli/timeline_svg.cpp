/*
 * Draws a snapshot as one SVG document by appending text to a single string. timeline_svg first
 * settles a Layout: row height and font from the number of tasks, the axis's minutes from the
 * known starts and the evaluation time. The write_ functions then take their positions from that
 * Layout, so grid, bars, links and the evaluation line agree. They append in paint order, later
 * shapes lying over earlier ones. The legend comes last and yields the picture's height, which
 * then replaces the placeholders left in the heading.
 */
#include "cli/timeline_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "base/calendar.h"
#include "base/text_codec.h"

namespace plenwick::eval {
namespace {

constexpr double picture_width = 1200;
constexpr double name_left = 12;
constexpr double name_width = 236;
constexpr double plot_left = 260;
// The plot runs from x = 260 to 1172, so it is 912 wide; axis_ticks derives its number of labels
// from that width.
constexpr double plot_right = picture_width - 28;
constexpr double rows_top = 92;

// Writes a coordinate with at most two decimals and no trailing zeros: 12.50 becomes "12.5" and
// 100.00 becomes "100", as the stripping of zeros stops at the point. A tiny negative such as
// -0.001 comes out as "0", not "-0".
std::string num(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", v);
  std::string s = buffer;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// Quotes are escaped as well, so the result fits both element text and attribute values. Text must
// pass through here once only, or the ampersands of the entities would be escaped again.
std::string xml(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// At most `limit` characters of UTF-8 text, the last one an ellipsis when cut.
std::string cut_with_ellipsis(const std::string& utf8, size_t limit) {
  // Counts characters by their first bytes, so a cut never splits one. With a limit of 5, "abcde"
  // is returned whole, while "abcdefg" is cut before its fifth character and becomes "abcd" and
  // the ellipsis. The limit must be at least 1.
  size_t characters = 0, cut = std::string::npos;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (is_utf8_continuation(utf8[i])) continue;
    if (characters == limit - 1) cut = i;
    if (++characters > limit) return utf8.substr(0, cut) + "\u2026";
  }
  return utf8;
}

// Axis steps, from a minute to thousands of years.
enum class Unit { minute, week, month, year };
struct Step {
  Unit unit;
  int64_t count;     // minutes for Unit::minute, else weeks, months or years
  // Used to choose a step, not to place ticks: a month counts as 43830 minutes (30.4375 days) and
  // a year as 525960 (365.25 days).
  double minutes;    // about how long one step is
};
// Must stay in ascending order of minutes, because axis_ticks takes the first step that is coarse
// enough.
constexpr Step axis_steps[] = {
    {Unit::minute, 1, 1},         {Unit::minute, 2, 2},         {Unit::minute, 5, 5},
    {Unit::minute, 10, 10},       {Unit::minute, 15, 15},       {Unit::minute, 30, 30},
    {Unit::minute, 60, 60},       {Unit::minute, 120, 120},     {Unit::minute, 180, 180},
    {Unit::minute, 360, 360},     {Unit::minute, 720, 720},     {Unit::minute, 1440, 1440},
    {Unit::minute, 2880, 2880},   {Unit::week, 1, 10080},       {Unit::week, 2, 20160},
    {Unit::month, 1, 43830},      {Unit::month, 2, 87660},      {Unit::month, 3, 131490},
    {Unit::month, 6, 262980},     {Unit::year, 1, 525960},      {Unit::year, 2, 1051920},
    {Unit::year, 5, 2629800},     {Unit::year, 10, 5259600},    {Unit::year, 20, 10519200},
    {Unit::year, 50, 26298000},   {Unit::year, 100, 52596000},  {Unit::year, 200, 105192000},
    {Unit::year, 500, 262980000}, {Unit::year, 1000, 525960000}, {Unit::year, 2000, 1051920000},
    {Unit::year, 5000, 2629800000.0}};

struct Tick {
  double minute;
  std::string first, second;  // label lines; second may be empty
};

// Rounds down to a multiple of step for negative values too, where plain division would round
// towards zero: -5 with step 3 gives -6. The step must be positive.
int64_t floor_to(int64_t v, int64_t step) { return (v >= 0 ? v / step : -((-v + step - 1) / step)) * step; }

std::vector<Tick> axis_ticks(int32_t year, double lo, double hi, double width) {
  // Allows about one label per 105 units of width, so 8 steps on the plot of 912. An axis of 600
  // minutes would need 10 steps of 60, so it gets steps of 120. The coarsest step remains when
  // none of them fits.
  const int most = std::max(2, static_cast<int>(width / 105));
  const Step* step = &axis_steps[std::size(axis_steps) - 1];
  for (const Step& s : axis_steps) {
    if ((hi - lo) / s.minutes <= most) {
      step = &s;
      break;
    }
  }
  std::vector<double> minutes;
  if (step->unit == Unit::minute) {
    // Ticks are multiples of the step counted from minute 0, which is a midnight, so steps of 60
    // fall on full hours. The first candidate may lie before lo and is skipped: with lo = 70 and
    // step 60, 60 is dropped and 120 is the first tick.
    for (int64_t m = floor_to(static_cast<int64_t>(std::ceil(lo)), step->count); m <= hi; m += step->count)
      if (m >= lo) minutes.push_back(static_cast<double>(m));
  } else if (step->unit == Unit::week) {
    // Mondays, every count-th week counted from a fixed Monday.
    const int64_t base = days_from_civil(year, 1, 2);
    int64_t day = base + static_cast<int64_t>(std::floor(lo / 1440));
    while (((day + 4) % 7 + 7) % 7 != 1) ++day;  // 1970-01-01 was a Thursday
    // Counting weeks from one fixed Monday keeps two-week ticks on the same Mondays wherever the
    // axis begins.
    const int64_t monday0 = days_from_civil(1970, 1, 5);
    while (((day - monday0) / 7) % step->count != 0) day += 7;
    for (; (day - base) * 1440.0 <= hi; day += 7 * step->count) minutes.push_back((day - base) * 1440.0);
  } else {
    const CivilTime start = civil_time(year, lo);
    // Months are numbered through from January of year 0, so that years and months share one loop.
    // May 2026 is 2026 * 12 + 4 = 24316; with a step of 3 it rounds down to 24315, April 2026.
    // With a step of 5 years (60 months) it rounds down to 24300, January 2025.
    int64_t months = start.year * 12 + (start.month - 1);
    const int64_t per = step->unit == Unit::month ? step->count : step->count * 12;
    months = floor_to(months, per);
    for (;; months += per) {
      const CivilTime t{floor_to(months, 12) / 12, static_cast<int>(months - floor_to(months, 12)) + 1, 1, 0, 0};
      // Months and years differ in length, so each tick's minute comes from the calendar and not
      // from adding a fixed step.
      const double m = schedule_minute(year, t);
      if (m > hi) break;
      if (m >= lo) minutes.push_back(m);
    }
  }
  std::vector<Tick> ticks;
  // No real tick has this year, so the first tick counts as a new day and a new year and gets the
  // second line where its step uses one. Later ticks repeat the date or the year only when it
  // changes.
  CivilTime previous{INT64_MIN, 0, 0, 0, 0};
  for (double m : minutes) {
    const CivilTime t = civil_time(year, m);
    const bool new_day = t.year != previous.year || t.month != previous.month || t.day != previous.day;
    const bool new_year = t.year != previous.year;
    char first[48], second[48] = "";
    const char* month = month_abbreviation(t.month);
    const long long y = static_cast<long long>(t.year);
    // Minute steps of a day or more are labelled with dates, like weeks, since their time of day
    // would read 00:00 on each tick.
    if (step->unit == Unit::minute && step->count < 1440) {
      std::snprintf(first, sizeof first, "%02d:%02d", t.hour, t.minute);
      if (new_day) std::snprintf(second, sizeof second, "%d %s %lld", t.day, month, y);
    } else if (step->unit == Unit::minute || step->unit == Unit::week) {
      std::snprintf(first, sizeof first, "%d %s", t.day, month);
      if (new_year) std::snprintf(second, sizeof second, "%lld", y);
    } else if (step->unit == Unit::month) {
      std::snprintf(first, sizeof first, "%s", month);
      if (new_year) std::snprintf(second, sizeof second, "%lld", y);
    } else {
      std::snprintf(first, sizeof first, "%lld", y);
    }
    ticks.push_back({m, first, second});
    previous = t;
  }
  return ticks;
}

std::string diamond(double x, double y, double r) {
  return "M" + num(x) + " " + num(y - r) + " L" + num(x + r) + " " + num(y) + " L" + num(x) + " " + num(y + r) +
         " L" + num(x - r) + " " + num(y) + " Z";
}

std::string span_text(const ScheduleSnapshot& s, const TaskSnapshot& t) {
  switch (t.kind) {
    case SpanKind::anchor:
      return "the first task, at " + format_civil(civil_time(s.beginning_year, 0));
    case SpanKind::range:
      // A range of zero length is worded as one moment instead of "between" two equal times.
      if (t.to == t.from) return "begins at " + format_civil(civil_time(s.beginning_year, t.from));
      return "begins between " + format_civil(civil_time(s.beginning_year, t.from)) + " and " +
             format_civil(civil_time(s.beginning_year, t.to));
    case SpanKind::earliest_only:
      return "begins at " + format_civil(civil_time(s.beginning_year, t.from)) +
             " at the earliest; its latest start is not known";
    case SpanKind::none:
      return "no start known: no chain of links leads to it from the first task";
  }
  return {};
}

// Tells whether the evaluation time lies on the axis or beyond one of its ends; in the latter
// cases its line is pinned to that edge of the plot.
enum class NowPlace { inside, before, after };

constexpr double now_font = 11;
constexpr double picture_margin = 6;

// About how wide a label is drawn, on the wide side: digits and most
// letters of the sans-serif fonts used take 0.55 to 0.64 of the font size.
double label_width(const std::string& utf8, double font) {
  double characters = 0;
  for (const char c : utf8)
    if (!is_utf8_continuation(c)) ++characters;
  return characters * font * 0.68;
}

struct NowLabel {
  std::string text;
  const char* anchor;  // text-anchor
  double x;
};

// The label of the evaluation time at the line's x: centred under it, or
// beginning or ending at it where a centred label would leave the picture.
// A time beyond the axis gets an arrow that points the way it lies.
NowLabel now_label(NowPlace place, const std::string& evaluated_at, double line_x) {
  if (place == NowPlace::after) return {"now: " + evaluated_at + " \u2192", "end", line_x};
  if (place == NowPlace::before) return {"\u2190 now: " + evaluated_at, "start", line_x};
  NowLabel label{"now " + evaluated_at, "middle", line_x};
  // A label such as "now 2026-01-02 00:00" has 20 characters and counts as 20 * 11 * 0.68 = 149.6
  // wide. Centred, it would pass the right margin at 1194 once the line is beyond x = 1119.2, and
  // from there on it ends at the line instead.
  const double half = label_width(label.text, now_font) / 2;
  if (line_x - half < picture_margin) label.anchor = "start", label.x = std::max(line_x, picture_margin);
  else if (line_x + half > picture_width - picture_margin)
    label.anchor = "end", label.x = std::min(line_x, picture_width - picture_margin);
  return label;
}

// Black or white, whichever reads better on the given "#rrggbb" colour.
const char* ink_on(const char* colour) {
  // Skips the "#" and reads the six hex digits as one number. "#e69f00" has a weighted brightness
  // of about 162 and gets black, "#3d7bd9" about 115 and gets white.
  const long rgb = std::strtol(colour + 1, nullptr, 16);
  const double luminance = 0.299 * ((rgb >> 16) & 0xFF) + 0.587 * ((rgb >> 8) & 0xFF) + 0.114 * (rgb & 0xFF);
  return luminance > 150 ? "#000000" : "#ffffff";
}

// Where everything of the picture lies: the rows' height and text, and the
// minutes the axis shows.
struct Layout {
  size_t tasks = 0;
  double row = 24;
  double rows_bottom = 0;
  double font = 12;
  // A name and a state letter are written on each row whose index is a multiple of this.
  size_t label_every = 1;
  size_t name_chars = 0;
  double lo = 0, hi = 0;  // minutes at the axis's ends
  NowPlace now_place = NowPlace::inside;

  // Valid after lay_out_minutes has run: until then lo and hi are equal and the division has no
  // meaning.
  double x(double minute) const { return plot_left + (minute - lo) / (hi - lo) * (plot_right - plot_left); }
  double row_middle(size_t i) const { return rows_top + (static_cast<double>(i) + 0.5) * row; }
  // Never thinner than 2, so that bars stay visible on the lowest rows.
  double bar() const { return std::max(2.0, row * 0.62); }
  // The half width of the diamond that marks a start at one minute.
  double diamond_radius() const { return std::max(2.5, bar() / 2 + 1); }
  double now_x(double now) const {
    return now_place == NowPlace::before ? plot_left : now_place == NowPlace::after ? plot_right : x(now);
  }
};

// The rows: lower and smaller text as the tasks grow many, every name shown
// while the rows are high enough for it.
void lay_out_rows(Layout& l, size_t n) {
  l.tasks = n;
  // Up to 66 tasks get the full 24 units each, more share about 1600, and from 400 on a row stays
  // at 4 and the picture grows instead. Zero tasks are handled apart because of the division, and
  // the next line still leaves room for one row.
  l.row = n == 0 ? 24 : std::clamp(1600.0 / static_cast<double>(n), 4.0, 24.0);
  l.rows_bottom = rows_top + l.row * static_cast<double>(std::max<size_t>(n, 1));
  l.font = std::clamp(l.row * 0.72, 7.0, 12.0);
  // With 100 tasks a row is 16 high and the font 11.52, so each row has its label. With 400 the
  // row is 4 and the font stays at its minimum of 7, so (7 + 1) / 4 gives every second row.
  l.label_every = static_cast<size_t>(std::ceil((l.font + 1) / l.row));
  l.name_chars = static_cast<size_t>(name_width / (l.font * 0.58));
}

// The minutes shown: every known start, and the evaluation time when it
// lies near them. One farther away than the schedule is long would shrink
// the schedule on the axis: it is marked at the edge instead.
void lay_out_minutes(Layout& l, const ScheduleSnapshot& s) {
  // The evaluation time stands in for a schedule without any known start. Otherwise the first
  // start found replaces both values, so that the time does not stretch the range before its
  // distance is judged.
  double lo = s.now, hi = s.now;
  bool any_start = false;
  for (const TaskSnapshot& t : s.tasks) {
    if (t.kind == SpanKind::none) continue;
    lo = any_start ? std::min(lo, t.from) : t.from;
    hi = any_start ? std::max(hi, t.to) : t.to;
    any_start = true;
  }
  if (any_start) {
    // For starts from 0 to 1000 the reach is 1000: an evaluation at 1500 extends the axis to 1500,
    // one at 2500 is marked as after and leaves the axis alone. A very short schedule still has a
    // reach of 60 minutes.
    const double reach = std::max(hi - lo, 60.0);
    if (s.now < lo - reach) l.now_place = NowPlace::before;
    else if (s.now > hi + reach) l.now_place = NowPlace::after;
    else lo = std::min(lo, s.now), hi = std::max(hi, s.now);
  }
  // At least an hour is shown, centred on what there is, which also keeps hi above lo for the
  // division in x. A single start at 0 evaluated at 0 gives -30 to 30, and the padding makes it
  // -31.8 to 31.8.
  if (hi - lo < 60) {
    const double middle = (lo + hi) / 2;
    lo = middle - 30, hi = middle + 30;
  }
  const double pad = (hi - lo) * 0.03;
  l.lo = lo - pad, l.hi = hi + pad;
}

// The document's head, the shared definitions and the caption. The
// picture's height stands as "@H@" until the legend has found it.
void write_heading(std::string& o, const ScheduleSnapshot& s, const std::string& evaluated_at) {
  const size_t n = s.tasks.size();
  o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  o += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + num(picture_width) + "\" height=\"@H@\" viewBox=\"0 0 " + num(picture_width) + " @H@" +
       "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
  // Schedule text goes through display_utf8 first, which gives valid UTF-8 without control
  // characters, many of which XML does not allow, and then through xml for the markup characters.
  o += "<title>" + xml(display_utf8(s.file)) + "</title>\n";
  o += "<defs>\n"
       "<marker id=\"arrow\" viewBox=\"0 0 8 8\" refX=\"8\" refY=\"4\" markerWidth=\"5\" markerHeight=\"5\" "
       "orient=\"auto\"><path d=\"M0 0 L8 4 L0 8 Z\" fill=\"#555555\"/></marker>\n"
       "<pattern id=\"no-bounds\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
       "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#ffffff\"/>"
       "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"#bbbbbb\" stroke-width=\"2\"/></pattern>\n"
       "</defs>\n";
  o += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  o += "<text x=\"" + num(name_left) + "\" y=\"26\" font-size=\"17\" font-weight=\"bold\">" +
       xml(display_utf8(std::filesystem::path(s.file).filename().string())) + "</text>\n";
  o += "<text x=\"" + num(name_left) + "\" y=\"46\" font-size=\"12\" fill=\"#444444\">" + std::to_string(n) +
       (n == 1 ? " task" : " tasks") + ", " + std::to_string(s.links.size()) +
       (s.links.size() == 1 ? " link" : " links") + "; beginning year " + std::to_string(s.beginning_year) +
       "; evaluated at " + xml(evaluated_at) + " (schedule minute " + exact_number(s.now) + ")</text>\n";
}

// The rows' stripes, the plot's frame, the axis grid and its labels.
void write_axis(std::string& o, const Layout& l, int32_t beginning_year) {
  // Stripes are left out on rows lower than 8.
  if (l.row >= 8) {
    for (size_t i = 1; i < l.tasks; i += 2)
      o += "<rect x=\"" + num(name_left) + "\" y=\"" + num(rows_top + static_cast<double>(i) * l.row) +
           "\" width=\"" + num(plot_right - name_left) + "\" height=\"" + num(l.row) + "\" fill=\"#f4f5f7\"/>\n";
  }
  o += "<rect x=\"" + num(plot_left) + "\" y=\"" + num(rows_top) + "\" width=\"" + num(plot_right - plot_left) +
       "\" height=\"" + num(l.rows_bottom - rows_top) + "\" fill=\"none\" stroke=\"#c8c8c8\"/>\n";
  o += "<g id=\"axis\" font-size=\"11\" fill=\"#333333\" text-anchor=\"middle\">\n";
  for (const Tick& t : axis_ticks(beginning_year, l.lo, l.hi, plot_right - plot_left)) {
    const std::string tx = num(l.x(t.minute));
    // A single label line sits 8 above the plot. When there is a second one, it takes that place
    // and the first moves up to 22.
    o += "<g class=\"tick\" data-minute=\"" + exact_number(t.minute) + "\"><line x1=\"" + tx + "\" y1=\"" +
         num(rows_top - 4) + "\" x2=\"" + tx + "\" y2=\"" + num(l.rows_bottom) +
         "\" stroke=\"#e1e1e1\"/><text x=\"" + tx + "\" y=\"" + num(rows_top - (t.second.empty() ? 8 : 22)) +
         "\">" + xml(t.first) + "</text>";
    if (!t.second.empty())
      o += "<text x=\"" + tx + "\" y=\"" + num(rows_top - 8) + "\" fill=\"#666666\">" + xml(t.second) + "</text>";
    o += "</g>\n";
  }
  o += "</g>\n";
}

// Task i's mark: a bar from its earliest to its latest start, an open bar
// from its earliest start, or a hatched row without bounds.
void write_bar(std::string& o, const Layout& l, const TaskSnapshot& t, size_t i) {
  const double y = l.row_middle(i);
  const double bar = l.bar();
  const char* colour = state_colour(t.rule);
  // Begins with the quote that closes the attribute before it, so it must directly follow a value
  // left open, as the width is in both uses below.
  const std::string common = "\" y=\"" + num(y - bar / 2) + "\" height=\"" + num(bar) + "\" fill=\"" + colour +
                             "\" data-rule=\"" + std::to_string(static_cast<int>(t.rule)) + "\"";
  switch (t.kind) {
    case SpanKind::anchor:
    case SpanKind::range: {
      const double x1 = l.x(t.from), x2 = l.x(t.to);
      // The anchor has from and to at 0, so its rect has no width and is not drawn; it still
      // carries the data attributes, and the diamond makes the start visible.
      o += "<rect class=\"bar\" id=\"bar-" + std::to_string(i) + "\" x=\"" + num(x1) + "\" width=\"" +
           num(x2 - x1) + common + " data-earliest=\"" + exact_number(t.from) + "\" data-latest=\"" +
           exact_number(t.to) + "\" rx=\"" + num(std::min(3.0, bar / 4)) + "\"/>";
      if (x2 - x1 < 3) {  // a start at one minute: a diamond shows it
        o += "<path d=\"" + diamond(x1, y, l.diamond_radius()) + "\" fill=\"" + colour +
             "\" stroke=\"#333333\" stroke-width=\"0.5\"/>";
      }
      break;
    }
    case SpanKind::earliest_only:
      // The faint bar runs to the plot's right edge because no end is known; the solid diamond
      // marks the one bound there is.
      o += "<rect class=\"open-bar\" id=\"bar-" + std::to_string(i) + "\" x=\"" + num(l.x(t.from)) +
           "\" width=\"" + num(plot_right - l.x(t.from)) + common + " fill-opacity=\"0.3\" data-earliest=\"" +
           exact_number(t.from) + "\"/><path d=\"" + diamond(l.x(t.from), y, l.diamond_radius()) +
           "\" fill=\"" + colour + "\" stroke=\"#333333\" stroke-width=\"0.5\"/>";
      break;
    case SpanKind::none:
      // Inset by 1 on both sides so that the hatching does not cover the plot's frame.
      o += "<rect class=\"no-bounds\" x=\"" + num(plot_left + 1) + "\" y=\"" + num(y - bar / 2) +
           "\" width=\"" + num(plot_right - plot_left - 2) + "\" height=\"" + num(bar) +
           "\" fill=\"url(#no-bounds)\"/>";
      if (l.row >= 10)
        o += "<text x=\"" + num(plot_left + 8 + l.font * 1.4) + "\" y=\"" + num(y + l.font * 0.36) +
             "\" font-size=\"" + num(l.font) + "\" font-style=\"italic\" fill=\"#555555\">no bounds</text>";
      break;
  }
}

// The state's letter, so that it does not rest on colour alone: inside a
// bar wide enough for it, else beside the mark on the side with room.
void write_state_letter(std::string& o, const Layout& l, const TaskSnapshot& t, size_t i) {
  const double y = l.row_middle(i);
  const double letter = l.font * 0.8;
  // These values hold for a task without bounds, whose letter goes to the left edge of the plot,
  // over the hatching.
  double left = plot_left + 1, right = plot_left + 1;
  bool solid = false;
  if (t.kind == SpanKind::anchor || t.kind == SpanKind::range) {
    left = l.x(t.from), right = l.x(t.to);
    // The letter goes inside when the bar holds it with 3 units on either side: at font 12 it
    // counts as 9.6 wide, so the bar must be at least 15.6.
    solid = right - left >= letter + 6;
    // The bar is replaced by the extent of its diamond. The order matters: right is measured from
    // the left that has just been moved.
    if (right - left < 3) left -= l.diamond_radius(), right = left + 2 * l.diamond_radius();
  } else if (t.kind == SpanKind::earliest_only) {
    left = l.x(t.from) - l.diamond_radius(), right = l.x(t.from) + l.diamond_radius();
  }
  double lx = right + 3;
  const char* anchor = "start";
  const char* ink = "#222222";
  // Inside a bar the ink depends on the bar's colour; beside a mark it is dark on the page. A
  // letter that would pass the plot's right edge goes to the left of the mark and ends there.
  if (solid) lx = left + 3, ink = ink_on(state_colour(t.rule));
  else if (lx + letter > plot_right) lx = left - 3, anchor = "end";
  o += "<text class=\"state-letter\" x=\"" + num(lx) + "\" y=\"" + num(y + l.font * 0.36) + "\" font-size=\"" +
       num(l.font) + "\" font-weight=\"bold\" fill=\"" + ink + "\" text-anchor=\"" + anchor + "\">" +
       xml(state_letter(t.rule)) + "</text>";
}

// One task's row: its name (on every label_every-th row), its mark and its
// state's letter, with the whole as a tooltip.
void write_task_row(std::string& o, const Layout& l, const ScheduleSnapshot& s, size_t i) {
  const TaskSnapshot& t = s.tasks[i];
  const std::string name = display_utf8(t.name);
  const bool labelled = i % l.label_every == 0;
  // The title element applies to the whole group, so rows without a written name still show name,
  // span and state as a tooltip.
  o += "<g class=\"task\" id=\"task-" + std::to_string(i) + "\"><title>" + xml(name) + ": " +
       xml(span_text(s, t)) + "; " + xml(status_text(t)) + "</title>";
  if (labelled) {
    // The name is cut before it is escaped, so an entity such as "&amp;" counts as one character
    // and cannot be split. The shift of 0.36 of the font size puts the baseline below the row's
    // middle, which centres the text by eye.
    o += "<text x=\"" + num(name_left + 4) + "\" y=\"" + num(l.row_middle(i) + l.font * 0.36) + "\" font-size=\"" +
         num(l.font) + "\">" + xml(cut_with_ellipsis(name, std::max<size_t>(l.name_chars, 4))) + "</text>";
  }
  write_bar(o, l, t, i);
  if (labelled) write_state_letter(o, l, t, i);
  o += "</g>\n";
}

// Links: from a task's first possible start to its next task's.
void write_links(std::string& o, const Layout& l, const ScheduleSnapshot& s) {
  o += "<g id=\"links\" stroke=\"#555555\" stroke-width=\"0.8\" stroke-opacity=\"0.55\" fill=\"none\">\n";
  for (const LinkSnapshot& link : s.links) {
    // A link needs two different listed tasks, and the next check needs a span for both, since a
    // task without one has no x to draw from.
    if (!link.from || !link.to || *link.from == *link.to) continue;
    const auto from = static_cast<size_t>(*link.from), to = static_cast<size_t>(*link.to);
    const TaskSnapshot &a = s.tasks[from], &b = s.tasks[to];
    if (a.kind == SpanKind::none || b.kind == SpanKind::none) continue;
    o += "<line x1=\"" + num(l.x(a.from)) + "\" y1=\"" + num(l.row_middle(from)) + "\" x2=\"" + num(l.x(b.from)) +
         "\" y2=\"" + num(l.row_middle(to)) + "\" marker-end=\"url(#arrow)\"/>\n";
  }
  o += "</g>\n";
}

// The evaluation time, its label wholly inside the picture.
void write_now(std::string& o, const Layout& l, double now, const std::string& evaluated_at) {
  const double now_x = l.now_x(now);
  const std::string nx = num(now_x);
  const NowLabel now_text = now_label(l.now_place, evaluated_at, now_x);
  // The group keeps the true minute even when the line is pinned to an edge, where its x no longer
  // corresponds to that minute.
  o += "<g id=\"now\" data-minute=\"" + exact_number(now) + "\"";
  if (l.now_place != NowPlace::inside)
    o += std::string(" data-outside=\"") + (l.now_place == NowPlace::before ? "before" : "after") + "\"";
  o += "><line x1=\"" + nx + "\" y1=\"" + num(rows_top - 2) + "\" x2=\"" + nx + "\" y2=\"" + num(l.rows_bottom + 4) +
       "\" stroke=\"#d7263d\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\"/><text x=\"" + num(now_text.x) + "\" y=\"" +
       num(l.rows_bottom + 16) + "\" font-size=\"" + num(now_font) + "\" fill=\"#d7263d\" text-anchor=\"" + now_text.anchor +
       "\">" + xml(now_text.text) + "</text></g>\n";
}

// The legend from `top` down, its items in lines that fit the picture;
// returns the picture's height below it.
double write_legend(std::string& o, double top) {
  o += "<g id=\"legend\" font-size=\"11\" fill=\"#333333\">\n";
  double lx = name_left, ly = top;
  const auto item = [&](const std::string& swatch, const std::string& label) {
    // Estimates the item's width from its label: "going on" has 8 characters, so 28 + 8 * 5.9 =
    // 75.2. size() counts bytes, which equals characters here because the labels are plain ASCII.
    const double w = 28 + static_cast<double>(label.size()) * 5.9;
    // Wraps before the item is placed. The lambda changes lx and ly of the function, so after the
    // last item ly is the top of the last line, which the closing sentence and the returned height
    // build on.
    if (lx + w > picture_width - 12) lx = name_left, ly += 20;
    o += "<g transform=\"translate(" + num(lx) + " " + num(ly) + ")\">" + swatch + "<text x=\"20\" y=\"10\">" +
         xml(label) + "</text></g>\n";
    lx += w + 14;
  };
  for (Rule rule : {Rule::must_begin_now, Rule::must_begin_before_latest, Rule::going_on, Rule::may_be_going_on,
                    Rule::begins_later, Rule::past, Rule::unknown, Rule::unset})
    item("<rect class=\"swatch\" data-rule=\"" + std::to_string(static_cast<int>(rule)) +
             "\" width=\"14\" height=\"12\" rx=\"2\" fill=\"" + state_colour(rule) +
             "\"/><text class=\"swatch-letter\" data-rule=\"" + std::to_string(static_cast<int>(rule)) +
             "\" x=\"7\" y=\"10\" font-weight=\"bold\" text-anchor=\"middle\" fill=\"" + ink_on(state_colour(rule)) +
             "\">" + xml(state_letter(rule)) + "</text>",
         state_description(rule));
  item("<rect width=\"14\" height=\"12\" fill=\"url(#no-bounds)\" stroke=\"#bbbbbb\"/>", "no bounds");
  item("<rect width=\"14\" height=\"12\" fill=\"#9a9a9a\" fill-opacity=\"0.3\"/>", "latest start not known");
  item("<line x1=\"7\" y1=\"-1\" x2=\"7\" y2=\"13\" stroke=\"#d7263d\" stroke-width=\"1.5\" "
       "stroke-dasharray=\"4 2\"/>",
       "evaluation time");
  item("<line x1=\"0\" y1=\"6\" x2=\"14\" y2=\"6\" stroke=\"#555555\" marker-end=\"url(#arrow)\"/>",
       "link to the next task");
  o += "<text x=\"" + num(name_left) + "\" y=\"" + num(ly + 30) +
       "\" fill=\"#666666\">Bars run from the earliest to the latest start of each task.</text>\n";
  o += "</g>\n";
  return ly + 44;
}

}  // namespace

// Bars, letters and legend take their colour from here, so they cannot disagree. Each value must
// keep the form "#rrggbb", because ink_on parses it.
const char* state_colour(Rule rule) {
  switch (rule) {
    case Rule::must_begin_before_latest: return "#e69f00";
    case Rule::going_on: return "#2e9e44";
    case Rule::may_be_going_on: return "#9bd06b";
    case Rule::must_begin_now: return "#d7263d";
    case Rule::past: return "#9a9a9a";
    case Rule::begins_later: return "#3d7bd9";
    case Rule::unknown: return "#8e63c4";
    case Rule::unset: break;
  }
  return "#d0d0d0";
}

// One character per state, different for each, as write_state_letter reserves the width of a
// single letter.
const char* state_letter(Rule rule) {
  switch (rule) {
    case Rule::must_begin_before_latest: return "B";
    case Rule::going_on: return "G";
    case Rule::may_be_going_on: return "M";
    case Rule::must_begin_now: return "N";
    case Rule::past: return "P";
    case Rule::begins_later: return "L";
    case Rule::unknown: return "?";
    case Rule::unset: break;
  }
  return "-";
}

std::string timeline_svg(const ScheduleSnapshot& s, const std::string& evaluated_at) {
  Layout layout;
  lay_out_rows(layout, s.tasks.size());
  lay_out_minutes(layout, s);

  std::string o;
  // An estimate to spare reallocations; the string grows beyond it when names or links need more.
  o.reserve(4096 + s.tasks.size() * 600);
  write_heading(o, s, evaluated_at);
  // The two minutes and their x positions let a reader of the picture turn any x in the plot back
  // into a schedule minute.
  o += "<g id=\"plot\" data-minute-lo=\"" + exact_number(layout.lo) + "\" data-minute-hi=\"" +
       exact_number(layout.hi) + "\" data-x-lo=\"" + num(plot_left) + "\" data-x-hi=\"" + num(plot_right) + "\">\n";
  write_axis(o, layout, s.beginning_year);
  // Links are drawn after all rows and the evaluation line after the links, so neither is hidden
  // by bars.
  for (size_t i = 0; i < s.tasks.size(); ++i) write_task_row(o, layout, s, i);
  write_links(o, layout, s);
  write_now(o, layout, s.now, evaluated_at);
  o += "</g>\n";
  const std::string height = num(write_legend(o, layout.rows_bottom + 28));
  o += "</svg>\n";
  // The placeholders stand before any text taken from the schedule, so find meets them first even
  // if a file or task name holds the same characters. The height contains no "@", so the second
  // round finds the second placeholder.
  for (int k = 0; k < 2; ++k) o.replace(o.find("@H@"), 3, height);  // both in the <svg> line
  return o;
}

}  // namespace plenwick::eval
