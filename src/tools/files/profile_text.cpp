/*
 * Turns the breakpoint notation into profile_breakpoints and writes a profile back as a table.
 * parse_profile first splits the text into items at commas, semicolons and line ends, dropping '#'
 * comments. read_item then cuts each item into unsigned numbers, sign characters and lower-case
 * words, and an item_reader walks them with peek and take. A slope read in one item stays pending
 * until a later frequency ends it. add_point then stores it for the gap before that frequency, so
 * p.slope always has one entry fewer than p.frequency. profile_table_text writes one '#' line and
 * then one "frequency level" row for each breakpoint.
 */
#include "tools/files/profile_text.h"

#include <cctype>
#include <cmath>
#include <vector>

#include "tools/files/numbers.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The words of an item: numbers (unsigned), signs, '-' between two numbers,
// and words (units, "to").
struct token {
  // A sign is its own token, so "-3" is a sign followed by the number 3, and "80-350" is 80, '-',
  // 350.
  enum kind_type { number, sign, word } kind;
  std::string text;  // a word in lower case, for comparing
  double value = 0.0;
  std::string shown;  // as written, for messages
};

// A cursor over one item's tokens: index is the item's 1-based number among all items, blank ones
// included, and text is the item trimmed, both used only for messages.
struct item_reader {
  std::size_t index;
  std::string text;
  std::vector<token> tokens;
  std::size_t at = 0;

  [[noreturn]] void fail(const std::string& what) const {
    throw tool_error("item " + std::to_string(index) + " ('" + text + "'): " + what);
  }
  bool done() const { return at >= tokens.size(); }
  // Null past the last token, so every caller checks the result before reading its kind.
  const token* peek(std::size_t ahead = 0) const {
    return at + ahead < tokens.size() ? &tokens[at + ahead] : nullptr;
  }
  bool peek_word(const char* w, std::size_t ahead = 0) const {
    const token* t = peek(ahead);
    return t && t->kind == token::word && t->text == w;
  }
  // The message names what was wanted and the token found, or says "at the end" when the item ran
  // out.
  double take_number(const char* what) {
    const token* t = peek();
    if (!t || t->kind != token::number) fail(std::string("expected ") + what + (t ? ", not '" + t->shown + "'" : " at the end"));
    ++at;
    return t->value;
  }
  void take_word(const char* w, const char* after) {
    if (!peek_word(w)) {
      const token* t = peek();
      fail(std::string("expected '") + w + "' after " + after + (t ? ", not '" + t->shown + "'" : ""));
    }
    ++at;
  }
};

// A number starts at a digit or '.', takes every digit and point after it, then an exponent only
// when a digit follows the 'e' and its sign. So "2e Hz" gives 2 and the word "e", and "20Hz" gives
// 20 and "hz". A word runs to the next blank.
item_reader read_item(std::size_t index, std::string_view text) {
  item_reader r{index, std::string(text), {}, 0};
  // Trimmed, for messages.
  while (!r.text.empty() && std::isspace(static_cast<unsigned char>(r.text.back()))) r.text.pop_back();
  std::size_t first = 0;
  while (first < r.text.size() && std::isspace(static_cast<unsigned char>(r.text[first]))) ++first;
  r.text.erase(0, first);
  std::size_t i = 0;
  const std::string& s = r.text;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (std::isdigit(c) || c == '.') {
      std::size_t j = i;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
          while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
          j = k;
        }
      }
      token t{token::number, s.substr(i, j - i), 0.0, s.substr(i, j - i)};
      // parse_double turns down texts such as "1.2.3", and the finiteness test turns down one that
      // overflows, such as "1e999", so no infinite breakpoint reaches the table.
      if (!parse_double(t.text, t.value) || !std::isfinite(t.value)) r.fail("'" + t.text + "' is not a number");
      r.tokens.push_back(t);
      i = j;
    } else if (c == '+' || c == '-') {
      r.tokens.push_back({token::sign, std::string(1, s[i]), 0.0, std::string(1, s[i])});
      ++i;
    } else {
      std::size_t j = i;
      while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
      r.tokens.push_back({token::word, lower(s.substr(i, j - i)), 0.0, s.substr(i, j - i)});
      i = j;
    }
  }
  return r;
}

// The unit of a level: the kind it makes the profile, or none.
bool level_unit(const std::string& w, profile_kind& kind) {
  // Matched after lower-casing, so "G^2/Hz" and "g^2/hz" both name a PSD.
  if (w == "g^2/hz" || w == "g2/hz" || w == "g²/hz") {
    kind = profile_kind::psd;
    return true;
  }
  if (w == "g") {
    kind = profile_kind::srs;
    return true;
  }
  return false;
}

bool slope_unit(const std::string& w) { return w == "db/oct" || w == "db/octave"; }

}  // namespace

profile_breakpoints parse_profile(std::string_view text) {
  // The items: split at ',', ';' and line ends, comments removed.
  std::vector<std::string> items;
  {
    std::string current;
    bool comment = false;
    for (const char c : text) {
      // '\r' also ends an item, so a CRLF line end gives an extra empty item, which the loop below
      // skips as blank.
      if (c == '\n' || c == '\r') {
        comment = false;
        items.push_back(current);
        current.clear();
      } else if (comment) {
      } else if (c == '#') {
        comment = true;
      } else if (c == ',' || c == ';') {
        items.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    // The last item, which has no separator after it.
    items.push_back(current);
  }
  profile_breakpoints p;
  std::optional<profile_kind> kind;
  std::optional<double> pending_slope;  // a slope waiting for its end
  // The item that opened the pending slope, named if the profile ends before the slope does.
  std::size_t pending_item = 0;
  std::size_t index = 0;
  // Each frequency must be above 0 and rise. Appending one first closes the pending slope by
  // pushing it, or nullopt when there is none, as the slope of the gap just ended.
  const auto add_point = [&](const item_reader& r, double f, std::optional<double> level) {
    if (!(f > 0.0)) r.fail("a frequency must be above 0 Hz, not " + shortest(f));
    // An item that starts where the one before ended ("... to 2000 Hz,
    // 2000 Hz 0.01 G^2/Hz") names the same breakpoint again.
    if (!p.frequency.empty() && f == p.frequency.back() && !pending_slope) {
      if (level && p.level.back() && *level != *p.level.back()) {
        r.fail("the level at " + shortest(f) + " Hz is given twice: " + shortest(*p.level.back()) + " and " +
               shortest(*level));
      }
      if (level) p.level.back() = level;
      return;
    }
    if (!p.frequency.empty() && !(f > p.frequency.back())) {
      r.fail("the frequencies must increase: " + shortest(f) + " Hz after " + shortest(p.frequency.back()) + " Hz");
    }
    if (!p.frequency.empty()) p.slope.push_back(pending_slope);
    pending_slope.reset();
    p.frequency.push_back(f);
    p.level.push_back(level);
  };
  // Items with tokens only; a profile of blank lines and comments is reported empty.
  std::size_t count = 0;
  for (const std::string& item_text : items) {
    ++index;
    item_reader r = read_item(index, item_text);
    if (r.tokens.empty()) continue;  // a blank item (a blank line, a trailing comma)
    ++count;
    // A leading frequency (or a flat range); an unsigned slope, "0 dB/oct",
    // is a slope, not a frequency.
    if (r.peek() && r.peek()->kind == token::number &&
        !(r.peek(1) && r.peek(1)->kind == token::word && slope_unit(r.peek(1)->text))) {
      const double f1 = r.take_number("a frequency");
      std::optional<double> f2;
      // "80-350 Hz": a '-' followed by a number is a range, not a negative slope.
      if (r.peek() && r.peek()->kind == token::sign && r.peek()->text == "-" && r.peek(1) &&
          r.peek(1)->kind == token::number) {
        ++r.at;
        f2 = r.take_number("the range's upper frequency");
      }
      r.take_word("hz", f2 ? "a range of frequencies" : "a frequency");
      std::optional<double> level;
      // A level, or else an unsigned slope ("20 Hz 0 dB/oct").
      if (r.peek() && r.peek()->kind == token::number &&
          !(r.peek(1) && r.peek(1)->kind == token::word && slope_unit(r.peek(1)->text))) {
        level = r.take_number("a level");
        const token* u = r.peek();
        profile_kind k;
        if (!u || u->kind != token::word || !level_unit(u->text, k)) {
          r.fail("a level needs its unit, G^2/Hz (a PSD) or G (an SRS)" + (u ? ", not '" + u->shown + "'" : std::string()));
        }
        ++r.at;
        if (kind && *kind != k) r.fail("a profile is a PSD (G^2/Hz) or an SRS (G), not both");
        kind = k;
        if (!(*level > 0.0)) r.fail("a level must be above 0");
      } else if (r.peek() && r.peek()->kind == token::sign && r.peek()->text == "-" && r.peek(1) &&
                 r.peek(1)->kind == token::number && r.peek(2) && r.peek(2)->kind == token::word &&
                 !slope_unit(r.peek(2)->text)) {
        r.fail("a level must be above 0");
      }
      if (f2 && !level) r.fail("a range of frequencies needs its level (F1-F2 Hz LEVEL UNIT)");
      if (f2 && !(*f2 > f1)) r.fail("a range runs from the lower frequency to the higher");
      // A range adds two breakpoints at one level. The second gets no slope, so the table runs
      // flat between them.
      add_point(r, f1, level);
      // The flat part: a line between two equal levels.
      if (f2) add_point(r, *f2, level);
    } else if (pending_slope) {
      r.fail("a slope after a slope with no frequency between: end the first with 'to F Hz'");
    }
    // A slope, and the frequency it runs to.
    if (!r.done()) {
      double sign = 1.0;
      if (r.peek()->kind == token::sign) {
        sign = r.peek()->text == "-" ? -1.0 : 1.0;
        ++r.at;
      }
      // Also reached by an item that starts with a level, such as "0.04 G^2/Hz", hence a message
      // naming both.
      const double slope = sign * r.take_number("a level or a slope (+3 dB/oct)");
      const token* u = r.peek();
      if (!u || u->kind != token::word || !slope_unit(u->text)) {
        r.fail("a slope is written in dB/oct" + (u ? std::string(", not '") + u->shown + "'" : std::string()) +
               (u ? "" : " (a level needs a frequency before it: F Hz LEVEL UNIT)"));
      }
      ++r.at;
      // Checked after the unit, so the item's wording is reported first.
      if (p.frequency.empty()) r.fail("a slope needs a frequency to start from (F Hz +3 dB/oct)");
      pending_slope = slope;
      pending_item = index;
      if (r.peek_word("to")) {
        ++r.at;
        const double f = r.take_number("the frequency the slope runs to");
        r.take_word("hz", "a frequency");
        // No level: the table's ends are found from the slope.
        add_point(r, f, std::nullopt);
      }
    }
    if (!r.done()) r.fail("'" + r.peek()->shown + "' after the end of the item");
  }
  // Checked in this order, so a profile that is only an unended slope is reported for its slope
  // and not for its missing level.
  if (count == 0) throw tool_error("the profile is empty: breakpoints like '20 Hz +3 dB/oct, 80-350 Hz 0.04 G^2/Hz'");
  if (pending_slope) {
    throw tool_error("item " + std::to_string(pending_item) +
                     ": the slope runs to no frequency: end it with 'to F Hz' or a breakpoint after it");
  }
  if (!kind) throw tool_error("the profile gives no level: at least one breakpoint needs one (F Hz LEVEL G^2/Hz or G)");
  if (p.frequency.size() < 2) throw tool_error("the profile has one breakpoint: a table needs two at least");
  p.kind = *kind;
  return p;
}

std::string profile_table_text(profile_kind kind, const std::vector<double>& frequency,
                               const std::vector<double>& level, const std::string& note) {
  // The note goes on the header line after the column names. Each level[i] is paired with
  // frequency[i], so level needs at least as many entries as frequency.
  std::string out = kind == profile_kind::psd ? "# frequency_hz psd_g2_per_hz   " : "# natural_frequency_hz srs_g   ";
  out += note;
  out += '\n';
  for (std::size_t i = 0; i < frequency.size(); ++i) {
    out += shortest(frequency[i]);
    out += ' ';
    out += shortest(level[i]);
    out += '\n';
  }
  return out;
}

}  // namespace ondrel::tools
