#include "base/option_parser.h"

#include <cstring>

namespace plenwick {

OptionParser::OptionParser(const std::vector<std::string>& args, const char* short_options,
                           const option* long_options)
    // ':' first: a missing value is told apart from an unknown option, and
    // getopt writes no message of its own.
    : short_options_(std::string(":") + short_options), long_options_(long_options) {
  storage_.reserve(args.size() + 1);
  storage_.push_back("plenwick");
  storage_.insert(storage_.end(), args.begin(), args.end());
  for (std::string& arg : storage_) argv_.push_back(arg.data());
  argv_.push_back(nullptr);
  optind = 0;  // a full new scan
  opterr = 0;
}

int OptionParser::next() {
  const int before = optind == 0 ? 1 : optind;
  long_index_ = -1;
  last_ = getopt_long(static_cast<int>(argv_.size()) - 1, argv_.data(), short_options_.c_str(), long_options_,
                      &long_index_);
  value_ = optarg ? optarg : "";
  offending_.clear();
  if (last_ == '?' || last_ == ':') {
    // The argument getopt stopped at: for a long option or the last letter
    // of a group it has moved past it.
    const int at = optind > before && optind - 1 < static_cast<int>(argv_.size()) - 1 ? optind - 1 : optind;
    offending_ = at < static_cast<int>(argv_.size()) - 1 ? argv_[at] : "";
    if (last_ == ':' && offending_.rfind("--", 0) != 0 && optopt != 0) offending_ = std::string("-") + char(optopt);
    const auto equals = offending_.find('=');
    if (last_ == ':' && equals != std::string::npos) offending_.resize(equals);
  }
  return last_;
}

std::string OptionParser::name() const {
  if (long_index_ >= 0) return std::string("--") + long_options_[long_index_].name;
  return std::string("-") + static_cast<char>(last_);
}

std::vector<std::string> OptionParser::operands() const {
  std::vector<std::string> operands;
  for (int i = optind; i < static_cast<int>(argv_.size()) - 1; ++i) operands.emplace_back(argv_[i]);
  return operands;
}

}  // namespace plenwick
