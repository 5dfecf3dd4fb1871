// The families of cases of mm_map_bench, each registered by its own file,
// and what several of them share. Names of cases are family/member/...,
// and bench/run.py reads its figures from them.
#ifndef BENCH_CASES_H
#define BENCH_CASES_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "direct_calls.h"
#include "mem_map_capi.h"

// The size of the file of the joins and of the open rows they are set
// against.
const size_t BENCH_JOIN_SIZE = 1u << 20;

const std::string& join_file();

// A fresh view of path by mm_map in mode, its open and its destruction;
// false when the open failed.
bool mm_map_map_file(const std::string& path, uint32_t mode, view_use use);

// The same in MMAP_MODE_READ, its view left untouched: a join where a
// handle holds the view.
bool mm_map_read_cycle(const std::string& path);

// Why the open of handle failed, on stderr: the case then ends with an error.
void report_failure(mmap_handle* handle, int32_t status);

// The direct calls' fresh view of path for reading, left untouched.
bool direct_read_cycle(const std::string& path);

void register_open_cases();
void register_named_cases();
void register_join_cases();
void register_hashkit_cases();

#endif
