/*
 * Turns the text of the settings file into SupportMailSettings, and finds, installs and loads that
 * file. Loading checks the kind and size of the file, reads it whole and hands the text to one
 * SettingsParser, which goes line by line and then checks the result as a whole. The parser's
 * steps share the settings being filled, the names seen so far and the first problem; a step that
 * returns false ends the parse, so a caller gets complete settings or none. The outer layers put
 * context in front of the problem: the line number where there is one, then the path.
 */
#include "mail/support_core/support_settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <limits>
#include <set>
#include <span>
#include <utility>
#include <sstream>
#include <string_view>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include "mail/support_core/mail_text.h"
#include "base/atomic_file.h"
#include "base/whole_file.h"

namespace plenwick::support {
namespace {

// 65536 bytes. load_support_settings spells this limit out as "64 KiB" in its message, so the two
// must change together.
constexpr std::uintmax_t max_settings_file_size = 64 * 1024;
constexpr const char* settings_file_name = "support-mail.conf";

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// Splits at runs of spaces and tabs, so "a  b" gives two fields and blank text gives none. The
// fields are views into the text behind `s` and last only as long as it does.
std::vector<std::string_view> split_fields(std::string_view s) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (true) {
    pos = s.find_first_not_of(" \t", pos);
    if (pos == std::string_view::npos) break;
    const auto end = s.find_first_of(" \t", pos);
    fields.push_back(s.substr(pos, end == std::string_view::npos ? s.size() - pos : end - pos));
    if (end == std::string_view::npos) break;
    pos = end;
  }
  return fields;
}

bool has_control_characters(std::string_view s) {
  for (char c : s) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as below 0x20
    // without this cast.
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return true;
  }
  return false;
}

// One parse in progress; `fail` records the first problem.
class SettingsParser {
 public:
  // Good for one call per parser: the settings are moved out at the end while the names seen stay
  // behind.
  std::optional<SupportMailSettings> parse(const std::string& text, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
      ++number;
      // getline leaves the CR of a CRLF line end and trim does not take it; after an unquoted
      // value it would be refused as a control character.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!parse_line(trim(line))) {
        error = "line " + std::to_string(number) + ": " + problem_;
        return std::nullopt;
      }
    }
    // Problems found here belong to no single line, so they carry no line number.
    if (!check_complete()) {
      error = problem_;
      return std::nullopt;
    }
    return std::move(settings_);
  }

 private:
  // Returns false so that a step can record its problem and stop in one statement.
  bool fail(std::string problem) {
    problem_ = std::move(problem);
    return false;
  }

  // A '#' starts a comment only at the front of the trimmed line; further on it is part of the
  // value. The first '=' ends the name, so a value may hold more of them: `password_command = tool
  // --key=x` keeps "tool --key=x".
  bool parse_line(std::string_view line) {
    if (line.empty() || line.front() == '#') return true;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return fail("expected \"name = value\"");
    const std::string name(trim(line.substr(0, equals)));
    std::string_view value = trim(line.substr(equals + 1));
    // Quotes keep blanks at the ends of a value: `" a "` gives three characters. Only the outer
    // pair is removed, and there are no escapes inside. The size test refuses a lone quote, which
    // is both first and last character.
    if (!value.empty() && value.front() == '"') {
      if (value.size() < 2 || value.back() != '"') return fail("missing closing double quote");
      value = value.substr(1, value.size() - 2);
    }
    if (has_control_characters(value)) return fail("control characters are not allowed");
    // Handled before the check for repeats, since this name is given once for each row.
    if (name == "provider") return parse_provider(value);
    if (!seen_.insert(name).second && known(name)) return fail(name + " is given twice");
    if (name == "password_command") return set_command(name, value, settings_.password_command);
    if (name == "token_command") return set_command(name, value, settings_.token_command);
    if (std::string* field = text_field(name)) return set_text(name, value, *field);
    return fail("unknown setting \"" + name + "\"");
  }

  bool known(const std::string& name) {
    return name == "password_command" || name == "token_command" || text_field(name) != nullptr;
  }

  // Points into settings_, so the value is written in place; null means the name is no text
  // setting. known() asks here too, so a new text setting needs its entry in this function only.
  std::string* text_field(const std::string& name) {
    if (name == "account_login") return &settings_.account_login;
    if (name == "display_name") return &settings_.display_name;
    if (name == "reply_to_address") return &settings_.reply_to_address;
    if (name == "from_address") return &settings_.from_address;
    if (name == "support_address") return &settings_.support_address;
    return nullptr;
  }

  bool to_mail_text(const std::string& what, std::string_view value, std::string& out) {
    // The conversion gets no practical limit, so that text that is too long reaches the check
    // below and gets its own message. The length that counts is that of the converted text.
    if (!narrow_utf8_for_mail(value, out, std::numeric_limits<std::size_t>::max())) {
      return fail(what + " is not valid UTF-8");
    }
    if (out.size() > mail_text_limit) {
      return fail(what + " is longer than " + std::to_string(mail_text_limit) + " characters");
    }
    return true;
  }

  bool set_text(const std::string& name, std::string_view value, std::string& field) {
    return to_mail_text(name, value, field);
  }

  // Stores the bytes as written, without the mail conversion. As an empty command is refused, an
  // empty token_command in check_complete means that the line is absent.
  bool set_command(const std::string& name, std::string_view value, std::string& field) {
    if (value.empty()) return fail(name + " is empty");
    field = std::string(value);
    return true;
  }

  bool parse_provider(std::string_view value) {
    // With provider_row_count at 4, the fifth row is refused at its own line. Too few rows show
    // only at the end, in check_complete.
    if (settings_.providers.size() == provider_row_count) {
      return fail("more than " + std::to_string(provider_row_count) + " provider rows");
    }
    const auto fields = split_fields(value);
    if (fields.size() != 4 && fields.size() != 5) {
      return fail("a provider row is: domain host port security [password|token|mechanism]");
    }
    // Joins the settings only once its fields have all passed. A row of four fields keeps the
    // defaults: password login and no fixed mechanism.
    ProviderRow row;
    if (!to_mail_text("the provider domain", fields[0], row.domain)) return false;
    if (!to_mail_text("the provider host", fields[1], row.host)) return false;
    if (!parse_port(fields[2], row.port)) return false;
    if (!parse_security(fields[3], row.security)) return false;
    if (fields.size() == 5 && !parse_login(fields[4], row)) return false;
    settings_.providers.push_back(std::move(row));
    return true;
  }

  bool parse_port(std::string_view text, std::uint16_t& port) {
    unsigned long value = 0;
    // Digits only and at most five, so stoul neither throws nor overflows: it sees 99999 at most,
    // which the range check refuses. Signs and blanks, which stoul would accept, stop here.
    // "00465" passes as 465.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos) {
      return fail("port \"" + std::string(text) + "\" is not a number from 1 to 65535");
    }
    value = std::stoul(std::string(text));
    if (value < 1 || value > 65535) {
      return fail("port \"" + std::string(text) + "\" is not a number from 1 to 65535");
    }
    port = static_cast<std::uint16_t>(value);
    return true;
  }

  bool parse_security(std::string_view text, SecurityMode& security) {
    if (text == "starttls") {
      security = SecurityMode::starttls;
    } else if (text == "implicit_tls") {
      security = SecurityMode::implicit_tls;
    } else if (text == "plain") {
      return fail("security \"plain\" would send the password unencrypted; "
                  "use starttls or implicit_tls");
    } else {
      return fail("security \"" + std::string(text) + "\" is not starttls or implicit_tls");
    }
    return true;
  }

  bool parse_login(std::string_view text, ProviderRow& row) {
    if (text == "password") {
      row.login = ProviderLogin::password;
      return true;
    }
    if (text == "token") {
      row.login = ProviderLogin::token;
      return true;
    }
    std::string name;
    // Changes ASCII letters only, whatever the locale: "plain" is looked up as "PLAIN". The row
    // stores the capitals.
    for (const char c : text) name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // The table that holds the name decides between password and token; the row then also keeps
    // the name itself.
    for (const auto& [names, login] : {std::pair{std::span<const std::string_view>(smtp_password_mechanisms),
                                                ProviderLogin::password},
                                      std::pair{std::span<const std::string_view>(smtp_token_mechanisms),
                                                ProviderLogin::token}}) {
      if (std::find(names.begin(), names.end(), name) != names.end()) {
        row.login = login;
        row.mechanism = name;
        return true;
      }
    }
    // Each name is added with ", " in front, and substr(2) drops the first of these: ", A, B"
    // becomes "A, B".
    std::string known;
    for (const auto& mechanism : smtp_password_mechanisms) known += ", " + std::string(mechanism);
    for (const auto& mechanism : smtp_token_mechanisms) known += ", " + std::string(mechanism);
    return fail("login \"" + std::string(text) + "\" is not password, token or a login mechanism (" +
                known.substr(2) + ")");
  }

  bool check_complete() {
    for (const char* required :
         {"account_login", "from_address", "support_address"}) {  // no password_command: the keyring
      if (!seen_.count(required)) return fail(std::string(required) + " is missing");
    }
    if (settings_.providers.size() != provider_row_count) {
      return fail("expected " + std::to_string(provider_row_count) + " provider rows, found " +
                  std::to_string(settings_.providers.size()));
    }
    // Has to wait for the end of the file, because token_command may come after the rows that need
    // it.
    for (const ProviderRow& row : settings_.providers) {
      if (row.login == ProviderLogin::token && settings_.token_command.empty()) {
        return fail("the provider row of " + row.domain + " logs in with a token, but token_command is missing");
      }
    }
    return true;
  }

  SupportMailSettings settings_;
  std::set<std::string> seen_;
  std::string problem_;
};

}  // namespace

std::filesystem::path support_settings_path(const EnvLookup& env, std::string& error) {
  const std::string folder = plenwick::user_config_folder(env);
  if (folder.empty()) {
    error = "no configuration folder: neither XDG_CONFIG_HOME nor HOME is set";
    return {};
  }
  return std::filesystem::path(folder) / "plenwick" / settings_file_name;
}

InstallOutcome install_if_missing(const std::filesystem::path& path, const std::string& content,
                                  std::string& error) {
  std::error_code ec;
  // symlink_status does not follow a link, so even a link to a missing target counts as there and
  // is left alone.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    return InstallOutcome::already_there;
  }
  const auto folder = path.parent_path();
  // True only when this call made the folder, so one that existed keeps its permissions. Of
  // several folders made at once, only the last is narrowed to its owner.
  if (std::filesystem::create_directories(folder, ec)) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  if (ec) {
    error = folder.string() + ": cannot create the folder: " + ec.message();
    return InstallOutcome::failed;
  }
  plenwick::AtomicWrite how;
  how.new_file_mode = 0600;
  // Covers the time between the check above and the write: a file that appears meanwhile is kept
  // and reported as already_there.
  how.replace_existing = false;
  std::string why;
  switch (plenwick::write_file_atomically(path.string(), content, why, how)) {
    case plenwick::WriteOutcome::written:
      return InstallOutcome::installed;
    case plenwick::WriteOutcome::already_there:
      return InstallOutcome::already_there;
    case plenwick::WriteOutcome::failed:
      break;
  }
  error = path.string() + ": " + why;
  return InstallOutcome::failed;
}

std::optional<SupportMailSettings> parse_support_settings(const std::string& text,
                                                          std::string& error) {
  return SettingsParser().parse(text, error);
}

std::optional<SupportMailSettings> load_support_settings(const std::filesystem::path& path,
                                                         std::string& error) {
  std::error_code ec;
  // Follows links, unlike the check in install_if_missing: a link to a regular file is accepted,
  // and one to a missing target counts as no file.
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    error = path.string() + ": the file does not exist";
    return std::nullopt;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = path.string() + ": not a regular file";
    return std::nullopt;
  }
  std::string content;
  try {
    const plenwick::WholeFile file(path.string(), max_settings_file_size);
    if (!file.read()) {
      // The problem text is the only sign of which failure it was, so it is compared with the text
      // for this same limit.
      error = path.string() + ": " +
              (file.problem() == plenwick::problem_too_large(max_settings_file_size) ? "the file is larger than 64 KiB"
                                                                                   : "cannot be read: " + file.problem());
      return std::nullopt;
    }
    content = file.text();
  } catch (const std::bad_alloc&) {
    error = path.string() + ": cannot be read: there is not enough memory";
    return std::nullopt;
  }
  std::string problem;
  auto settings = parse_support_settings(content, problem);
  if (!settings) error = path.string() + ": " + problem;
  return settings;
}

}  // namespace plenwick::support
