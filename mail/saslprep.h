// SASLprep (RFC 4013): how a user name or password is prepared before a
// login that computes with it (SCRAM-SHA-256), so that both sides compute
// with the same characters whatever the keyboard produced.
//
// Done here, on UTF-8 text prepared as a query (unassigned code points are
// let through):
//   1. mapping: the non-ASCII spaces of RFC 3454 table C.1.2 become U+0020,
//      the characters "commonly mapped to nothing" of table B.1 go;
//   2. normalisation: Unicode NFKC (GLib's tables);
//   3. prohibition: every character of the tables that RFC 4013 section 2.3
//      names (C.1.2, C.2.1, C.2.2, C.3 to C.9) is refused.
// Left out: the bidirectional check of RFC 3454 section 6 (a right-to-left
// text mixed with left-to-right characters is passed on as it stands; the
// server decides). U+200B ZERO WIDTH SPACE stands in both tables of step 1;
// it is removed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plenwick {

// The prepared text; none, with `problem` saying what kind of character
// stands in the way (never which one, as the text may be a password), when
// the text is not UTF-8, holds a prohibited character or is empty after
// preparation.
std::optional<std::string> saslprep(std::string_view utf8, std::string& problem);

}  // namespace plenwick
