// A later start of the program, for the hand-over tests: claims the bus name
// with the request given on its command line and prints the role it got.
//
//   later_start BUS_NAME PATH ACTIVATE(0|1) TOKEN
#include <cstdio>
#include <string>

#include "session/single_instance.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: later_start BUS_NAME PATH ACTIVATE TOKEN\n");
    return 2;
  }
  const plenwick::StartRequest request{argv[2], std::string(argv[3]) == "1", argv[4]};
  std::string why;
  switch (plenwick::claim_session_instance(argv[1], request, why)) {
    case plenwick::InstanceRole::first: std::printf("first\n"); break;
    case plenwick::InstanceRole::handed_over: std::printf("handed_over\n"); break;
    case plenwick::InstanceRole::alone: std::printf("alone: %s\n", why.c_str()); break;
  }
  return 0;
}
