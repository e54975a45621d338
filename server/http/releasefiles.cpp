// GET /api/releases/<file>: the files of the releases directory (release archives), so that a
// descriptor's download address can point at this server.
#include "server/http/service_p.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace tarven::server {

void Service::Impl::releaseFile(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches.size() > 1 ? req.matches[1].str() : std::string();
    // A plain file name: letters, digits, '.', '_' and '-', not starting with a dot, so it can
    // neither leave the releases directory nor reach a hidden file.
    static const std::regex safeName("[A-Za-z0-9_-][A-Za-z0-9._-]{0,199}");
    if (!std::regex_match(name, safeName))
        throw HttpError{404, "No such release file"};
    const std::filesystem::path file = config.releases / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw HttpError{404, "No such release file"};
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw HttpError{404, "No such release file"};
    std::ostringstream content;
    content << in.rdbuf();
    const bool zip = name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0;
    res.status = 200;
    res.set_content(content.str(), zip ? "application/zip" : "application/octet-stream");
}

} // namespace tarven::server
