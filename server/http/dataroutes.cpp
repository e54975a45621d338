// Data routes: work logs, the profile record, support tickets and the release descriptor.
#include "server/http/service_p.h"

#include "server/domain/records.h"

#include <fstream>
#include <sstream>

namespace tarven::server {

namespace {

// Work log bodies are stored as the client sent them, minus a top-level "id" (ids are ours to give).
json::CompactOptions workLogOptions() {
    json::CompactOptions options;
    // Depth 1 is the keys of the body object itself, so an "id" inside a nested member is kept.
    options.dropKeyDepth = 1;
    options.dropKey = "id";
    return options;
}

// The id is the first capture of the route pattern. An empty or over-64-byte id gets the same 404
// as an unknown one, without a store lookup.
std::string pathId(const httplib::Request& req) {
    std::string id = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
    if (id.empty() || id.size() > 64)
        throw HttpError{404, "No work log with this id"};
    return id;
}

// Accepts 1 to 64 characters from A–Z, a–z, 0–9, '_' and '-'. For example, "hours-win_64" passes,
// while "../x" and "" do not.
bool isProductName(const std::string& product) {
    if (product.empty() || product.size() > 64)
        return false;
    return std::all_of(product.begin(), product.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

} // namespace

void Service::Impl::listWorkLogs(const httplib::Request& req, httplib::Response& res) {
    const store::User user = requireUser(req);
    // Streamed a page at a time, so memory does not grow with the number of logs. The first page is read
    // here, so a failing store still gets a proper error answer.
    constexpr std::size_t pageSize = 500;
    // Shared by every copy of the provider, since the library may call it many times; each call
    // writes at most one page.
    struct Listing {
        std::optional<store::WorkLogPage> first;
        std::int64_t cursor = 0;
        int phase = 0; // 0: '[' not yet written, 1: logs follow, 2: ']' written
    };
    auto listing = std::make_shared<Listing>();
    listing->first = db->listWorkLogs(user.id, 0, pageSize);
    // The store's continuation point for the second page; the first page was read from cursor 0.
    listing->cursor = listing->first->next;
    res.status = 200;
    auto provider = [this, userId = user.id, listing](std::size_t, httplib::DataSink& sink) {
        Listing& l = *listing;
        if (l.phase == 2) {
            sink.done();
            return true;
        }
        store::WorkLogPage page;
        if (l.first) {
            page = std::move(*l.first);
            l.first.reset();
        } else {
            page = db->listWorkLogs(userId, l.cursor, pageSize);
            l.cursor = page.next;
        }
        std::string text;
        if (l.phase == 0)
            text += '[';
        for (const store::WorkLog& log : page.logs) {
            // A comma goes before every log except the very first of the response, including the
            // first log of a later page.
            if (l.phase == 1)
                text += ',';
            l.phase = 1;
            // Joins the id kept by the store with the stored body.
            text += withId(log.id, log.body);
        }
        // A short page ends the array. With 1200 logs the pages are 500, 500 and 200, and the
        // third call writes ']'. With exactly 1000 logs the third page is empty and that call
        // writes only ']'. The next call then finishes the body.
        if (page.logs.size() < pageSize) {
            text += ']';
            l.phase = 2;
        } else {
            l.phase = 1;
        }
        return sink.write(text.data(), text.size());
    };
    const char* type = "application/json; charset=utf-8";
    if (req.version == "HTTP/1.0")
        res.set_content_provider(type, provider); // no chunks for HTTP/1.0: the connection ends the body
    else
        res.set_chunked_content_provider(type, provider);
}

void Service::Impl::createWorkLog(const httplib::Request& req, httplib::Response& res) {
    const store::User user = requireUser(req);
    json::CompactResult raw;
    // raw receives the compacted body text with the top-level "id" dropped. That text, not a
    // re-serialised copy, is what gets stored.
    Json log = objectBody(req, &raw, workLogOptions());
    if (auto problem = domain::checkWorkLog(log))
        throw HttpError{400, "Invalid work log: " + *problem};
    // The project name is stored beside the body; bulkByProject selects logs by it.
    store::NewWorkLog entry{auth::newUuid(), log["project_name"].get<std::string>(), raw.text};
    db->createWorkLog(user.id, entry, nowMillis());
    // The answer is the stored body with the newly given id.
    sendJson(res, 201, withId(entry.id, entry.body));
}

void Service::Impl::updateWorkLog(const httplib::Request& req, httplib::Response& res) {
    const store::User user = requireUser(req);
    // The id comes only from the path; an "id" in the body is dropped before storing.
    const std::string id = pathId(req);
    json::CompactResult raw;
    Json log = objectBody(req, &raw, workLogOptions());
    if (auto problem = domain::checkWorkLog(log))
        throw HttpError{400, "Invalid work log: " + *problem};
    store::NewWorkLog entry{id, log["project_name"].get<std::string>(), raw.text};
    // False covers any id this user has no log under, answered 404 like an unknown id.
    if (!db->replaceWorkLog(user.id, entry, nowMillis()))
        throw HttpError{404, "No work log with this id"};
    sendJson(res, 200, withId(entry.id, entry.body));
}

void Service::Impl::deleteWorkLog(const httplib::Request& req, httplib::Response& res) {
    const store::User user = requireUser(req);
    if (!db->deleteWorkLog(user.id, pathId(req)))
        throw HttpError{404, "No work log with this id"};
    res.status = 204;
}

void Service::Impl::bulkImport(const httplib::Request& req, httplib::Response& res) {
    const store::User user = requireUser(req);
    // captureDepth 2 marks each element of a top-level array, and dropKeyDepth 3 removes "id"
    // inside those elements, so each log is stored without its id.
    json::CompactOptions options;
    options.captureDepth = 2;
    options.dropKeyDepth = 3;
    options.dropKey = "id";
    json::CompactResult raw = compactBody(req, config.maxImportBodyBytes, options);
    // The tree parsed here is used only for checks; the stored bodies are cut from raw.text by the
    // capture spans.
    Json body = Json::parse(raw.text);
    if (!body.is_object())
        throw HttpError{400, "The request body must be a JSON object"};
    auto logsIt = body.find("logs");
    if (logsIt == body.end() || !logsIt->is_array())
        throw HttpError{400, "\"logs\" must be an array of work logs"};

    std::vector<store::NewWorkLog> entries;
    entries.reserve(logsIt->size());
    // Captures of other top-level members are skipped. The nth "logs" capture is paired with the
    // nth parsed element.
    for (const json::CaptureSpan& span : raw.captures) {
        if (span.topKey != "logs")
            continue;
        const std::size_t index = entries.size();
        const Json& log = (*logsIt)[index];
        // One bad element refuses the whole import before anything is stored, with a message such
        // as "Invalid work log at logs[3]: …".
        if (auto problem = domain::checkWorkLog(log))
            throw HttpError{400, "Invalid work log at logs[" + std::to_string(index) + "]: " + *problem};
        entries.push_back({auth::newUuid(), log["project_name"].get<std::string>(),
                           raw.text.substr(span.begin, span.end - span.begin)});
    }
    // Refuses the request when the number of captured spans differs from the array's length.
    if (entries.size() != logsIt->size())
        throw HttpError{400, "\"logs\" must be an array of work logs"};
    // All entries are handed to the store in one call.
    db->createWorkLogs(user.id, entries, nowMillis());
    Json answer;
    answer["imported"] = entries.size();
    sendJson(res, 201, answer.dump());
}

void Service::Impl::bulkByProject(const httplib::Request& req, httplib::Response& res) {
    const store::User user = requireUser(req);
    json::CompactOptions options;
    // Captures each top-level value as its original text.
    options.captureDepth = 1;
    json::CompactResult raw;
    Json body = objectBody(req, &raw, options);
    if (auto problem = domain::checkProjectChange(body))
        throw HttpError{400, "Invalid project change: " + *problem};

    // The new numbers go into every log exactly as they were written in the request (21.0 stays 21.0).
    json::CompactOptions rewrite;
    // Only the two numbers are rewritten into the logs; "project_name" selects the logs and is
    // left as stored. For example, "hourly_rate": 21.0 is placed as the text 21.0, not 21.
    for (const json::CaptureSpan& span : raw.captures) {
        if (span.topKey == "hourly_rate" || span.topKey == "saved_tax")
            rewrite.replaceTopLevel.emplace_back(span.topKey,
                                                 raw.text.substr(span.begin, span.end - span.begin));
    }
    std::int64_t count = db->rewriteProjectLogs(
        user.id, body["project_name"].get<std::string>(),
        [&rewrite](const std::string& stored) {
            json::CompactResult out;
            std::string error;
            if (!json::compact(stored, rewrite, out, error))
                throw std::runtime_error("stored work log is not JSON: " + error);
            return out.text;
        },
        nowMillis());
    Json answer;
    answer["updated"] = count;
    sendJson(res, 200, answer.dump());
}

void Service::Impl::getProfile(const httplib::Request& req, httplib::Response& res) {
    const store::User user = requireUser(req);
    std::optional<store::Profile> profile = db->getProfile(user.id);
    if (!profile) {
        res.status = 204; // no record yet: an empty answer
        return;
    }
    sendJson(res, 200, withId(profile->id, profile->body));
}

void Service::Impl::patchProfile(const httplib::Request& req, httplib::Response& res) {
    const store::User user = requireUser(req);
    Json change = objectBody(req);
    if (auto problem = domain::checkProfileChange(change))
        throw HttpError{400, "Invalid profile: " + *problem};
    // Dropped before merging, so the record never stores its own "id" member.
    change.erase("id");
    const std::size_t limit = config.maxProfileBytes;
    store::Profile profile = db->updateProfile(
        user.id,
        [&change, limit](const std::optional<std::string>& current) {
            // A user without a record starts from an empty object.
            Json record = current ? Json::parse(*current) : Json::object();
            // The merge is shallow. With {"a":1,"b":{"x":1}} stored and {"b":{"y":2},"c":3} sent,
            // the result is {"a":1,"b":{"y":2},"c":3}; nested objects are replaced whole, and a
            // null value is stored as null rather than removing the key.
            for (const auto& [key, value] : change.items())
                record[key] = value; // existing keys keep their place, new ones go last
            // The size limit applies to the merged record, not to the change.
            std::string text = record.dump();
            // Thrown inside the transaction: nothing is stored.
            if (text.size() > limit)
                throw HttpError{413, "The profile would be larger than " + std::to_string(limit) + " bytes"};
            return text;
        },
        nowMillis());
    sendJson(res, 200, withId(profile.id, profile.body));
}

void Service::Impl::createSupportTicket(const httplib::Request& req, httplib::Response& res) {
    const store::User user = requireUser(req);
    Json body = objectBody(req);
    store::SupportTicket ticket;
    ticket.name = requireText(body, "name");
    ticket.message = requireText(body, "message");
    // An absent and a null "email" both mean no contact address.
    if (auto it = body.find("email"); it != body.end() && !it->is_null()) {
        if (!it->is_string())
            throw HttpError{400, "\"email\" must be a text or null"};
        ticket.email = it->get<std::string>();
    }
    if (ticket.message.empty())
        throw HttpError{400, "\"message\" must not be empty"};
    if (ticket.message.size() > config.maxSupportMessageBytes)
        throw HttpError{413, "\"message\" must be at most " + std::to_string(config.maxSupportMessageBytes) +
                                 " bytes"};
    if (ticket.name.size() > 200 || (ticket.email && ticket.email->size() > 254))
        throw HttpError{400, "\"name\" or \"email\" is too long"};
    // A value of zero or less turns the hourly limit off.
    if (config.supportTicketsPerHour > 0) {
        // Counted per account in a one-hour window. The wait in minutes adds one to the whole
        // minutes: 125 seconds reads 3 minutes, 0 seconds reads 1.
        store::AttemptResult allowed = db->countAttempt(
            "support:account:" + user.id, config.supportTicketsPerHour, 3600 * 1000, false, nowMillis());
        if (!allowed.allowed)
            throw HttpError{429,
                            "Too many support requests; try again in " +
                                std::to_string(allowed.retryAfterSeconds / 60 + 1) + " minutes",
                            allowed.retryAfterSeconds};
    }
    ticket.id = auth::newUuid();
    ticket.userId = user.id;
    ticket.createdAt = nowMillis();

    mail::Message message;
    message.to = config.supportAddress;
    message.replyTo = user.email;
    message.subject = "Support request";
    message.kind = "support";
    message.body = "Support request " + ticket.id + "\nAccount: " + user.email + " (" + user.id +
                   ")\nName: " + ticket.name + "\nContact e-mail: " + ticket.email.value_or("(none)") +
                   "\n\n" + ticket.message + "\n";
    // Mail first, then the ticket: a full disk stores neither, and a retry cannot duplicate it.
    mail::PendingMail mail;
    // With no valid support address no mail is prepared, but the ticket is still stored.
    if (mail::isValidEmailAddress(config.supportAddress))
        mail = outbox->prepare(message);
    db->createSupportTicket(ticket);
    // A failed publish is only logged; the ticket stays and the answer is still 201.
    if (mail) {
        try {
            mail.publish();
        } catch (const std::exception& e) {
            logLine(std::string("error: support mail: ") + e.what());
        }
    }
    Json answer;
    answer["id"] = ticket.id;
    sendJson(res, 201, answer.dump());
}

void Service::Impl::latestUpdate(const httplib::Request& req, httplib::Response& res) {
    if (!req.has_param("product"))
        throw HttpError{400, "The query parameter \"product\" is required"};
    const std::string product = req.get_param_value("product");
    if (!isProductName(product))
        throw HttpError{400, "Unknown product name format"};
    // The product name is restricted to [A-Za-z0-9_-], so it cannot leave the releases directory.
    const std::filesystem::path file = config.releases / (product + ".json");
    // A file that is missing or cannot be opened means no release for the product: the answer is
    // 204, not an error.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        res.status = 204; // no release published for this product
        return;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    json::CompactResult raw;
    std::string error;
    // Compacted with no options. The compact text is both checked and served, so the numbers go
    // out as the file writes them.
    if (!json::compact(buffer.str(), {}, raw, error)) {
        logLine("error: release descriptor " + file.string() + " is not JSON: " + error);
        // The details go only to the log; the client sees a generic 500.
        throw HttpError{500, "The release descriptor on the server is invalid"};
    }
    if (auto problem = domain::checkUpdateDescriptor(Json::parse(raw.text))) {
        logLine("error: release descriptor " + file.string() + ": " + *problem);
        throw HttpError{500, "The release descriptor on the server is invalid"};
    }
    sendJson(res, 200, raw.text);
}

} // namespace tarven::server
