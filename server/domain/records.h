#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tarven::server::domain {

using Json = nlohmann::ordered_json;

// True for an ISO 8601 date-time text as the clients write it: yyyy-MM-ddTHH:mm, optionally :ss and a
// fraction of up to nine digits, optionally "Z" or an offset (+hh:mm, +hhmm, +hh). Calendar ranges are
// checked (no 2026-02-30, no year 0000).
bool isDateTime(std::string_view text);

// Checks one work log body (without "id"): the eight members that every client writes and reads,
// with their JSON types. Other members are kept as they are. Returns the reason when it is refused.
std::optional<std::string> checkWorkLog(const Json& log);

// Checks the body of a per-project change: "project_name" (text), "saved_tax" and "hourly_rate"
// (numbers).
std::optional<std::string> checkProjectChange(const Json& body);

// Checks the members of a profile change that the clients read with a fixed type; other members may
// hold any JSON value.
std::optional<std::string> checkProfileChange(const Json& body);

// Checks an update descriptor before it is served.
std::optional<std::string> checkUpdateDescriptor(const Json& descriptor);

} // namespace tarven::server::domain
