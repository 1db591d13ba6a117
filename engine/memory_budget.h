// What an evaluation needs of memory, and whether the process can have it:
// a schedule too large for the machine is refused with a message before
// its matrix is allocated, instead of ending the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace plenwick {

// Bytes the evaluation of `tasks` tasks and `links` links needs at its peak:
// the matrix (4 bytes a cell, tasks x tasks cells) and the links' cells.
std::uint64_t evaluation_bytes(std::int64_t tasks, std::int64_t links);

// Where the control group of this process is told: its membership file
// (/proc/self/cgroup) and the mount point of the cgroup file system.
struct CgroupFiles {
  std::filesystem::path membership = "/proc/self/cgroup";
  std::filesystem::path root = "/sys/fs/cgroup";
};

// Bytes the control groups of this process still let it take: for its
// group and every group above it, the lowest of memory.max and memory.high
// (cgroup v2) or memory.limit_in_bytes (v1) less what that group already
// uses (memory.current, memory.usage_in_bytes); the smallest of these.
// Empty when no group sets a limit, or none can be read.
std::optional<std::uint64_t> cgroup_memory_left(const CgroupFiles& files = {});

// Bytes this process may still take: the smallest of what its address-space
// limit leaves, what its control groups leave and the memory the system
// reports available. Empty when none is known.
std::optional<std::uint64_t> memory_within_reach(const CgroupFiles& files = {});

// Why a schedule of `tasks` tasks and `links` links cannot be evaluated here,
// for the user ("its 50000 tasks need about 10.0 GB of memory for the
// evaluation, more than the 7.9 GB this program can have"); empty when it can.
std::string evaluation_memory_problem(std::int64_t tasks, std::int64_t links,
                                      std::optional<std::uint64_t> within_reach = memory_within_reach());

// A byte count as a person reads it: "512 KB", "3.2 MB", "10.0 GB".
std::string readable_bytes(std::uint64_t bytes);

}  // namespace plenwick
