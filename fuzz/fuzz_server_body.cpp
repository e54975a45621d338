// The server's JSON body reader (compaction that keeps number spellings) and its checks of what a
// request carries, as the routes use them: a work log, a bulk import with captured records, a project
// change, a profile change, and the date-time check on the text itself.
#include "server/domain/records.h"
#include "server/json/rawjson.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

namespace json = tarven::server::json;
namespace domain = tarven::server::domain;
using Json = nlohmann::ordered_json;

void check(bool condition) {
    if (!condition)
        std::abort();
}

// What compact() accepts must be JSON the routes can parse, and compacting it again changes nothing.
const json::CompactResult* compacted(std::string_view body, const json::CompactOptions& options,
                                     json::CompactResult& result) {
    std::string error;
    if (!json::compact(body, options, result, error)) {
        check(!error.empty());
        return nullptr;
    }
    const Json parsed = Json::parse(result.text, nullptr, false);
    check(!parsed.is_discarded());
    json::CompactResult again;
    std::string againError;
    check(json::compact(result.text, options, again, againError));
    if (options.dropKeyDepth < 0 && options.replaceTopLevel.empty())
        check(again.text == result.text);
    for (const json::CaptureSpan& span : result.captures) {
        check(span.begin <= span.end && span.end <= result.text.size());
        check(!Json::parse(result.text.substr(span.begin, span.end - span.begin), nullptr, false)
                   .is_discarded());
    }
    return &result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    (void)domain::isDateTime(body);

    // A plain object body (create, update, profile, support).
    json::CompactResult plain;
    if (compacted(body, {}, plain)) {
        const Json parsed = Json::parse(plain.text);
        (void)domain::checkWorkLog(parsed);
        (void)domain::checkProfileChange(parsed);
        (void)domain::checkUpdateDescriptor(parsed);
        if (!domain::checkProjectChange(parsed))
            (void)parsed["project_name"].get<std::string>();
    }

    // A bulk import: records captured at depth 2, their ids dropped.
    json::CompactOptions import;
    import.captureDepth = 2;
    import.dropKeyDepth = 3;
    import.dropKey = "id";
    json::CompactResult imported;
    if (compacted(body, import, imported)) {
        const Json parsed = Json::parse(imported.text);
        if (parsed.is_object()) {
            const auto logs = parsed.find("logs");
            if (logs != parsed.end() && logs->is_array()) {
                std::size_t index = 0;
                for (const json::CaptureSpan& span : imported.captures) {
                    if (span.topKey != "logs")
                        continue;
                    check(index < logs->size());
                    const Json& log = (*logs)[index++];
                    check(Json::parse(imported.text.substr(span.begin, span.end - span.begin)) == log);
                    if (!domain::checkWorkLog(log))
                        (void)log["project_name"].get<std::string>();
                }
            }
        }
    }

    // A project change: the captured numbers replace the members of stored records.
    json::CompactOptions change;
    change.captureDepth = 1;
    json::CompactResult changed;
    if (compacted(body, change, changed)) {
        json::CompactOptions rewrite;
        for (const json::CaptureSpan& span : changed.captures)
            if (span.topKey == "hourly_rate" || span.topKey == "saved_tax")
                rewrite.replaceTopLevel.emplace_back(span.topKey,
                                                     changed.text.substr(span.begin, span.end - span.begin));
        json::CompactResult stored;
        const std::string record = R"({"project_name":"P","hourly_rate":1.0,"other":[1,{"a":2}]})";
        std::string error;
        check(json::compact(record, rewrite, stored, error));
        check(!Json::parse(stored.text, nullptr, false).is_discarded());
    }
    return 0;
}
