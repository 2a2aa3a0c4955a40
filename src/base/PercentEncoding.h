#pragma once
// Percent-encoding of a URL query value: everything but the unreserved characters
// (A-Z a-z 0-9 - . _ ~), so '&', '=', '+' and '#' in a value cannot change the query.
#include <string>

namespace parlovo {

std::string percentEncodeQueryValue(const std::string& value);

}  // namespace parlovo
