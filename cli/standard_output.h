// Standard output through a buffer that remembers why a write failed, so
// that a full disk or a closed output is reported instead of ignored.
#pragma once

#include <streambuf>
#include <string>
#include <vector>

namespace plenwick::eval {

// While it lives, std::cout writes through it to descriptor 1.
class StandardOutput : public std::streambuf {
 public:
  StandardOutput();
  ~StandardOutput() override;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // Writes out what is buffered; why the output failed, empty when every
  // byte was written.
  std::string finish();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  bool drain();
  std::vector<char> buffer_;
  int error_ = 0;  // errno of the first failed write
  std::streambuf* previous_;
};

}  // namespace plenwick::eval
