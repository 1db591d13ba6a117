#include "app/start_arguments.h"

#include <filesystem>
#include <iostream>

#include "model/text_codec.h"

namespace plenwick {
namespace {

// UTF-8 as wide text; a byte that does not start a valid sequence is read as
// Windows-1252, so every path shows as something and keeps its characters.
std::wstring widen_path(const std::string& bytes) {
  std::wstring out;
  for (size_t i = 0; i < bytes.size();) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = b(i);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                  : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t k = 1; length && k < length; ++k) {
      if (i + k >= bytes.size() || (b(i + k) & 0xC0) != 0x80) length = 0;
      else c = (c << 6) | (b(i + k) & 0x3F);
    }
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (length && (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) length = 0;
    if (length == 0) {
      out += widen_byte(lead);
      ++i;
    } else {
      out += static_cast<wchar_t>(c);
      i += length;
    }
  }
  return out;
}

StartArguments bad(std::string why) {
  StartArguments a;
  a.action = StartArguments::Action::bad;
  a.error = std::move(why);
  return a;
}

}  // namespace

std::string start_version_text() { return "plenwick " PLENWICK_VERSION; }

StartArguments parse_start_arguments(const std::vector<std::string>& args) {
  StartArguments result;
  std::vector<std::string> files;
  bool options_done = false;
  for (const std::string& arg : args) {
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      files.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      result.action = StartArguments::Action::help;
      return result;
    } else if (arg == "--version") {
      result.action = StartArguments::Action::version;
      return result;
    } else {
      return bad("unknown option " + arg);
    }
  }
  if (files.size() > 1) return bad("only one schedule file can be given");
  if (files.size() == 1) {
    if (files.front().empty()) return bad("the schedule file name is empty");
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(files.front(), ec);
    if (ec) return bad("cannot make \"" + files.front() + "\" an absolute path: " + ec.message());
    result.schedule_path = widen_path(absolute.lexically_normal().string());
  }
  return result;
}

bool answer_without_window(const StartArguments& args, int& exit_status) {
  switch (args.action) {
    case StartArguments::Action::run:
      return false;
    case StartArguments::Action::help:
      std::cout << kStartUsage << std::flush;
      exit_status = 0;
      return true;
    case StartArguments::Action::version:
      std::cout << start_version_text() << '\n' << std::flush;
      exit_status = 0;
      return true;
    case StartArguments::Action::bad:
      std::cerr << "plenwick: " << args.error << '\n' << kStartUsage;
      exit_status = 2;
      return true;
  }
  return false;
}

}  // namespace plenwick
