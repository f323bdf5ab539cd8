#pragma once
// Picture sequences: the pictures of a folder that differ only in a trailing counter.

#include <string>
#include <vector>

// The pictures of the sequence that file belongs to, appended to list in folder order: the files
// of its folder whose names differ from it only in its trailing counter (digits, "+" or "-"), of the
// same length, letter case ignored; at most a million. Answers the counter's length (0: the name
// has no counter, list untouched).
int find_sequence_files(const std::string& file, std::vector<std::string>& list);
