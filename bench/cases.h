// The families of cases of mm_map_bench, each registered by its own file,
// and what several of them share. Names of cases are family/member/...,
// and bench/run.py reads its figures from them.
#ifndef BENCH_CASES_H
#define BENCH_CASES_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_files.h"
#include "direct_calls.h"
#include "mem_map_capi.h"

const std::string& join_file();

using path_cycle = bool (*)(const std::string& path);

// Each cycle on the join's file.
void same_file_opens(benchmark::State& state, path_cycle cycle);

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
