#pragma once
// Cutting user text by user-perceived characters (extended grapheme clusters), so that an
// accented letter, a flag or a family emoji is never split. UTF-8 in and out.
#include <cstddef>
#include <string>

namespace parlovo {

std::size_t graphemeCount(const std::string& utf8);
// The first `limit` user-perceived characters, followed by `ellipsis` when text was cut.
std::string truncateGraphemes(const std::string& utf8, std::size_t limit, const std::string& ellipsis = "...");

}  // namespace parlovo
